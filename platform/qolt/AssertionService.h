// qolt::AssertionService and QOLT_ASSERT: developer assertions that report and go on.
#pragma once
#include "qolt/DebugMessageMgr.h"

#include <functional>
#include <string>

namespace qolt {

// A failed developer assertion: the condition as written and where it was checked.
struct AssertionReport {
    std::wstring condition;
    std::wstring file;
    int line = 0;
    std::wstring function;
};

// Reports failed assertions without stopping the program. With assertions enabled
// (CORVID_ASSERTIONS=1, or SetEnabled) a report is shown: written to standard error and raised
// as a debug warning. Otherwise it is only written to "assert.log" in this process's log
// folder. Every report also goes to the observers (tests). Thread: GUI thread.
class AssertionService {
public:
    // The owner tag is that of the debug warning a shown report raises (the component's
    // category, see qolt/DebugMessageMgr.h).
    static void Report(const std::wstring& condition, const char* file, int line, const char* function,
                       const std::wstring& ownerTag = std::wstring());

    static bool IsEnabled();
    static void SetEnabled(bool enabled);

    // Returns a handle for RemoveObserver.
    static int AddObserver(std::function<void(const AssertionReport&)> observer);
    static void RemoveObserver(int handle);
};

} // namespace qolt

#define QOLT_ASSERT_WIDEN2(text) L##text
#define QOLT_ASSERT_WIDEN(text) QOLT_ASSERT_WIDEN2(text)
// Checks the condition and reports it, as written, when it does not hold; execution goes on.
#define QOLT_ASSERT(condition)                                                                          \
    do {                                                                                                \
        if (!(condition))                                                                               \
            ::qolt::AssertionService::Report(QOLT_ASSERT_WIDEN(#condition), __FILE__, __LINE__, __FUNCTION__,  \
                                             QOLT_LOG_OWNER_TAG);                                        \
    } while (0)
