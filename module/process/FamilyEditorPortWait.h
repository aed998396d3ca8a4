// Waiting for a started family editor's port record.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace cv {

// Waits for a family editor that has just been started to register its port, polling the port
// registry from a timer inside a nested event loop (the host stays responsive, and the process
// server may deliver messages meanwhile). The first lookup comes one interval after the start;
// after the last lookup finds nothing the box "查找族App端口失败。" is shown.
//
// appNameProvider is asked for the application name at every tick. successStep runs once, with
// the port of the first record found, after the timer has stopped and the loop has been told
// to quit. Both run on the GUI thread inside the wait. Returns true when a record was found.
// isOver, when given, is asked before each lookup: true ends the wait at once, quietly and
// without a record (the work the editor was started for has ended already).
bool WaitForFamilyEditorPort(const std::function<std::wstring()>& appNameProvider,
                             const std::function<void(std::uint16_t port)>& successStep,
                             const std::function<bool()>& isOver = nullptr);

// The timing of the wait: 1000 ms between lookups, 30 lookups. Tests shorten the interval or the
// count; nothing else changes them.
class FamilyEditorPortWaitTiming {
public:
    static int IntervalMs();
    static int LookupCount();
    static void SetForTest(int intervalMs, int lookupCount);
    static void Reset();
};

} // namespace cv
