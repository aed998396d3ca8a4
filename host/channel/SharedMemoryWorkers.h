// The shared-memory segments' process-wide helper threads: one makes pages ready for the next
// large content, the other keeps parked segments until they are taken back or their time is up.
#pragma once
#include "channel/SharedMemorySegment.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>
#include <sys/types.h>
#include <unistd.h>

namespace qolt::channel {

// Where shm_open keeps its objects on this system.
inline constexpr char kShmDir[] = "/dev/shm";

// A new segment is an unnamed object in the shared-memory folder (O_TMPFILE, 0600) that gets its
// name only once it is complete. -1 where the folder cannot hold one; the named way is used then.
int openUnnamed();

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

    static PreparedSegments& Instance();

    ~PreparedSegments();

    // A ready object, how many bytes it has pages for and a writable mapping of them (or
    // null), or -1.
    int Take(std::uint64_t* reserved, char** map);

    // Unmaps a sender's mapping of ready pages on the worker: taking a large mapping's page
    // tables down costs as much as a good part of the copy.
    void Unmap(char* map, std::uint64_t size);

    static void Release(int fd, char* map, std::uint64_t size);

    // Asks for an object with pages for about `bytes` bytes; small contents need none.
    void Want(std::uint64_t bytes);

    bool WaitReady(int ms);

    // Until the pages asked for are ready, or none are asked for.
    bool WaitSettled(int ms);

private:
    void Run();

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
    static ParkedSegments& Instance();

    ~ParkedSegments();

    std::uint64_t Park(OwnerPtr<SharedMemorySegment> segment, int connection);

    OwnerPtr<SharedMemorySegment> Unpark(std::uint64_t token);

    void Drop(std::uint64_t token);

    void Release(OwnerPtr<SharedMemorySegment> segment);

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
    static void closeConnection(int connection, bool end);

    // Under the lock.
    void Start();

    void Run();

    std::atomic<int> m_parkMs{20000};
    std::uint64_t m_lastToken = 0;
    std::vector<Entry> m_parked;
    std::vector<OwnerPtr<SharedMemorySegment>> m_released;
};

} // namespace qolt::channel
