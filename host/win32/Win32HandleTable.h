// The pseudo-handles the process calls give out, each naming one entry of its table.
#pragma once
#include "qolt/Win32Api.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace qolt::win32 {

// Handles for entries of one kind: multiples of four from `first` on, never null nor -1 and never
// reused, so that a stale handle finds nothing. Every call takes the table's lock; the step
// given to Add and Remove runs under it as well.
template <typename Entry>
class HandleTable {
public:
    explicit HandleTable(std::uintptr_t first) : m_next(first - 4) {}

    template <typename Step>
    HANDLE Add(const Entry& entry, Step&& underLock)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_next += 4;
        Entry& added = m_entries[m_next];
        added = entry;
        underLock(added);
        return reinterpret_cast<HANDLE>(m_next);
    }
    HANDLE Add(const Entry& entry)
    {
        return Add(entry, [](Entry&) {});
    }

    bool Find(HANDLE handle, Entry& entry)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_entries.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == m_entries.end())
            return false;
        entry = it->second;
        return true;
    }

    // Takes the handle's entry out of the table.
    template <typename Step>
    bool Remove(HANDLE handle, Entry& entry, Step&& underLock)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_entries.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == m_entries.end())
            return false;
        entry = std::move(it->second);
        m_entries.erase(it);
        underLock(entry);
        return true;
    }
    bool Remove(HANDLE handle, Entry& entry)
    {
        return Remove(handle, entry, [](Entry&) {});
    }

private:
    std::mutex m_mutex;
    std::uintptr_t m_next;
    std::map<std::uintptr_t, Entry> m_entries;
};

} // namespace qolt::win32
