// Starting, probing and closing the family editor.
#pragma once
#include <string>
#include <vector>

namespace cv {

// Starts, probes and closes the family editor. Static operations only; GUI thread. Exported:
// other modules of the host call these too.
class CvFamilyEditorAppUtils {
public:
    // Starts the family editor unless a process of its executable name runs already (then the
    // arguments are dropped and the answer is true at once). The arguments follow the caller's
    // order, each passed to the child as one argument exactly as given, leading blanks
    // included; " -ForceSingleton" is appended outside journal replay, " -IsNotSingleton",
    // " -InReplay" and " /LogFolderName:<folder>" during it. Waits up to 30 s for the start and,
    // with waitForReady, up to 30 s more for the child's first output, in a nested event loop
    // that holds back the user's input: windows still paint and the process server still
    // serves meanwhile. False only when a start was tried and failed (the start failure box is
    // then shown, and a child that started but never wrote is ended) or a host service is
    // missing (debug warning). A child that made it outlives this call and this process.
    static bool StartFamilyEditor(std::vector<std::wstring> arguments, bool waitForReady);

    // Starts a hidden family editor, detached, whose Ready goes to this process's port under
    // function type 4. Always true.
    static bool StartFamilyEditorInBackGround();

    // True when a process of the family editor's executable name runs, as the process lister
    // "tasklist" reports within 500 ms; a lister that takes longer counts as none found.
    static bool CheckFamilyEditorAppIsStarting();

    // Asks the first registered family editor to close, unless more than one host runs.
    static void CloseFamilyEditor();

    static std::wstring GetFamilyEditorAppName();

    // Tells the first registered family editor to keep running in the background. Always true.
    static bool LoadFamilyAppBackGroundRunStrategy();
};

// The bounds of StartFamilyEditor's two waits: 30000 ms each. Tests shorten them; nothing else
// changes them.
class FamilyEditorStartTiming {
public:
    static int StartTimeoutMs();
    static int ReadyTimeoutMs();
    static void SetForTest(int startTimeoutMs, int readyTimeoutMs);
    static void Reset();
};

} // namespace cv
