// Where the programs the module starts are found.
#pragma once
#include <QString>
#include <string>

namespace cv {

// Where the programs the module starts are found.
class CvFamilyEditorAppPaths {
public:
    // The folder of the running host executable, with its trailing separator: the process's
    // main-module file name (a buffer of MAX_PATH characters), cut after its last '/'. Empty
    // when the name holds no separator.
    static std::wstring GetExecutableDirectory();

    // The folder the family editor's executable is taken from, with a trailing separator: the
    // executable folder, unless the environment variable CORVID_FAMILY_EDITOR_DIR names another
    // folder (tests run their own stand-in editor this way; the host, its tests and the family
    // editor live in different build folders).
    static std::wstring GetFamilyEditorDirectory();

    // The process lister to start: "tasklist" beside the host executable when it is there, else
    // the bare name, which is looked up on PATH.
    static QString GetTasklistProgram();

    // During journal replay the child writes its logs into this process's log folder; the
    // option carries that folder relative to the logs root: the log folder with as many leading
    // characters removed as the full path of the logs root has. False, with the debug warning
    // "pFilePathManager为空" or "pLogManager为空", when a service is missing.
    static bool GetReplayLogFolderName(std::wstring& name);
};

} // namespace cv
