// Cutting a connection's bytes into checked frames.
#include "channel/FrameReader.h"

#include "channel/PayloadHash.h"
#include "core/Digest.h"

#include <cstring>
#include <utility>

namespace qolt::channel {

bool PayloadCheck::Passed(QString* errorText) const
{
    // No hash means there is nothing left to wait for: Advance has checked the payload itself, or
    // this object was never given one.
    if (!m_hash)
        return true;
    // Gives the plain digest or the keyed MAC, depending on how the hash was started; m_trailer
    // says which of the two m_carried must be compared with.
    const QByteArray result = m_hash->Finish(m_length);
    if (!m_trailer)
        return FrameHeaderValidator::CheckPayloadDigest(m_carried, result, errorText);
    // SameMac reads 32 bytes from each side, so both sizes are tested before it.
    if (m_carried.size() == kTrailerSize && result.size() == kTrailerSize
        && FrameHeaderValidator::SameMac(m_carried.constData(), result.constData()))
        return true;
    if (errorText)
        *errorText = QStringLiteral("payload does not match its authenticated trailer (payload altered?)");
    return false;
}

FrameReader::FrameReader(const QByteArray& key, std::uint32_t payloadCap)
    : m_validator(key, payloadCap), m_headerBytes(kMaxHeaderSize, '\0')
{
}

FrameReader::~FrameReader() = default;
FrameReader::FrameReader(FrameReader&&) noexcept = default;

void FrameReader::Bind(const QByteArray& sessionKey, std::uint8_t direction, std::uint64_t first)
{
    // Takes effect at the next CheckHeader, so it has to be called before the first header sealed
    // for the session is complete. A trailer started afterwards uses the session key as well.
    m_validator.Bind(sessionKey, direction, first);
}
FrameReader& FrameReader::operator=(FrameReader&&) noexcept = default;

char* FrameReader::Buffer()
{
    // Used together with BytesWanted and Commit: the caller writes at most BytesWanted() bytes
    // here and then commits the number written. Ask again after each Commit, as the stage and the
    // address may have changed.
    switch (m_stage) {
    case Stage::Prefix:
    case Stage::Header:
        return m_headerBytes.data() + m_headerHave;
    case Stage::Payload:
        return m_payloadData + m_payloadHave;
    case Stage::Trailer:
        return m_trailer + m_trailerHave;
    case Stage::Done:
        break;
    }
    return nullptr;
}

qint64 FrameReader::BytesWanted() const
{
    // Zero once a frame is ready or the reader has failed, so a caller's read loop stops until the
    // frame is taken.
    if (m_status != Status::NeedMore)
        return 0;
    switch (m_stage) {
    case Stage::Prefix:
        return kPrefixSize - m_headerHave;
    case Stage::Header:
        // Size() is known only after CheckPrefix has filled the class name length. With a 7-byte
        // name it is 93, so 75 bytes are still wanted after the prefix.
        return m_header.Size() - m_headerHave;
    case Stage::Payload:
        return qint64(m_header.payloadLength) - m_payloadHave;
    case Stage::Trailer:
        return kTrailerSize - m_trailerHave;
    case Stage::Done:
        break;
    }
    return 0;
}

FrameReader::Status FrameReader::Commit(qint64 n)
{
    // A count outside the current stage changes nothing; the status is returned as it was.
    if (m_status != Status::NeedMore || m_stage == Stage::Done || n < 0 || n > BytesWanted())
        return m_status;
    if (m_stage == Stage::Payload) {
        if (n > 0 && m_payloadHash) {
            // Takes the total in place so far, not the step: after 1000 bytes, a commit of 500
            // reports 1500.
            m_payloadHash->Filled(m_payloadHave + n);
        } else if (n > 0) {
            if (!m_payloadDigest)
                m_payloadDigest = std::make_unique<digest::Sha256Stream>();
            // Hashed before m_payloadHave moves on, because the new bytes start at the old count.
            m_payloadDigest->Add(m_payloadData + m_payloadHave, n);
        }
        m_payloadHave += n;
    } else if (m_stage == Stage::Trailer)
        m_trailerHave += n;
    else
        m_headerHave += n;
    return Advance();
}

FrameReader::Status FrameReader::Feed(const char* data, qint64 size, qint64* consumed)
{
    // Takes no more than the current stage wants, so a caller has to loop with what is left. Of
    // 100 bytes offered at the start of a frame, the first call consumes 18.
    const qint64 n = qMin(size, BytesWanted());
    if (n > 0)
        std::memcpy(Buffer(), data, size_t(n));
    if (consumed)
        *consumed = qMax<qint64>(n, 0);
    return n > 0 ? Commit(n) : m_status;
}

FrameReader::Status FrameReader::Advance()
{
    // The stages are tested one after another without returning, so that one call can pass through
    // several: a header that announces no payload leads straight to a finished frame.
    if (m_stage == Stage::Prefix && m_headerHave == kPrefixSize) {
        if (!m_validator.CheckPrefix(m_headerBytes.constData(), m_header, &m_error))
            return Fail(m_error);
        m_stage = Stage::Header;
    }
    if (m_stage == Stage::Header && m_headerHave == m_header.Size()) {
        if (!m_validator.CheckHeader(m_headerBytes.constData(), m_header, &m_error))
            return Fail(m_error);
        // Allocated only now that CheckHeader has accepted the length, the MAC and the class.
        m_payload = QByteArray(int(m_header.payloadLength), Qt::Uninitialized);
        // Taken before the bytes are shared with the hash, so that writing them never copies.
        m_payloadData = m_payload.data();
        m_payloadHave = 0;
        if (m_header.HasTrailer()) {
            // Keyed with the header's MAC, so that the trailer binds the payload to this header.
            const QByteArray headerMac(m_headerBytes.constData() + m_header.Size() - kMacSize, kMacSize);
            // From here on Commit reports progress to this hash instead of hashing the bytes
            // itself. Without a trailer, only payloads of kHashBehindFrom bytes or more go this
            // way.
            m_payloadHash = PayloadHash::StartMac(m_validator.Key(), headerMac, m_payloadData, m_payload);
        } else if (qint64(m_header.payloadLength) >= kHashBehindFrom)
            m_payloadHash = PayloadHash::Start(m_payloadData, m_payload);
        m_trailerHave = 0;
        m_stage = Stage::Payload;
    }
    if (m_stage == Stage::Payload && m_payloadHave == qint64(m_header.payloadLength) && m_header.HasTrailer()) {
        // Nothing is handed over before its trailer is in, so that whoever takes the frame never
        // waits for the peer's bytes; the MAC of the payload may still be finishing then.
        m_stage = Stage::Trailer;
        return m_status = Status::NeedMore;
    }
    // A frame with a trailer has left the Payload stage above, so it counts as complete only when
    // its 32 trailer bytes are in too.
    const bool payloadIn = (m_stage == Stage::Payload && m_payloadHave == qint64(m_header.payloadLength))
                           || (m_stage == Stage::Trailer && m_trailerHave == kTrailerSize);
    if (payloadIn) {
        if (m_payloadHash) {
            m_check.m_hash = std::move(m_payloadHash);
            m_check.m_length = m_payloadHave;
            m_check.m_trailer = m_header.HasTrailer();
            // Copied out of the reader's own buffers, since the next frame overwrites them while
            // this check may still be pending.
            m_check.m_carried = m_check.m_trailer
                                    ? QByteArray(m_trailer, kTrailerSize)
                                    : FrameHeaderValidator::CarriedDigest(m_headerBytes.constData(), m_header);
            m_payloadHash.reset();
            // Without m_checkLater the result is waited for here, and m_check is left empty so
            // that a later Passed succeeds at once. With it, FrameReady only says that the bytes
            // are in, and whoever takes the frame must ask the check.
            if (!m_checkLater && !std::exchange(m_check, PayloadCheck()).Passed(&m_error))
                return Fail(m_error);
        } else {
            char digest[kDigestSize];
            // An empty payload has to match a digest field of 32 zero bytes, which is what this
            // call writes for size 0.
            if (m_header.payloadLength == 0 || !m_payloadDigest)
                FrameHeaderValidator::PayloadDigestInto(m_payloadData, m_payloadHave, digest);
            else
                m_payloadDigest->ResultInto(digest);
            if (!m_validator.CheckPayloadDigest(m_headerBytes.constData(), m_header, digest, &m_error))
                return Fail(m_error);
        }
        m_stage = Stage::Done;
        m_status = Status::FrameReady;
        return m_status;
    }
    m_status = Status::NeedMore;
    return m_status;
}

FrameReader::Status FrameReader::Fail(const QString& why)
{
    m_error = why;
    // Stays in force: Commit takes no more bytes and TakeFrame hands out nothing while the status
    // is Error. The payload received so far is dropped with its hash.
    m_status = Status::Error;
    m_payloadHash.reset();
    m_check = PayloadCheck();
    m_payload.clear();
    m_payloadData = nullptr;
    return m_status;
}

QByteArray FrameReader::TakeFrame()
{
    // A frame taken this way is checked whatever the reader's setting.
    if (m_status == Status::FrameReady && !m_check.Passed(&m_error)) {
        Fail(m_error);
        return QByteArray();
    }
    PayloadCheck passed;
    return TakeFrame(passed);
}

QByteArray FrameReader::TakeFrame(PayloadCheck& check)
{
    // Cleared first, so that an object reused by the caller cannot keep the check of an earlier
    // frame when no frame is ready.
    check = PayloadCheck();
    if (m_status != Status::FrameReady)
        return QByteArray();
    // The duty to check moves to the caller together with the payload; the reader keeps neither.
    check = std::exchange(m_check, PayloadCheck());
    QByteArray payload = std::move(m_payload);
    m_payload = QByteArray();
    // It pointed into the array now handed over, and must not be written through again.
    m_payloadData = nullptr;
    m_payloadHave = 0;
    m_trailerHave = 0;
    m_headerHave = 0;
    // Ready for the next prefix. The validator is left alone, so the numbering of a bound session
    // goes on from frame to frame.
    m_stage = Stage::Prefix;
    m_status = Status::NeedMore;
    return payload;
}

} // namespace qolt::channel
