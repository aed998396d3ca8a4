// The helper thread that runs the server's long decodes in order.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <sys/types.h>

namespace qolt::channel {

// One thread that runs the server's long decodes (shared-memory contents) in the order they
// were given, so that the application's thread stays free for heartbeats and other
// connections meanwhile. A job hands its result back to the application's thread itself.
class DecodeWorker {
public:
    DecodeWorker() = default;
    ~DecodeWorker();
    DecodeWorker(const DecodeWorker&) = delete;
    DecodeWorker& operator=(const DecodeWorker&) = delete;

    // The thread starts with the first job.
    void Post(std::function<void()> job);
    // Lets the running job end, drops those that have not started and ends the thread. A later
    // Post starts it again. A child forked without exec leaves the parent's thread alone.
    void Stop();

private:
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::unique_ptr<std::thread> m_thread;
    pid_t m_owner = 0; // the process that started the thread
};

} // namespace qolt::channel
