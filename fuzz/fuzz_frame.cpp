// The channel's frame decoder under hostile bytes: header validation, the MAC, the payload digest
// and the content decoders of the class registry that an accepted frame reaches.
//
// The first input byte picks what the rest is:
//   0  raw bytes off a socket, fed to the frame reader in pieces (a second byte sets the size);
//   1  a frame to be signed here with the fixed test key, so that fuzzed headers and payloads
//      pass the checks and reach the dispatcher: i32 function type, i32 operation type, u16 flags,
//      u8 class name length, class name, payload (flag bit 2 makes a frame whose payload is
//      authenticated by a trailer);
//   2  like 1, then one byte of the signed frame is altered (position and mask from the next
//      bytes): every byte is covered by the MAC, the digest or the trailer, so the reader must
//      refuse it.
#include "channel/FrameEncoder.h"
#include "channel/FrameReader.h"
#include "channel/MessageDispatcher.h"

#include <QByteArray>
#include <QtEndian>
#include <cstddef>
#include <cstdint>
#include <vector>

using namespace qolt::channel;

namespace {

const QByteArray kKey(32, '\x42');

class NullHandler : public qolt::IProcessServerEventHandle {
public:
    void On(qolt::OperationType, qolt::OwnerPtr<qolt::NdbObject>) override {}
};

MessageDispatcher& dispatcher()
{
    static MessageDispatcher d = [] {
        MessageDispatcher m;
        for (std::int32_t ft : {2, 3, 4})
            m.Register(ft, qolt::OwnerPtr<qolt::IProcessServerEventHandle>(new NullHandler));
        return m;
    }();
    return d;
}

// Feeds the bytes and dispatches every frame accepted; returns how many were accepted.
int readFrames(const char* data, qint64 size, qint64 piece)
{
    FrameReader reader(kKey);
    int accepted = 0;
    qint64 at = 0;
    while (at < size) {
        qint64 used = 0;
        const FrameReader::Status status = reader.Feed(data + at, qMin(piece, size - at), &used);
        at += used;
        if (status == FrameReader::Status::Error)
            break;
        if (status == FrameReader::Status::FrameReady) {
            ++accepted;
            const FrameHeader header = reader.Header();
            const QByteArray payload = reader.TakeFrame();
            ChannelMessage message;
            if (MessageDispatcher::Decode(header, payload, message, nullptr))
                dispatcher().Dispatch(std::move(message), nullptr);
        }
        if (used == 0)
            break;
    }
    return accepted;
}

bool signedFrame(const std::uint8_t* data, std::size_t size, QByteArray& frame, std::size_t& rest)
{
    if (size < 11)
        return false;
    FrameFields fields;
    fields.functionType = qFromBigEndian<qint32>(data);
    fields.operationType = qFromBigEndian<qint32>(data + 4);
    fields.flags = qFromBigEndian<quint16>(data + 8);
    const std::size_t nameLength = data[10];
    if (size < 11 + nameLength)
        return false;
    for (std::size_t i = 0; i < nameLength; ++i)
        fields.className.push_back(wchar_t(data[11 + i]));
    rest = 11 + nameLength;
    frame = FrameEncoder::Encode(kKey, fields,
                                 QByteArray(reinterpret_cast<const char*>(data + rest), int(size - rest)));
    return !frame.isEmpty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t mode = data[0] % 3;
    if (mode == 0) {
        const qint64 piece = 1 + data[1] * 64;
        readFrames(reinterpret_cast<const char*>(data + 2), qint64(size - 2), piece);
        return 0;
    }
    if (mode == 1) {
        QByteArray frame;
        std::size_t rest = 0;
        if (signedFrame(data + 1, size - 1, frame, rest))
            readFrames(frame.constData(), frame.size(), 1 + data[1] % 17);
        return 0;
    }
    if (size < 4)
        return 0;
    const std::uint16_t position = qFromBigEndian<quint16>(data + 1);
    const std::uint8_t mask = data[3] ? data[3] : 1;
    QByteArray frame;
    std::size_t rest = 0;
    if (!signedFrame(data + 4, size - 4, frame, rest))
        return 0;
    frame[position % frame.size()] = char(frame[position % frame.size()] ^ mask);
    if (readFrames(frame.constData(), frame.size(), frame.size()) != 0)
        __builtin_trap(); // an altered frame got through
    return 0;
}
