// Building authenticated frames.
#pragma once
#include "channel/FrameFormat.h"
#include "channel/FrameSeal.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>

class QIODevice;

namespace qolt {
class NdbObject;
}

namespace qolt::channel {

class PayloadHash;

struct FrameFields {
    std::int32_t functionType = 0;
    std::int32_t operationType = 0;
    std::uint16_t flags = 0;
    std::wstring className; // empty: no content
    std::uint16_t version = kProtocolVersion;
};

// Builds authenticated frames, sealed as the seal says: a key proof frame with the channel key,
// every other frame for its place on its connection (FrameSequence::Next).
class FrameEncoder {
public:
    // The whole frame: header (with digest and MAC) followed by payload, and by the trailer when
    // fields.flags has kFlagTrailer (the digest field is then zeros). Empty when the class name is
    // not one a reader accepts (FrameHeaderValidator::IsClassNameChar) or the payload does not
    // fit a frame.
    static QByteArray Encode(const FrameSeal& seal, const FrameFields& fields, const QByteArray& payload);
    // The header of the frame Encode would build, for writing it with the payload from where the
    // payload lies (Encode is EncodeFrameHeader + payload).
    static QByteArray EncodeFrameHeader(const FrameSeal& seal, const FrameFields& fields, const QByteArray& payload);
    // The header alone, announcing announcedLength payload bytes, with the digest of payload. Encode is EncodeHeader + payload; the split exists for peers that must test a
    // receiver with a header that lies about its payload. Class names are not checked beyond
    // being 7-bit and short enough, for the same reason.
    static QByteArray EncodeHeader(const FrameSeal& seal, const FrameFields& fields, std::uint32_t announcedLength,
                                   const QByteArray& payload);

    // The trailer of a frame with kFlagTrailer, HMAC-SHA256(seal's key, header's MAC || payload), taken
    // on the helper thread as the payload's bytes are said to be in place (Filled), so that the
    // header and payload can be written meanwhile; Finish(payload.size()) gives it. header: the
    // frame's header as encoded.
    static std::shared_ptr<PayloadHash> StartTrailer(const FrameSeal& seal, const QByteArray& header,
                                                     const QByteArray& payload);

    // Whether a frame may carry that class name (FrameHeaderValidator::IsClassNameChar, length).
    static bool IsWireClassName(const std::wstring& className);

    // The content's bytes at the channel's stream version. False with errorText when the
    // content fails to write.
    static bool SerializeContent(const NdbObject& content, QByteArray& payload, QString* errorText);
    // The same, written to an open device (one that may take the bytes elsewhere as they come).
    static bool SerializeContentTo(const NdbObject& content, QIODevice& device, QString* errorText);
    // How many bytes SerializeContent writes for the content, counted without keeping them (a
    // pass of its own, which costs what serialising costs but for the copies). False with
    // errorText when the content fails to write.
    static bool MeasureContent(const NdbObject& content, qint64& size, QString* errorText);
};

} // namespace qolt::channel
