// Hashing or MACing a large payload on a helper thread while it travels.
#include "channel/PayloadHash.h"

#include "core/Digest.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace qolt::channel {

namespace {

// A hash is taken in slices of this size, so that a waiting thread that takes over from the
// helper (or the other way round) waits at most one slice.
constexpr qint64 kSlice = 256 * 1024;

} // namespace

struct PayloadHash::State {
    // Guarded by the helper's mutex, but for sha, which only the holder of the slice touches.
    const char* data = nullptr;
    QByteArray keep;
    qint64 filled = 0;
    qint64 hashed = 0;
    bool inSlice = false;
    bool cancelled = false;
    bool finished = false;
    QByteArray digest;
    digest::Sha256Stream sha;
};

namespace {

using State = PayloadHash::State;

// The process's hashing thread. It lives as long as the process (never destroyed, so that it is
// not torn down under a hash at exit) and hashes whatever any payload has in place, a slice at
// a time in turn, so that a payload whose bytes stop coming holds up no other.
class Helper {
public:
    static Helper& Instance()
    {
        static Helper* helper = new Helper;
        return *helper;
    }

    std::mutex mutex;
    std::condition_variable work;      // bytes to hash, for the helper
    std::condition_variable sliceDone; // a slice ended, for the waiting threads
    std::deque<std::shared_ptr<State>> jobs;

    void Add(const std::shared_ptr<State>& state)
    {
        std::lock_guard<std::mutex> lock(mutex);
        jobs.push_back(state);
    }

    void Remove(const State* state)
    {
        jobs.erase(std::remove_if(jobs.begin(), jobs.end(), [state](const auto& j) { return j.get() == state; }),
                   jobs.end());
    }

    // Hashes the next slice of state's bytes in place; the lock is let go of meanwhile.
    void HashSlice(std::unique_lock<std::mutex>& lock, State& state)
    {
        const qint64 n = std::min(state.filled - state.hashed, kSlice);
        const char* at = state.data + state.hashed;
        state.inSlice = true;
        lock.unlock();
        state.sha.Add(at, n);
        lock.lock();
        state.hashed += n;
        state.inSlice = false;
        sliceDone.notify_all();
    }

    // Waits, helping, until every byte in place is hashed and no slice is under way.
    void CatchUp(std::unique_lock<std::mutex>& lock, State& state)
    {
        while (!state.cancelled && (state.inSlice || state.hashed < state.filled)) {
            if (state.inSlice)
                sliceDone.wait(lock);
            else
                HashSlice(lock, state);
        }
    }

private:
    Helper()
    {
        std::thread([this] { Run(); }).detach();
    }

    void Run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            auto it = std::find_if(jobs.begin(), jobs.end(),
                                   [](const auto& j) { return !j->inSlice && j->hashed < j->filled; });
            if (it == jobs.end()) {
                work.wait(lock);
                continue;
            }
            // Its turn taken, the job goes to the back, behind any other with bytes to hash.
            std::shared_ptr<State> job = *it;
            jobs.erase(it);
            jobs.push_back(job);
            HashSlice(lock, *job);
        }
    }
};

} // namespace

PayloadHash::PayloadHash() : m_state(std::make_shared<State>()) {}

PayloadHash::~PayloadHash()
{
    Cancel();
}

std::shared_ptr<PayloadHash> PayloadHash::Start(const char* data, QByteArray keep)
{
    return Begin(nullptr, QByteArray(), data, std::move(keep));
}

std::shared_ptr<PayloadHash> PayloadHash::StartMac(const QByteArray& key, const QByteArray& prefix, const char* data,
                                                   QByteArray keep)
{
    return Begin(&key, prefix, data, std::move(keep));
}

std::shared_ptr<PayloadHash> PayloadHash::Begin(const QByteArray* key, const QByteArray& prefix, const char* data,
                                                QByteArray keep)
{
    std::shared_ptr<PayloadHash> hash(new PayloadHash);
    // Set up before the helper knows the state, so that only this thread touches it meanwhile.
    if (key) {
        hash->m_state->sha.StartHmac(*key);
        hash->m_state->sha.Add(prefix);
    }
    hash->m_state->data = data;
    hash->m_state->keep = std::move(keep);
    Helper::Instance().Add(hash->m_state);
    return hash;
}

void PayloadHash::Filled(qint64 bytes)
{
    Helper& helper = Helper::Instance();
    std::lock_guard<std::mutex> lock(helper.mutex);
    State& s = *m_state;
    if (s.cancelled || s.finished)
        return;
    if (bytes <= s.filled)
        return;
    s.filled = bytes;
    helper.work.notify_one();
}

QByteArray PayloadHash::Finish(qint64 bytes)
{
    Helper& helper = Helper::Instance();
    QByteArray keep;
    std::unique_lock<std::mutex> lock(helper.mutex);
    State& s = *m_state;
    if (!s.finished && !s.cancelled) {
        s.filled = std::max(s.filled, bytes);
        helper.CatchUp(lock, s);
        s.digest = s.sha.Result();
        s.finished = true;
        helper.Remove(&s);
        keep.swap(s.keep); // freed outside the lock
    }
    return s.digest;
}

void PayloadHash::Cancel()
{
    Helper& helper = Helper::Instance();
    QByteArray keep;
    std::unique_lock<std::mutex> lock(helper.mutex);
    State& s = *m_state;
    if (s.finished || s.cancelled)
        return;
    s.cancelled = true;
    helper.Remove(&s);
    while (s.inSlice)
        helper.sliceDone.wait(lock);
    keep.swap(s.keep);
}

} // namespace qolt::channel
