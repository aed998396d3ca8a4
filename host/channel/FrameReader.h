// Cutting a connection's bytes into checked frames, with their trailers.
#pragma once
#include "channel/FrameHeader.h"
#include "channel/FrameHeaderValidator.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace qolt::digest {
class Sha256Stream;
}

namespace qolt::channel {

class PayloadHash;

// Whether a frame's payload matches the digest its authenticated header carries (or, for a frame
// with a trailer, whether the trailer is the payload's MAC). Most frames
// are checked before the reader hands them over; a large payload of a reader that checks them
// later (FrameReader::SetCheckLargePayloadsLater) may be handed over while its hash is still
// being taken, so that it can be decoded meanwhile. Nothing made from such a payload may be
// used, and nothing of it may reach a handler, before Passed() has answered true.
class PayloadCheck {
public:
    // A payload checked already.
    PayloadCheck() = default;
    // True when the payload matches; waits for the hash of a large payload to finish (and
    // helps with it). The bytes it checks are all in: it never waits for a peer. errorText says
    // why not.
    bool Passed(QString* errorText) const;

private:
    friend class FrameReader;
    std::shared_ptr<PayloadHash> m_hash;
    qint64 m_length = 0;
    QByteArray m_carried; // the digest the header carries, or the trailer
    bool m_trailer = false;
};

// Cuts a byte stream into authenticated frames. The reader asks for exactly the bytes it needs
// next (BytesWanted) and takes them into its own buffer (Buffer + Commit), so a caller never
// reads past a frame and nothing is buffered for a frame before its header has passed every
// check: the payload buffer is allocated only once the header, MAC included, is sound.
// The payload is hashed piece by piece as it comes, a large one (kHashBehindFrom bytes or more)
// on a helper thread behind the reads (PayloadHash), so that it is checked against its digest
// soon after its last byte is in. A payload authenticated by a trailer (kFlagTrailer) is
// MACed the same way, on the helper, and checked once the trailer that follows it is in.
// After Error the reader stays failed; the connection it reads must be closed.
class FrameReader {
public:
    enum class Status { NeedMore, FrameReady, Error };
    static constexpr qint64 kHashBehindFrom = 1 << 20;

    FrameReader(const QByteArray& key, std::uint32_t payloadCap = kMaxSocketPayload);
    ~FrameReader();
    FrameReader(FrameReader&&) noexcept;
    FrameReader& operator=(FrameReader&&) noexcept;

    // From the next frame on, every header must be sealed for this session, direction and
    // number (FrameHeaderValidator::Bind); a frame of another connection, or one replayed,
    // fails its header check. A payload with a trailer is MACed with the session key.
    void Bind(const QByteArray& sessionKey, std::uint8_t direction, std::uint64_t first);

    // Where the next BytesWanted() bytes go. Valid until the next Commit or TakeFrame.
    char* Buffer();
    qint64 BytesWanted() const;
    // n bytes (at most BytesWanted) were placed at Buffer().
    Status Commit(qint64 n);
    // Copies up to BytesWanted bytes from data; *consumed says how many it took.
    Status Feed(const char* data, qint64 size, qint64* consumed);

    Status GetStatus() const { return m_status; }
    // The current frame's header, MAC included, has passed every check (Header() is valid).
    bool HeaderAccepted() const { return m_stage != Stage::Prefix && m_stage != Stage::Header; }
    // Inside a frame whose header was accepted: the connection must not end here.
    bool InsideFrame() const { return m_stage == Stage::Payload || m_stage == Stage::Trailer; }
    const QString& ErrorText() const { return m_error; }
    // The current frame's payload is whole and its trailer is still to come: the payload's bytes
    // are all in place (Payload) and are not written any more.
    bool AwaitingTrailer() const { return m_status == Status::NeedMore && m_stage == Stage::Trailer; }
    const QByteArray& Payload() const { return m_payload; }

    // With FrameReady: the frame's header and payload. TakeFrame hands the payload over and
    // readies the reader for the next frame. This form waits for a check still running; a
    // payload that fails it gives null and leaves the reader failed (Error).
    const FrameHeader& Header() const { return m_header; }
    QByteArray TakeFrame();
    // The same, with the check of the payload, which for a large payload of a reader that checks
    // them later may still be running (PayloadCheck).
    QByteArray TakeFrame(PayloadCheck& check);

    // later: a large payload is handed over (FrameReady) as soon as its last byte (and, for a
    // frame with a trailer, its trailer) is in, with its check still running; otherwise (the
    // default) FrameReady waits for the check, and a payload that fails it is an Error as any
    // other. Every other frame is checked before FrameReady.
    void SetCheckLargePayloadsLater(bool later) { m_checkLater = later; }

private:
    enum class Stage { Prefix, Header, Payload, Trailer, Done };
    Status Advance();
    Status Fail(const QString& why);

    FrameHeaderValidator m_validator;
    Stage m_stage = Stage::Prefix;
    Status m_status = Status::NeedMore;
    QString m_error;
    FrameHeader m_header;
    QByteArray m_headerBytes;
    qint64 m_headerHave = 0;
    QByteArray m_payload;
    char* m_payloadData = nullptr; // m_payload's bytes, shared with m_payloadHash
    qint64 m_payloadHave = 0;
    char m_trailer[kTrailerSize] = {};
    qint64 m_trailerHave = 0;
    std::unique_ptr<digest::Sha256Stream> m_payloadDigest;
    std::shared_ptr<PayloadHash> m_payloadHash; // large payloads
    PayloadCheck m_check;
    bool m_checkLater = false;
};

} // namespace qolt::channel
