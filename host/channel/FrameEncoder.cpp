// Building authenticated frames.
#include "channel/FrameEncoder.h"

#include "channel/FrameHeaderValidator.h"
#include "channel/PayloadHash.h"
#include "qolt/NdbObject.h"

#include <QBuffer>
#include <QDataStream>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <memory>

namespace qolt::channel {

namespace {

// The header, with the digest of payload (zeros for a frame with a trailer).
QByteArray encodeHeader(const FrameSeal& seal, const FrameFields& fields, std::uint32_t announcedLength,
                        const QByteArray& payload)
{
    // Refusal is an empty array, which callers test with isEmpty. The length comes first because
    // nameSize is later written as 16 bits and the header must stay within kMaxHeaderSize (18 +
    // 255 + 68 = 341 bytes), the most HeaderMacInto seals.
    if (fields.className.size() > size_t(kMaxClassNameLength))
        return QByteArray();
    // wchar_t is signed on some platforms, hence the test for values of zero or less. What passes
    // fits in 7 bits, so the cast to char below loses nothing.
    for (wchar_t c : fields.className)
        if (c <= 0 || c > 0x7e)
            return QByteArray();
    const int nameSize = int(fields.className.size());

    // Left uninitialised because every byte is written below. A 7-character name gives 18 + 7 + 68
    // = 93 bytes, with the payload length at offset 25, the digest at 29 and the MAC at 61.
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
    // Written as given, without comparing it with payload.size(). encodeFrameHeader is the caller
    // that keeps the two equal.
    qToBigEndian<quint32>(announcedLength, p + lengthOffset);
    const int digestOffset = lengthOffset + 4;
    if ((fields.flags & kFlagTrailer) != 0)
        std::memset(p + digestOffset, 0, kDigestSize); // the trailer authenticates the payload
    else
        FrameHeaderValidator::PayloadDigestInto(payload.constData(), payload.size(), p + digestOffset);
    const int macOffset = digestOffset + kDigestSize;
    // This has to be the last step: the MAC covers the macOffset bytes before it, so a field
    // changed afterwards would make the reader refuse the frame.
    FrameHeaderValidator::HeaderMacInto(seal, p, macOffset, p + macOffset);
    return header;
}

QByteArray encodeFrameHeader(const FrameSeal& seal, const FrameFields& fields, const QByteArray& payload)
{
    // The length field has 32 bits; a larger size would be cut by the cast below and announce too
    // few bytes.
    if (quint64(payload.size()) > 0xffffffffull)
        return QByteArray();
    // Stricter than encodeHeader, which accepts any 7-bit character. Where wchar_t is signed, a
    // negative value whose low byte is a letter gets past this loop, but encodeHeader then refuses
    // it.
    for (wchar_t c : fields.className)
        if (c > 0x7e || !FrameHeaderValidator::IsClassNameChar(char(c)))
            return QByteArray();
    return encodeHeader(seal, fields, std::uint32_t(payload.size()), payload);
}

} // namespace

// An empty name passes, as it stands for a frame without content.
bool FrameEncoder::IsWireClassName(const std::wstring& className)
{
    if (className.size() > size_t(kMaxClassNameLength))
        return false;
    for (wchar_t c : className)
        if (c <= 0 || c > 0x7e || !FrameHeaderValidator::IsClassNameChar(char(c)))
            return false;
    return true;
}

QByteArray FrameEncoder::EncodeHeader(const FrameSeal& seal, const FrameFields& fields, std::uint32_t announcedLength,
                                      const QByteArray& payload)
{
    return encodeHeader(seal, fields, announcedLength, payload);
}

QByteArray FrameEncoder::EncodeFrameHeader(const FrameSeal& seal, const FrameFields& fields, const QByteArray& payload)
{
    return encodeFrameHeader(seal, fields, payload);
}

QByteArray FrameEncoder::Encode(const FrameSeal& seal, const FrameFields& fields, const QByteArray& payload)
{
    QByteArray frame = EncodeFrameHeader(seal, fields, payload);
    if (frame.isEmpty())
        return frame;
    // Shares the bytes until the append below makes frame detach, so header keeps the header
    // alone. StartTrailer needs that, since it takes the MAC from the last 32 bytes.
    const QByteArray header = frame;
    frame.append(payload);
    if ((fields.flags & kFlagTrailer) != 0) {
        const std::shared_ptr<PayloadHash> mac = StartTrailer(seal, header, payload);
        // The whole payload is already in memory, so it is reported in one step. This must come
        // before Finish, which asks for the MAC over that many bytes.
        mac->Filled(payload.size());
        frame.append(mac->Finish(payload.size()));
    }
    return frame;
}

std::shared_ptr<PayloadHash> FrameEncoder::StartTrailer(const FrameSeal& seal, const QByteArray& header,
                                                        const QByteArray& payload)
{
    // The MAC ends the header, so this works for a class name of any length. Keying the trailer's
    // input with it ties the payload to this one header.
    const QByteArray headerMac = header.right(kMacSize);
    return PayloadHash::StartMac(seal.key, headerMac, payload.constData(), payload);
}

namespace {

// A write device over the payload of one serialisation, kept per thread (see ReadDevice in the
// dispatcher); a serialisation that starts while it is in use makes one of its own.
class WriteDevice {
public:
    explicit WriteDevice(QByteArray& payload)
    {
        // One buffer per thread needs no lock. The busy flag covers nesting: if a content's
        // Serialize starts another serialisation on the same thread, the inner one must not
        // redirect the outer one's buffer.
        thread_local Shared t_shared;
        if (!t_shared.busy) {
            m_shared = &t_shared;
            m_shared->busy = true;
            m_device = &m_shared->buffer;
            m_device->setBuffer(&payload);
        } else {
            m_own = std::make_unique<QBuffer>();
            m_device = m_own.get();
            m_device->setBuffer(&payload);
        }
        m_device->open(QIODevice::WriteOnly);
    }
    ~WriteDevice()
    {
        // Closed first, because QBuffer ignores setBuffer while it is open. The shared buffer
        // outlives the caller's array, so its pointer to that array is dropped before busy is
        // cleared for the next user.
        m_device->close();
        if (m_shared) {
            m_device->setBuffer(nullptr);
            m_shared->busy = false;
        }
    }
    WriteDevice(const WriteDevice&) = delete;
    WriteDevice& operator=(const WriteDevice&) = delete;
    QBuffer& Device() { return *m_device; }

private:
    struct Shared {
        QBuffer buffer;
        bool busy = false;
    };
    // Null when the device is this object's own; the destructor then has nothing to give back.
    Shared* m_shared = nullptr;
    std::unique_ptr<QBuffer> m_own;
    QBuffer* m_device = nullptr;
};

} // namespace

namespace {

// Returns false in every case, so that a caller can report and fail in one expression. errorText
// may be null.
bool serialisationFailed(const NdbObject& content, QString* errorText)
{
    if (errorText)
        *errorText = QStringLiteral("content of class \"%1\" failed to serialise")
                         .arg(QString::fromStdWString(content.GetClassType().GetName()));
    return false;
}

// Takes what is written and counts it.
class CountingDevice : public QIODevice {
public:
    qint64 written = 0;
    // Sequential, as there is nothing to seek in: the bytes are dropped once counted.
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override
    {
        // Reporting the full size as written keeps the stream's status Ok, so a failure found
        // while measuring comes from the content.
        written += size;
        return size;
    }
};

} // namespace

bool FrameEncoder::SerializeContentTo(const NdbObject& content, QIODevice& device, QString* errorText)
{
    QDataStream out(&device);
    // Set before Serialize, since it decides how Qt types are encoded; both sides must use the
    // same version.
    out.setVersion(kStreamVersion);
    content.Serialize(out);
    // QDataStream keeps its first error, so one look after Serialize covers every write made in
    // it.
    const bool ok = out.status() == QDataStream::Ok;
    out.setDevice(nullptr);
    return ok || serialisationFailed(content, errorText);
}

bool FrameEncoder::MeasureContent(const NdbObject& content, qint64& size, QString* errorText)
{
    CountingDevice counter;
    counter.open(QIODevice::WriteOnly);
    // On failure size keeps the value the caller gave it.
    if (!SerializeContentTo(content, counter, errorText))
        return false;
    size = counter.written;
    return true;
}

bool FrameEncoder::SerializeContent(const NdbObject& content, QByteArray& payload, QString* errorText)
{
    // Room for as much as this thread's last large content, so that a content of about that
    // size is written without the buffer growing (and being copied) step by step; a small one
    // fits the first allocation.
    thread_local int t_lastLarge = 0;
    constexpr int kSmall = 256;
    payload.clear();
    // After a content of 3 MiB the next call reserves 3 MiB even if it writes 5 bytes; that call
    // then sets t_lastLarge to 0, and the one after it reserves 256 bytes again.
    payload.reserve(t_lastLarge > 0 ? t_lastLarge : kSmall);
    WriteDevice device(payload);
    if (!SerializeContentTo(content, device.Device(), errorText)) {
        // A failed content may have written part of its bytes; the caller gets none of them.
        payload.clear();
        return false;
    }
    constexpr int kLarge = 1 << 20;
    // From 1048576 bytes on the size is remembered; 1048575 bytes or fewer reset it, so one large
    // content does not make a run of small ones reserve much memory.
    t_lastLarge = payload.size() >= kLarge ? payload.size() : 0;
    return true;
}

} // namespace qolt::channel
