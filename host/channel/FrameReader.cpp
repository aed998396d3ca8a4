#include "channel/FrameReader.h"

#include "core/Digest.h"

#include <cstring>

namespace qolt::channel {

FrameReader::FrameReader(const QByteArray& key, std::uint32_t payloadCap)
    : m_validator(key, payloadCap), m_headerBytes(kMaxHeaderSize, '\0')
{
}

FrameReader::~FrameReader() = default;
FrameReader::FrameReader(FrameReader&&) noexcept = default;
FrameReader& FrameReader::operator=(FrameReader&&) noexcept = default;

char* FrameReader::Buffer()
{
    switch (m_stage) {
    case Stage::Prefix:
    case Stage::Header:
        return m_headerBytes.data() + m_headerHave;
    case Stage::Payload:
        return m_payload.data() + m_payloadHave;
    case Stage::Done:
        break;
    }
    return nullptr;
}

qint64 FrameReader::BytesWanted() const
{
    if (m_status == Status::Error)
        return 0;
    switch (m_stage) {
    case Stage::Prefix:
        return kPrefixSize - m_headerHave;
    case Stage::Header:
        return m_header.Size() - m_headerHave;
    case Stage::Payload:
        return qint64(m_header.payloadLength) - m_payloadHave;
    case Stage::Done:
        break;
    }
    return 0;
}

FrameReader::Status FrameReader::Commit(qint64 n)
{
    if (m_status == Status::Error || m_stage == Stage::Done || n < 0 || n > BytesWanted())
        return m_status;
    if (m_stage == Stage::Payload) {
        if (n > 0) {
            if (!m_payloadDigest)
                m_payloadDigest = std::make_unique<digest::Sha256Stream>();
            m_payloadDigest->Add(m_payload.constData() + m_payloadHave, n);
        }
        m_payloadHave += n;
    } else
        m_headerHave += n;
    return Advance();
}

FrameReader::Status FrameReader::Feed(const char* data, qint64 size, qint64* consumed)
{
    const qint64 n = qMin(size, BytesWanted());
    if (n > 0)
        std::memcpy(Buffer(), data, size_t(n));
    if (consumed)
        *consumed = qMax<qint64>(n, 0);
    return n > 0 ? Commit(n) : m_status;
}

FrameReader::Status FrameReader::Advance()
{
    if (m_stage == Stage::Prefix && m_headerHave == kPrefixSize) {
        if (!m_validator.CheckPrefix(m_headerBytes.constData(), m_header, &m_error))
            return Fail(m_error);
        m_stage = Stage::Header;
    }
    if (m_stage == Stage::Header && m_headerHave == m_header.Size()) {
        if (!m_validator.CheckHeader(m_headerBytes.constData(), m_header, &m_error))
            return Fail(m_error);
        m_payload = QByteArray(int(m_header.payloadLength), Qt::Uninitialized);
        m_payloadHave = 0;
        m_stage = Stage::Payload;
    }
    if (m_stage == Stage::Payload && m_payloadHave == qint64(m_header.payloadLength)) {
        const QByteArray digest = m_header.payloadLength == 0 || !m_payloadDigest
                                      ? FrameHeaderValidator::PayloadDigest(m_payload.constData(), m_payloadHave)
                                      : m_payloadDigest->Result();
        if (!m_validator.CheckPayloadDigest(m_headerBytes.constData(), m_header, digest, &m_error))
            return Fail(m_error);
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
    m_status = Status::Error;
    m_payload.clear();
    return m_status;
}

QByteArray FrameReader::TakeFrame()
{
    if (m_status != Status::FrameReady)
        return QByteArray();
    QByteArray payload = std::move(m_payload);
    m_payload = QByteArray();
    m_payloadHave = 0;
    m_headerHave = 0;
    m_stage = Stage::Prefix;
    m_status = Status::NeedMore;
    return payload;
}

} // namespace qolt::channel
