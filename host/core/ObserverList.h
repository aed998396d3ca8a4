// The observer list behind every observer and listener interface of the host.
#pragma once
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qolt {

// Observers by handle, safe to use from several threads. The rule while a notification runs
// (an observer may add or remove observers, itself included):
//   - an observer removed is not called again, not even later in the same notification;
//   - an observer added is first called by the next notification.
// Observers run on the notifying thread, in the order they were added, with no lock held.
template <typename... Args>
class ObserverList {
public:
    using Fn = std::function<void(Args...)>;

    int Add(Fn fn)
    {
        auto entry = std::make_shared<Entry>();
        entry->fn = std::move(fn);
        std::lock_guard<std::mutex> lock(m_mutex);
        entry->handle = m_next++;
        m_entries.push_back(entry);
        m_count.store(int(m_entries.size()));
        return entry->handle;
    }

    // Unknown handles are ignored.
    void Remove(int handle)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = std::find_if(m_entries.begin(), m_entries.end(),
                               [handle](const std::shared_ptr<Entry>& e) { return e->handle == handle; });
        if (it == m_entries.end())
            return;
        (*it)->live.store(false);
        m_entries.erase(it);
        m_count.store(int(m_entries.size()));
    }

    // Without taking the lock: for callers that skip building an event nobody observes.
    bool Empty() const { return m_count.load() == 0; }

    void Notify(Args... args) const
    {
        if (Empty())
            return;
        std::vector<std::shared_ptr<Entry>> snapshot;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            snapshot = m_entries;
        }
        for (const auto& entry : snapshot) {
            if (entry->live.load())
                entry->fn(args...);
        }
    }

private:
    struct Entry {
        int handle = 0;
        Fn fn;
        std::atomic<bool> live{true};
    };

    mutable std::mutex m_mutex;
    int m_next = 1;
    std::vector<std::shared_ptr<Entry>> m_entries;
    std::atomic<int> m_count{0};
};

} // namespace qolt
