// The shared-memory segments' process-wide helper threads: one makes pages ready for the next
// large content, the other keeps parked segments until they are taken back or their time is up.
#pragma once
#include "channel/SharedMemorySegment.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qolt::channel {

// Where shm_open keeps its objects on this system.
inline constexpr char kShmDir[] = "/dev/shm";

// A new segment is an unnamed object in the shared-memory folder (O_TMPFILE, 0600) that gets its
// name only once it is complete. -1 where the folder cannot hold one; the named way is used then.
inline int openUnnamed()
{
    const int fd = ::open(kShmDir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 && ::fchmod(fd, 0600) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A process-wide helper thread: started by its first use, stopped and joined at exit. A child
// forked without exec has neither the thread nor a usable lock, and leaves both alone.
class HelperThread {
protected:
    // Whether this is the process that started the thread (or none has been started).
    bool Mine() const
    {
        const pid_t pid = m_pid.load();
        return pid == 0 || pid == ::getpid();
    }
    bool Started() const { return m_worker != nullptr; }
    // Under m_mutex.
    template <typename Run>
    void StartLocked(Run run)
    {
        if (m_worker)
            return;
        m_pid = ::getpid();
        m_worker = new std::thread(run);
    }
    // False when this process has no thread to stop.
    bool StopAndJoin()
    {
        if (!m_worker || !Mine())
            return false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_worker->join();
        delete m_worker;
        m_worker = nullptr;
        return true;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stop = false;

private:
    std::thread* m_worker = nullptr;
    std::atomic<pid_t> m_pid{0};
};

// Most of the cost of a large segment is the kernel finding pages for it. After each send one
// unnamed object with pages for as many bytes is made ready on a worker thread, so that the next
// content of about that size is only copied. It has no name, so no other process can reach it;
// it is dropped when it has not been taken within kIdleMs, and goes with the process in any case.
class PreparedSegments : HelperThread {
public:
    static constexpr std::uint64_t kMaxPrepared = 256ull << 20;
    static constexpr int kIdleMs = 30000;

    static PreparedSegments& Instance()
    {
        static PreparedSegments instance;
        return instance;
    }

    ~PreparedSegments()
    {
        if (!StopAndJoin())
            return;
        for (const auto& m : m_unmap)
            ::munmap(m.first, m.second);
        if (m_readyFd >= 0)
            Release(m_readyFd, m_readyMap, m_readySize);
    }

    // A ready object, how many bytes it has pages for and a writable mapping of them (or
    // null), or -1.
    int Take(std::uint64_t* reserved, char** map)
    {
        *reserved = 0;
        *map = nullptr;
        if (!Mine())
            return -1;
        std::lock_guard<std::mutex> lock(m_mutex);
        const int fd = m_readyFd;
        if (fd >= 0) {
            *reserved = m_readySize;
            *map = m_readyMap;
        }
        m_readyFd = -1;
        m_readyMap = nullptr;
        m_changed.notify_all();
        return fd;
    }

    // Unmaps a sender's mapping of ready pages on the worker: taking a large mapping's page
    // tables down costs as much as a good part of the copy.
    void Unmap(char* map, std::uint64_t size)
    {
        if (Mine()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (Started()) {
                m_unmap.emplace_back(map, size);
                m_changed.notify_all();
                return;
            }
        }
        ::munmap(map, size);
    }

    static void Release(int fd, char* map, std::uint64_t size)
    {
        if (map)
            ::munmap(map, size);
        ::close(fd);
    }

    // Asks for an object with pages for about `bytes` bytes; small contents need none.
    void Want(std::uint64_t bytes)
    {
        if (bytes < (1u << 20) || !Mine())
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_wanted = std::min(kMaxPrepared, (bytes + (1u << 20) - 1) & ~std::uint64_t((1u << 20) - 1));
        StartLocked([this] { Run(); });
        m_changed.notify_all();
    }

    bool WaitReady(int ms)
    {
        if (!Mine())
            return false;
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_readyFd >= 0; });
    }

    // Until the pages asked for are ready, or none are asked for.
    bool WaitSettled(int ms)
    {
        if (!Mine())
            return false;
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms),
                                  [this] { return m_readyFd >= 0 || (m_wanted == 0 && !m_preparing); });
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_stop || !m_unmap.empty() || (m_wanted > 0 && m_readyFd < 0); });
            if (m_stop)
                return;
            if (!m_unmap.empty()) {
                std::vector<std::pair<char*, std::uint64_t>> maps;
                maps.swap(m_unmap);
                lock.unlock();
                for (const auto& m : maps)
                    ::munmap(m.first, m.second);
                lock.lock();
                continue;
            }
            const std::uint64_t size = m_wanted;
            m_wanted = 0;
            m_preparing = true;
            lock.unlock();
            int fd = openUnnamed();
            // Reserved, not written: pages that a write fills whole are never zeroed.
            if (fd >= 0 && ::fallocate(fd, 0, 0, off_t(size)) != 0) {
                ::close(fd);
                fd = -1;
            }
            // Mapped here as well, page tables and all, so that the sender copies the content
            // straight in. The pages exist already, so a write into the mapping cannot fault
            // for want of memory.
            char* map = nullptr;
            if (fd >= 0) {
                void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
                map = address == MAP_FAILED ? nullptr : static_cast<char*>(address);
            }
            lock.lock();
            m_preparing = false;
            if (fd < 0) {
                m_changed.notify_all();
                continue;
            }
            m_readyFd = fd;
            m_readyMap = map;
            m_readySize = size;
            m_changed.notify_all();
            // Kept while it may be wanted; a newer wish replaces it only once this one is taken.
            if (!m_changed.wait_for(lock, std::chrono::milliseconds(kIdleMs), [this, fd] { return m_stop || m_readyFd != fd; })
                && m_readyFd == fd) {
                Release(fd, m_readyMap, m_readySize);
                m_readyFd = -1;
                m_readyMap = nullptr;
                m_wanted = 0;
            }
        }
    }

    int m_readyFd = -1;
    char* m_readyMap = nullptr;
    std::vector<std::pair<char*, std::uint64_t>> m_unmap; // sender mappings the worker takes down
    std::uint64_t m_readySize = 0;
    std::uint64_t m_wanted = 0;
    bool m_preparing = false;
};

// Segments a sender keeps between two contents to the same receiver, each until it is taken
// back or its time is up; then a worker thread of their own unmaps and closes them, so that
// neither a send nor the thread that parked them pays for it.
class ParkedSegments : HelperThread {
public:
    static ParkedSegments& Instance()
    {
        static ParkedSegments instance;
        return instance;
    }

    ~ParkedSegments()
    {
        if (!StopAndJoin())
            return;
        for (const Entry& e : m_parked)
            closeConnection(e.connection, false);
        m_parked.clear();
        m_released.clear();
    }

    std::uint64_t Park(OwnerPtr<SharedMemorySegment> segment, int connection)
    {
        if (!segment || !Mine()) {
            closeConnection(connection, false);
            return 0;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        Start();
        const std::uint64_t token = ++m_lastToken;
        m_parked.push_back(Entry{token, std::move(segment),
                                 std::chrono::steady_clock::now() + std::chrono::milliseconds(m_parkMs.load()),
                                 connection});
        m_changed.notify_all();
        return token;
    }

    OwnerPtr<SharedMemorySegment> Unpark(std::uint64_t token)
    {
        if (token == 0 || !Mine())
            return nullptr;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_parked.begin(); it != m_parked.end(); ++it) {
            if (it->token != token)
                continue;
            OwnerPtr<SharedMemorySegment> segment = std::move(it->segment);
            const bool expired = it->deadline <= std::chrono::steady_clock::now();
            closeConnection(it->connection, false);
            m_parked.erase(it);
            if (!expired)
                return segment;
            m_released.push_back(std::move(segment));
            m_changed.notify_all();
            return nullptr;
        }
        return nullptr;
    }

    void Drop(std::uint64_t token)
    {
        if (OwnerPtr<SharedMemorySegment> segment = Unpark(token))
            Release(std::move(segment));
    }

    void Release(OwnerPtr<SharedMemorySegment> segment)
    {
        if (!segment)
            return;
        if (Mine()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            Start();
            m_released.push_back(std::move(segment));
            m_changed.notify_all();
            return;
        }
        segment.reset();
    }

    void SetParkMs(int ms) { m_parkMs.store(ms > 0 ? ms : 1); }

private:
    struct Entry {
        std::uint64_t token;
        OwnerPtr<SharedMemorySegment> segment;
        std::chrono::steady_clock::time_point deadline;
        int connection; // a descriptor of the socket the segment was kept for, or -1
    };

    // A segment whose time is up ends its connection too, so that the receiver, which holds
    // the other end of the segment while the connection lasts, lets it go as well. The sender
    // finds the connection closed at its next send and opens another.
    static void closeConnection(int connection, bool end)
    {
        if (connection < 0)
            return;
        if (end)
            ::shutdown(connection, SHUT_RDWR);
        ::close(connection);
    }

    // Under the lock.
    void Start()
    {
        StartLocked([this] { Run(); });
    }

    void Run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop) {
            const auto now = std::chrono::steady_clock::now();
            for (auto it = m_parked.begin(); it != m_parked.end();) {
                if (it->deadline <= now) {
                    closeConnection(it->connection, true);
                    m_released.push_back(std::move(it->segment));
                    it = m_parked.erase(it);
                } else {
                    ++it;
                }
            }
            if (!m_released.empty()) {
                std::vector<OwnerPtr<SharedMemorySegment>> going;
                going.swap(m_released);
                lock.unlock();
                going.clear();
                lock.lock();
                continue;
            }
            if (m_parked.empty()) {
                m_changed.wait(lock);
                continue;
            }
            auto earliest = m_parked.front().deadline;
            for (const Entry& e : m_parked)
                earliest = std::min(earliest, e.deadline);
            m_changed.wait_until(lock, earliest);
        }
    }

    std::atomic<int> m_parkMs{20000};
    std::uint64_t m_lastToken = 0;
    std::vector<Entry> m_parked;
    std::vector<OwnerPtr<SharedMemorySegment>> m_released;
};

} // namespace qolt::channel
