// Decoding a large inline content while the rest of its frame is still on the way.
#include "channel/DecodeAhead.h"

#include "channel/DecodeWorker.h"

#include <condition_variable>
#include <mutex>

namespace qolt::channel {

struct DecodeAhead::State {
    enum class Phase { Waiting, Decoding, Decoded, Taken };
    std::mutex mutex;
    std::condition_variable decoded;
    Phase phase = Phase::Waiting;
    FrameHeader header;
    QByteArray payload;
    ChannelMessage message;
    bool ok = false;
    QString why;

    // Decodes unless someone has taken the decode over (or given it up) already.
    void Run()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (phase != Phase::Waiting)
                return;
            phase = Phase::Decoding;
        }
        ok = MessageDispatcher::Decode(header, payload, message, &why);
        payload.clear();
        std::lock_guard<std::mutex> lock(mutex);
        phase = Phase::Decoded;
        decoded.notify_all();
    }
};

namespace {

// The process's helper for decodes ahead; never destroyed, so that no exit tears it down under
// a decode.
DecodeWorker& helper()
{
    static DecodeWorker* worker = new DecodeWorker;
    return *worker;
}

} // namespace

std::shared_ptr<DecodeAhead> DecodeAhead::Start(const FrameHeader& header, const QByteArray& payload)
{
    std::shared_ptr<DecodeAhead> ahead(new DecodeAhead);
    auto state = std::make_shared<State>();
    state->header = header;
    state->payload = payload;
    ahead->m_state = state;
    helper().Post([state] { state->Run(); });
    return ahead;
}

DecodeAhead::~DecodeAhead()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->phase == State::Phase::Waiting) {
        m_state->phase = State::Phase::Taken;
        m_state->payload.clear();
    }
}

bool DecodeAhead::Take(ChannelMessage& message, QString* errorText)
{
    State& s = *m_state;
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.phase == State::Phase::Taken) {
        if (errorText)
            *errorText = QStringLiteral("the content was taken already");
        return false;
    }
    if (s.phase == State::Phase::Waiting) {
        // Not begun: decoded here, now.
        s.phase = State::Phase::Taken;
        lock.unlock();
        const QByteArray payload = std::move(s.payload);
        s.payload = QByteArray();
        return MessageDispatcher::Decode(s.header, payload, message, errorText);
    }
    s.decoded.wait(lock, [&s] { return s.phase == State::Phase::Decoded; });
    s.phase = State::Phase::Taken;
    message = std::move(s.message);
    if (!s.ok && errorText)
        *errorText = s.why;
    return s.ok;
}

} // namespace qolt::channel
