#include "qolt/ChannelTrace.h"

#include <atomic>
#include <ctime>
#include <map>
#include <mutex>

namespace qolt {

namespace {
struct TraceState {
    std::mutex mutex;
    int next = 1;
    std::map<int, ChannelTrace::Observer> observers;
    std::atomic<int> count{0};
};
TraceState& state()
{
    static TraceState s;
    return s;
}
} // namespace

int ChannelTrace::AddObserver(Observer observer)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    const int id = state().next++;
    state().observers.emplace(id, std::move(observer));
    state().count = int(state().observers.size());
    return id;
}

void ChannelTrace::RemoveObserver(int handle)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().observers.erase(handle);
    state().count = int(state().observers.size());
}

bool ChannelTrace::HasObservers()
{
    return state().count.load() > 0;
}

void ChannelTrace::Notify(const ChannelTraceEvent& event)
{
    if (!HasObservers())
        return;
    std::map<int, Observer> copy;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        copy = state().observers;
    }
    for (const auto& kv : copy)
        kv.second(event);
}

std::int64_t ChannelTrace::Now()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace qolt
