// The helper thread that runs the server's long decodes in order.
#include "channel/DecodeWorker.h"

#include <unistd.h>

namespace qolt::channel {

DecodeWorker::~DecodeWorker()
{
    Stop();
}

void DecodeWorker::Post(std::function<void()> job)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs.push_back(std::move(job));
    if (!m_thread || m_owner != ::getpid()) {
        m_stopping = false;
        m_owner = ::getpid();
        m_thread.release(); // a forked child's copy: the thread is not there
        m_thread = std::make_unique<std::thread>([this] { Run(); });
    }
    m_wake.notify_one();
}

void DecodeWorker::Stop()
{
    if (m_thread && m_owner != ::getpid()) {
        (void)m_thread.release(); // forked: neither the thread nor its lock are this process's
        return;
    }
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_thread)
            return;
        m_stopping = true;
        dropped.swap(m_jobs);
        m_wake.notify_one();
    }
    m_thread->join();
    m_thread.reset();
    // What the dropped jobs hold goes here, outside the lock.
}

void DecodeWorker::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_stopping)
            return;
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
    }
}

} // namespace qolt::channel
