// Decoding a large inline content while the rest of its frame is still on the way.
#pragma once
#include "channel/FrameHeader.h"
#include "channel/MessageDispatcher.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace qolt::channel {

// A payload authenticated by a trailer is whole some time before its trailer arrives: its sender
// writes the trailer once its own MAC pass over the payload ends. The content is decoded on a
// helper thread of the process meanwhile, so that the thread that reads the connection finds it
// decoded when the trailer is in. Nothing made from the payload may reach a handler before the
// frame's check (PayloadCheck::Passed) has answered true.
class DecodeAhead {
public:
    // Starts decoding the frame's payload, which is whole and is not written any more.
    static std::shared_ptr<DecodeAhead> Start(const FrameHeader& header, const QByteArray& payload);

    // Drops a result nobody took; a decode that has not begun never runs.
    ~DecodeAhead();
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // The decoded message, as MessageDispatcher::Decode gives it: waits while the helper is
    // decoding (work on this machine only, never a peer's bytes), and decodes here when the
    // helper has not begun. Once only; a second call answers false.
    bool Take(ChannelMessage& message, QString* errorText);

    struct State;

private:
    DecodeAhead() = default;
    std::shared_ptr<State> m_state;
};

} // namespace qolt::channel
