// qolt::ChannelTrace: the observers of every message sent and received.
#include "qolt/ChannelTrace.h"

#include "core/ObserverList.h"

#include <ctime>

namespace qolt {

namespace {
ObserverList<const ChannelTraceEvent&>& observers()
{
    // Built on the first call, so code that registers an observer during static initialisation
    // still finds a constructed list.
    static ObserverList<const ChannelTraceEvent&> o;
    return o;
}
ObserverList<bool, std::int32_t, std::int32_t>& dispatchObservers()
{
    static ObserverList<bool, std::int32_t, std::int32_t> o;
    return o;
}
} // namespace

int ChannelTrace::AddDispatchObserver(DispatchObserver observer)
{
    return dispatchObservers().Add(std::move(observer));
}

// Takes only a handle from AddDispatchObserver; the message observers are kept in a separate list.
void ChannelTrace::RemoveDispatchObserver(int handle)
{
    dispatchObservers().Remove(handle);
}

void ChannelTrace::NotifyDispatch(bool begin, std::int32_t functionType, std::int32_t operationType)
{
    dispatchObservers().Notify(begin, functionType, operationType);
}

int ChannelTrace::AddObserver(Observer observer)
{
    return observers().Add(std::move(observer));
}

void ChannelTrace::RemoveObserver(int handle)
{
    observers().Remove(handle);
}

bool ChannelTrace::HasObservers()
{
    // Looks at the message observers alone: a registered dispatch observer does not make this
    // true.
    return !observers().Empty();
}

void ChannelTrace::Notify(const ChannelTraceEvent& event)
{
    observers().Notify(event);
}

std::int64_t ChannelTrace::Now()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Nanoseconds on the monotonic clock, fit for differences but not as a date: 2 s and 5 ns give
    // 2000000005. Widening before the multiplication keeps it in 64 bits.
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace qolt
