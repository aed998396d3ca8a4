#include "channel/FrameEncoder.h"

#include "channel/FrameHeaderValidator.h"
#include "channel/PayloadHash.h"
#include "qolt/NdbObject.h"

#include <QBuffer>
#include <QDataStream>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace qolt::channel {

namespace {

// The header; its digest is digest when given (32 bytes), else that of payload.
QByteArray encodeHeader(const QByteArray& key, const FrameFields& fields, std::uint32_t announcedLength,
                        const QByteArray& payload, const QByteArray* digest)
{
    if (digest && digest->size() != kDigestSize)
        return QByteArray();
    if (fields.className.size() > size_t(kMaxClassNameLength))
        return QByteArray();
    for (wchar_t c : fields.className)
        if (c <= 0 || c > 0x7e)
            return QByteArray();
    const int nameSize = int(fields.className.size());

    QByteArray header(kPrefixSize + nameSize + kSuffixSize, Qt::Uninitialized);
    char* p = header.data();
    std::memcpy(p, kMagic, sizeof kMagic);
    qToBigEndian<quint16>(fields.version, p + 4);
    qToBigEndian<quint16>(fields.flags, p + 6);
    qToBigEndian<qint32>(fields.functionType, p + 8);
    qToBigEndian<qint32>(fields.operationType, p + 12);
    qToBigEndian<quint16>(quint16(nameSize), p + 16);
    for (int i = 0; i < nameSize; ++i)
        p[kPrefixSize + i] = char(fields.className[size_t(i)]);
    const int lengthOffset = kPrefixSize + nameSize;
    qToBigEndian<quint32>(announcedLength, p + lengthOffset);
    const int digestOffset = lengthOffset + 4;
    if ((fields.flags & kFlagTrailer) != 0)
        std::memset(p + digestOffset, 0, kDigestSize); // the trailer authenticates the payload
    else if (digest)
        std::memcpy(p + digestOffset, digest->constData(), kDigestSize);
    else
        FrameHeaderValidator::PayloadDigestInto(payload.constData(), payload.size(), p + digestOffset);
    const int macOffset = digestOffset + kDigestSize;
    FrameHeaderValidator::HeaderMacInto(key, p, macOffset, p + macOffset);
    return header;
}

QByteArray encodeFrameHeader(const QByteArray& key, const FrameFields& fields, const QByteArray& payload,
                             const QByteArray* digest)
{
    if (quint64(payload.size()) > 0xffffffffull)
        return QByteArray();
    for (wchar_t c : fields.className)
        if (c > 0x7e || !FrameHeaderValidator::IsClassNameChar(char(c)))
            return QByteArray();
    return encodeHeader(key, fields, std::uint32_t(payload.size()), payload, digest);
}

} // namespace

QByteArray FrameEncoder::EncodeHeader(const QByteArray& key, const FrameFields& fields, std::uint32_t announcedLength,
                                      const QByteArray& payload)
{
    return encodeHeader(key, fields, announcedLength, payload, nullptr);
}

QByteArray FrameEncoder::EncodeFrameHeader(const QByteArray& key, const FrameFields& fields, const QByteArray& payload)
{
    return encodeFrameHeader(key, fields, payload, nullptr);
}

QByteArray FrameEncoder::EncodeFrameHeader(const QByteArray& key, const FrameFields& fields, const QByteArray& payload,
                                           const QByteArray& digest)
{
    return encodeFrameHeader(key, fields, payload, &digest);
}

QByteArray FrameEncoder::Encode(const QByteArray& key, const FrameFields& fields, const QByteArray& payload)
{
    QByteArray frame = EncodeFrameHeader(key, fields, payload);
    if (frame.isEmpty())
        return frame;
    const QByteArray header = frame;
    frame.append(payload);
    if ((fields.flags & kFlagTrailer) != 0)
        frame.append(StartTrailer(key, header, payload)->Finish(payload.size()));
    return frame;
}

std::shared_ptr<PayloadHash> FrameEncoder::StartTrailer(const QByteArray& key, const QByteArray& header,
                                                        const QByteArray& payload)
{
    const QByteArray headerMac = header.right(kMacSize);
    std::shared_ptr<PayloadHash> mac = PayloadHash::StartMac(key, headerMac, payload.constData(), payload);
    mac->Filled(payload.size());
    return mac;
}

namespace {

// A large payload is hashed behind the writing once it has this many bytes; before, and for a
// small content, it is hashed in one go at the end.
constexpr qint64 kHashBehindFrom = 1 << 20;
// The helper is told of new bytes in steps of at least this many, and a large write is copied
// in steps of this size so that the helper can start on it while the rest is copied.
constexpr qint64 kHashStep = 256 * 1024;

// A write buffer whose bytes are hashed behind the writer once it is large (when hashing is
// asked for). The hash reads only bytes the writer has finished with; before the buffer grows
// (and moves), the writer waits until the hash has caught up.
class HashingBuffer : public QBuffer {
public:
    ~HashingBuffer() override { StopHashing(); }

    // For the next serialisation.
    void Hash(bool wanted)
    {
        StopHashing();
        m_wanted = wanted;
    }

    // The SHA-256 of everything written, or the frame header's zeros for nothing.
    QByteArray Digest()
    {
        const QByteArray& bytes = buffer();
        if (!m_hash)
            return FrameHeaderValidator::PayloadDigest(bytes.constData(), bytes.size());
        const QByteArray digest = m_hash->Finish(bytes.size());
        m_hash.reset();
        return digest;
    }

    // Before the bytes are let go of without a digest.
    void StopHashing()
    {
        if (m_hash)
            m_hash->Cancel();
        m_hash.reset();
    }

protected:
    qint64 writeData(const char* data, qint64 size) override
    {
        if (!m_hash && m_wanted && buffer().size() + size >= kHashBehindFrom) {
            m_hash = PayloadHash::Start(buffer().constData());
            m_told = 0;
        }
        if (!m_hash)
            return QBuffer::writeData(data, size);
        // Written here rather than by QBuffer, which places each write at pos(), a position
        // that moves only once this call has returned.
        QByteArray& bytes = buffer();
        for (qint64 done = 0; done < size;) {
            const qint64 n = std::min(size - done, kHashStep);
            const qint64 at = pos() + done;
            const char* before = bytes.constData();
            if (at + n > bytes.size()) {
                if (at + n > qint64(INT_MAX))
                    return -1;
                if (at + n > bytes.capacity())
                    m_hash->CatchUp(); // the buffer grows: nothing may read it while it moves
                bytes.resize(int(at + n));
            }
            std::memcpy(bytes.data() + at, data + done, size_t(n));
            done += n;
            const bool moved = bytes.constData() != before;
            if (moved || bytes.size() - m_told >= kHashStep) {
                m_told = bytes.size();
                m_hash->Filled(m_told, moved ? bytes.constData() : nullptr);
            }
        }
        return size;
    }

private:
    bool m_wanted = false;
    std::shared_ptr<PayloadHash> m_hash;
    qint64 m_told = 0;
};

// A write device over the payload of one serialisation, kept per thread (see ReadDevice in the
// dispatcher); a serialisation that starts while it is in use makes one of its own.
class WriteDevice {
public:
    WriteDevice(QByteArray& payload, bool hash)
    {
        thread_local Shared t_shared;
        if (!t_shared.busy) {
            m_shared = &t_shared;
            m_shared->busy = true;
            m_device = &m_shared->buffer;
            m_device->setBuffer(&payload);
        } else {
            m_own = std::make_unique<HashingBuffer>();
            m_device = m_own.get();
            m_device->setBuffer(&payload);
        }
        m_device->Hash(hash);
        m_device->open(QIODevice::WriteOnly);
    }
    ~WriteDevice()
    {
        m_device->StopHashing();
        m_device->close();
        if (m_shared) {
            m_device->setBuffer(nullptr);
            m_shared->busy = false;
        }
    }
    WriteDevice(const WriteDevice&) = delete;
    WriteDevice& operator=(const WriteDevice&) = delete;
    HashingBuffer& Device() { return *m_device; }

private:
    struct Shared {
        HashingBuffer buffer;
        bool busy = false;
    };
    Shared* m_shared = nullptr;
    std::unique_ptr<HashingBuffer> m_own;
    HashingBuffer* m_device = nullptr;
};

} // namespace

bool FrameEncoder::SerializeContent(const NdbObject& content, QByteArray& payload, QString* errorText,
                                    QByteArray* digest)
{
    // Room for as much as this thread's last large content, so that a content of about that
    // size is written without the buffer growing (and being copied) step by step; a small one
    // fits the first allocation.
    thread_local int t_lastLarge = 0;
    constexpr int kSmall = 256;
    payload.clear();
    payload.reserve(t_lastLarge > 0 ? t_lastLarge : kSmall);
    WriteDevice device(payload, digest != nullptr);
    QDataStream out(&device.Device());
    out.setVersion(kStreamVersion);
    content.Serialize(out);
    const bool ok = out.status() == QDataStream::Ok;
    out.setDevice(nullptr);
    if (!ok) {
        if (errorText)
            *errorText = QStringLiteral("content of class \"%1\" failed to serialise")
                             .arg(QString::fromStdWString(content.GetClassType().GetName()));
        device.Device().StopHashing();
        payload.clear();
        return false;
    }
    if (digest)
        *digest = device.Device().Digest();
    constexpr int kLarge = 1 << 20;
    t_lastLarge = payload.size() >= kLarge ? payload.size() : 0;
    return true;
}

} // namespace qolt::channel
