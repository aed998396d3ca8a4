#include "core/ObserverList.h"

#include "qolt/ChannelTrace.h"
#include "qolt/DebugMessageMgr.h"
#include "qolt/UiCommonDialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace qolt;

namespace {

// One observer interface of the platform: add an observer that runs `fn`, remove it, notify.
struct Observers {
    const char* name;
    std::function<int(std::function<void()>)> add;
    std::function<void(int)> remove;
    std::function<void()> notify;
};

ObserverList<int> g_list;

std::vector<Observers> AllObserverInterfaces()
{
    return {
        {"ObserverList", [](std::function<void()> fn) { return g_list.Add([fn](int) { fn(); }); },
         [](int h) { g_list.Remove(h); }, [] { g_list.Notify(0); }},
        {"DebugMessageMgr",
         [](std::function<void()> fn) {
             return DebugMessageMgr::GetDebugMessageMgr()->AddListener([fn](const DebugWarning&) { fn(); });
         },
         [](int h) { DebugMessageMgr::GetDebugMessageMgr()->RemoveListener(h); },
         [] { QOLT_DEBUG_WARN(L"observer test"); }},
        {"ChannelTrace", [](std::function<void()> fn) { return ChannelTrace::AddObserver([fn](const ChannelTraceEvent&) { fn(); }); },
         [](int h) { ChannelTrace::RemoveObserver(h); }, [] { ChannelTrace::Notify(ChannelTraceEvent{}); }},
        {"UiCommonDialog",
         [](std::function<void()> fn) { return UiCommonDialog::AddObserver([fn](const UiCommonDialog::Record&) { fn(); }); },
         [](int h) { UiCommonDialog::RemoveObserver(h); },
         [] { UiCommonDialog::ShowMessageBox(L"t", L"observer test", int(UiCommonDialog::ButtonType::Ok)); }},
    };
}

} // namespace

// Every observer interface follows one rule while a notification runs: an observer removed (by
// itself or by another) is not called again, not even later in the same notification; one added
// is first called by the next notification.
TEST(Observers, RemovalAndAdditionDuringNotificationFollowOneRule)
{
    UiCommonDialog::SetHeadless(true);
    for (const Observers& o : AllObserverInterfaces()) {
        SCOPED_TRACE(o.name);
        std::string calls;
        int a = 0, b = 0, c = 0, d = 0;
        a = o.add([&] {
            calls += 'a';
            if (c) {
                o.remove(c); // a later observer, removed before its turn
                c = 0;
                d = o.add([&] { calls += 'd'; });
            }
        });
        b = o.add([&] {
            calls += 'b';
            o.remove(b); // itself
        });
        c = o.add([&] { calls += 'c'; });

        o.notify();
        EXPECT_EQ(calls, "ab");
        calls.clear();
        o.notify();
        EXPECT_EQ(calls, "ad");

        o.remove(a);
        o.remove(d);
        o.remove(12345); // unknown handles are ignored
        calls.clear();
        o.notify();
        EXPECT_EQ(calls, "");
    }
}
