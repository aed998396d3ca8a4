#pragma once
#include <functional>
#include <map>

namespace qolt {

// Observers by handle. Notify works on a copy, so an observer may add or remove observers
// (itself included) while it runs.
template <typename... Args>
class ObserverList {
public:
    using Fn = std::function<void(Args...)>;
    int Add(Fn fn)
    {
        const int handle = m_next++;
        m_observers.emplace(handle, std::move(fn));
        return handle;
    }
    void Remove(int handle) { m_observers.erase(handle); }
    void Notify(Args... args) const
    {
        const auto copy = m_observers;
        for (const auto& kv : copy)
            if (m_observers.count(kv.first))
                kv.second(args...);
    }

private:
    int m_next = 1;
    std::map<int, Fn> m_observers;
};

} // namespace qolt
