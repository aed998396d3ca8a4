#pragma once
#include "channel/FrameHeader.h"
#include "channel/FrameHeaderValidator.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace qolt::digest {
class Sha256Stream;
}

namespace qolt::channel {

// Cuts a byte stream into authenticated frames. The reader asks for exactly the bytes it needs
// next (BytesWanted) and takes them into its own buffer (Buffer + Commit), so a caller never
// reads past a frame and nothing is buffered for a frame before its header has passed every
// check: the payload buffer is allocated only once the header, MAC included, is sound.
// The payload is hashed piece by piece as it comes, so a large one is checked against its
// digest as soon as its last byte is in, while the pieces are still in the cache.
// After Error the reader stays failed; the connection it reads must be closed.
class FrameReader {
public:
    enum class Status { NeedMore, FrameReady, Error };

    FrameReader(const QByteArray& key, std::uint32_t payloadCap = kMaxSocketPayload);
    ~FrameReader();
    FrameReader(FrameReader&&) noexcept;
    FrameReader& operator=(FrameReader&&) noexcept;

    // Where the next BytesWanted() bytes go. Valid until the next Commit or TakeFrame.
    char* Buffer();
    qint64 BytesWanted() const;
    // n bytes (at most BytesWanted) were placed at Buffer().
    Status Commit(qint64 n);
    // Copies up to BytesWanted bytes from data; *consumed says how many it took.
    Status Feed(const char* data, qint64 size, qint64* consumed);

    Status GetStatus() const { return m_status; }
    // The current frame's header, MAC included, has passed every check (Header() is valid).
    bool HeaderAccepted() const { return m_stage == Stage::Payload || m_stage == Stage::Done; }
    const QString& ErrorText() const { return m_error; }

    // With FrameReady: the frame's header and payload. TakeFrame hands the payload over and
    // readies the reader for the next frame.
    const FrameHeader& Header() const { return m_header; }
    QByteArray TakeFrame();

private:
    enum class Stage { Prefix, Header, Payload, Done };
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
    qint64 m_payloadHave = 0;
    std::unique_ptr<digest::Sha256Stream> m_payloadDigest;
};

} // namespace qolt::channel
