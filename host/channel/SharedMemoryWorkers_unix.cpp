// The shared-memory segments' helper threads at work: pages made ready for the next large content,
// and parked segments kept, then unmapped and closed, off the sender's thread.
#include "channel/SharedMemoryWorkers.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace qolt::channel {

int openUnnamed()
{
    const int fd = ::open(kShmDir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 && ::fchmod(fd, 0600) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

PreparedSegments& PreparedSegments::Instance()
{
    static PreparedSegments instance;
    return instance;
}

PreparedSegments::~PreparedSegments()
{
    if (!StopAndJoin())
        return;
    for (const auto& m : m_unmap)
        ::munmap(m.first, m.second);
    if (m_readyFd >= 0)
        Release(m_readyFd, m_readyMap, m_readySize);
}

int PreparedSegments::Take(std::uint64_t* reserved, char** map)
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

void PreparedSegments::Unmap(char* map, std::uint64_t size)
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

void PreparedSegments::Release(int fd, char* map, std::uint64_t size)
{
    if (map)
        ::munmap(map, size);
    ::close(fd);
}

void PreparedSegments::Want(std::uint64_t bytes)
{
    if (bytes < (1u << 20) || !Mine())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wanted = std::min(kMaxPrepared, (bytes + (1u << 20) - 1) & ~std::uint64_t((1u << 20) - 1));
    StartLocked([this] { Run(); });
    m_changed.notify_all();
}

bool PreparedSegments::WaitReady(int ms)
{
    if (!Mine())
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_readyFd >= 0; });
}

bool PreparedSegments::WaitSettled(int ms)
{
    if (!Mine())
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms),
                              [this] { return m_readyFd >= 0 || (m_wanted == 0 && !m_preparing); });
}

void PreparedSegments::Run()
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

ParkedSegments& ParkedSegments::Instance()
{
    static ParkedSegments instance;
    return instance;
}

ParkedSegments::~ParkedSegments()
{
    if (!StopAndJoin())
        return;
    for (const Entry& e : m_parked)
        closeConnection(e.connection, false);
    m_parked.clear();
    m_released.clear();
}

std::uint64_t ParkedSegments::Park(OwnerPtr<SharedMemorySegment> segment, int connection)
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

OwnerPtr<SharedMemorySegment> ParkedSegments::Unpark(std::uint64_t token)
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

void ParkedSegments::Drop(std::uint64_t token)
{
    if (OwnerPtr<SharedMemorySegment> segment = Unpark(token))
        Release(std::move(segment));
}

void ParkedSegments::Release(OwnerPtr<SharedMemorySegment> segment)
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

void ParkedSegments::closeConnection(int connection, bool end)
{
    if (connection < 0)
        return;
    if (end)
        ::shutdown(connection, SHUT_RDWR);
    ::close(connection);
}

void ParkedSegments::Start()
{
    StartLocked([this] { Run(); });
}

void ParkedSegments::Run()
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

} // namespace qolt::channel
