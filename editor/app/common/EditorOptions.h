// What the family editor was asked to do on its command line.
#pragma once
#include <QString>
#include <QStringList>

#include <cstdint>

namespace cv {

// What the family editor was asked to do on its command line. The project passes the options
// in two shapes: as QProcess arguments, one option per argument with its leading blank
// (" -ReadyRecieverPort51234"), or as one command line that was split at blanks
// ("-ReadyRecieverPort51234" "-IsNotSingleton"). Both parse the same.
struct EditorOptions {
    // Where Ready goes: the project's port and the conversation it listens in. 0 when not given.
    std::uint16_t readyReceiverPort = 0;
    int readyReceiverFunctionType = 0;
    bool forceSingleton = false;
    bool notSingleton = false;
    bool inReplay = false;
    bool hide = false;
    bool minimize = false;
    // " -InplaceViewBytes<n>": about how many bytes the project's first view for an in-place
    // edit holds, so that the editor makes room for it while it starts. 0 when not given.
    std::uint64_t inplaceViewBytes = 0;
    // The log folder below the logs root, as the project wrote it (may start with a separator).
    QString logFolderName;
    QString scriptPath;
    // One readable line per argument that was ignored, with the reason.
    QStringList ignored;

    bool HasReadyReceiver() const { return readyReceiverPort != 0 && readyReceiverFunctionType != 0; }
    // A second editor hands its work to the running one unless told " -IsNotSingleton", which
    // wins over " -ForceSingleton".
    bool WantsSingleton() const { return !notSingleton; }
};

// arguments: without the program name.
EditorOptions ParseEditorOptions(const QStringList& arguments);

// The folder the editor logs into for " /LogFolderName:<name>": <logsRoot>/<name>. The name comes
// from outside, so it must stay below the root: empty with *errorText set for a name that is
// empty or climbs out ("..").
QString ResolveLogFolder(const QString& logsRoot, const QString& name, QString* errorText);

} // namespace cv
