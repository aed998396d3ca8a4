// qolt::AssertionService: failed developer assertions, shown or logged.
#include "qolt/AssertionService.h"

#include "qolt/DebugMessageMgr.h"
#include "qolt/LogManager.h"
#include "qolt/StringUtil.h"

#include <QString>

#include <cstdio>
#include <map>

namespace qolt {

namespace {
// Reports failed assertions and tells observers about them. When assertions are enabled, Report
// writes to stderr and passes the failure to DebugMessageMgr; otherwise it writes a line to
// assert.log if the log manager is available. Observers are called last, in both cases. The switch
// and the observers live in one state object that is made on first use.
struct AssertionState {
    int enabled = -1; // -1: from CORVID_ASSERTIONS
    int next = 1;
    std::map<int, std::function<void(const AssertionReport&)>> observers;
};
AssertionState& state()
{
    static AssertionState s;
    return s;
}
} // namespace

bool AssertionService::IsEnabled()
{
    // The environment is read once, at the first query. SetEnabled before that replaces it for
    // good; an unset or non-numeric variable means disabled.
    if (state().enabled < 0)
        state().enabled = qEnvironmentVariableIntValue("CORVID_ASSERTIONS") != 0 ? 1 : 0;
    return state().enabled == 1;
}

void AssertionService::SetEnabled(bool enabled)
{
    state().enabled = enabled ? 1 : 0;
}

void AssertionService::Report(const std::wstring& condition, const char* file, int line, const char* function,
                              const std::wstring& ownerTag)
{
    const AssertionReport report{condition, StringUtil::ToWString(file ? file : ""), line,
                                 StringUtil::ToWString(function ? function : "")};
    const QString text = QStringLiteral("assertion failed: %1 (%2:%3 %4)")
                             .arg(QString::fromStdWString(report.condition), QString::fromStdWString(report.file))
                             .arg(line)
                             .arg(QString::fromStdWString(report.function));
    if (IsEnabled()) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        DebugMessageMgr::GetDebugMessageMgr()->ShowDebugWarn(report.file, line, report.function,
                                                             L"断言失败: " + report.condition, ownerTag);
    } else if (LogManager* logs = LogManager::Get()) {
        if (ILogWriter* writer = logs->CreateOrGetForWrite(L"assert.log", L"", true))
            writer->WriteLine(3, text.toStdWString(), true);
    }
    // Observers may remove themselves while they run.
    const auto observers = state().observers;
    // The loop runs over a copy, in the order of adding. An observer removed during this report
    // may therefore still be called by it, and one added is first called by the next.
    for (const auto& kv : observers)
        kv.second(report);
}

int AssertionService::AddObserver(std::function<void(const AssertionReport&)> observer)
{
    // Handles count up from 1 and are not given out again after a removal.
    const int handle = state().next++;
    state().observers[handle] = std::move(observer);
    return handle;
}

void AssertionService::RemoveObserver(int handle)
{
    state().observers.erase(handle);
}

} // namespace qolt
