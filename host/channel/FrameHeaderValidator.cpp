// The checks of a frame header, before and after its MAC.
#include "channel/FrameHeaderValidator.h"

#include "core/Digest.h"
#include "qolt/NdbObject.h"

#include <QtEndian>

#include <cstring>

namespace qolt::channel {

namespace {

// Lets each check refuse with a single return statement; a null errorText drops the reason but not
// the refusal.
bool fail(QString* errorText, const QString& why)
{
    if (errorText)
        *errorText = why;
    return false;
}

} // namespace

FrameHeaderValidator::FrameHeaderValidator(const QByteArray& key, std::uint32_t payloadCap)
    : m_seal(key), m_payloadCap(payloadCap)
{
}

void FrameHeaderValidator::Bind(const QByteArray& sessionKey, std::uint8_t direction, std::uint64_t first)
{
    // Replaces key, direction and number together, so that no header is checked against a mix of
    // the old seal and the new one.
    m_seal = FrameSeal(sessionKey, direction, first);
}

QString FrameHeaderValidator::VersionProblem(std::uint16_t version)
{
    // Versions 0 and 1 get the longer text. The second arg call fills every %2 in it, so the
    // number appears wherever the sentence needs it.
    if (version < kProtocolVersion)
        return QStringLiteral("unsupported protocol version %1 (this side speaks %2: a peer built before version %2 "
                              "is refused, since its key proof could be replayed; update it)")
            .arg(version)
            .arg(kProtocolVersion);
    return QStringLiteral("unsupported protocol version %1 (this side speaks %2)").arg(version).arg(kProtocolVersion);
}

bool FrameHeaderValidator::CheckPrefix(const char* bytes, FrameHeader& header, QString* errorText) const
{
    // Nothing in these 18 bytes is authenticated yet. The checks here only establish that the rest
    // of the header can be read within bounds; the MAC is tested in CheckHeader.
    if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0)
        return fail(errorText, QStringLiteral("not a channel frame (bad magic)"));
    header.version = qFromBigEndian<quint16>(bytes + 4);
    if (header.version != kProtocolVersion)
        return fail(errorText, VersionProblem(header.version));
    header.flags = qFromBigEndian<quint16>(bytes + 6);
    // The known bits add up to 0x0007, so a frame with 0x0008 set is refused rather than read with
    // a meaning this side does not know.
    if ((header.flags & ~kKnownFlags) != 0)
        return fail(errorText, QStringLiteral("unknown frame flags 0x%1").arg(header.flags, 4, 16, QLatin1Char('0')));
    header.functionType = qFromBigEndian<qint32>(bytes + 8);
    header.operationType = qFromBigEndian<qint32>(bytes + 12);
    header.classNameLength = qFromBigEndian<quint16>(bytes + 16);
    // The field could announce 65535 bytes. This limit keeps header.Size() at 341 or less, which
    // is the room a reader has to provide for a header.
    if (header.classNameLength > kMaxClassNameLength)
        return fail(errorText, QStringLiteral("class name of %1 bytes is longer than %2")
                                   .arg(header.classNameLength)
                                   .arg(kMaxClassNameLength));
    return true;
}

bool FrameHeaderValidator::CheckHeader(const char* bytes, FrameHeader& header, QString* errorText)
{
    // Relies on CheckPrefix having filled header from these same bytes: classNameLength places
    // every later field.
    const char* name = bytes + kPrefixSize;
    for (int i = 0; i < header.classNameLength; ++i)
        if (!IsClassNameChar(name[i]))
            return fail(errorText, QStringLiteral("class name contains a byte that is not allowed (0x%1)")
                                       .arg(quint8(name[i]), 2, 16, QLatin1Char('0')));
    const char* suffix = name + header.classNameLength;
    header.payloadLength = qFromBigEndian<quint32>(suffix);
    // Tested here so that a reader can allocate payloadLength bytes once this method has accepted
    // the header.
    if (header.payloadLength > m_payloadCap)
        return fail(errorText, QStringLiteral("payload of %1 bytes is larger than the cap of %2 bytes")
                                   .arg(header.payloadLength)
                                   .arg(m_payloadCap));
    if (header.HasTrailer()) {
        if ((header.flags & (kFlagSharedMemory | kFlagProof)) != 0)
            return fail(errorText, QStringLiteral("trailer flag on a shared-memory or key proof frame"));
        // PayloadDigestInto writes zeros for an empty payload, and a trailer's digest field is
        // zero too; with this rule a trailer always has payload bytes to cover.
        if (header.payloadLength == 0)
            return fail(errorText, QStringLiteral("trailer flag on a frame without payload"));
        const char* carried = suffix + 4;
        char any = 0;
        // ORs the 32 bytes together: the result is zero only if each of them is.
        for (int i = 0; i < kDigestSize; ++i)
            any |= carried[i];
        if (any != 0)
            return fail(errorText, QStringLiteral("payload digest field not zero in a frame with a trailer"));
    }
    if ((header.flags & kFlagProof) != 0) {
        // Each operation has one exact size: 32 bytes for the challenge, 66 for the answer and 35
        // for the confirmation. Any other operation number leaves sized false.
        const bool sized = (header.operationType == kProofChallengeOperation && header.payloadLength == kProofChallengeSize)
                           || (header.operationType == kProofAnswerOperation && header.payloadLength == kProofAnswerSize)
                           || (header.operationType == kProofConfirmOperation
                               && header.payloadLength == kProofConfirmSize);
        if (header.classNameLength != 0 || header.UsesSharedMemory() || header.functionType != 1 || !sized)
            return fail(errorText, QStringLiteral("malformed proof frame"));
    } else if (header.classNameLength == 0 && header.payloadLength != 0)
        return fail(errorText, QStringLiteral("payload of %1 bytes without a content class").arg(header.payloadLength));
    if (header.classNameLength == 0 && header.UsesSharedMemory())
        return fail(errorText, QStringLiteral("shared-memory frame without a content class"));

    // With no class name this is 18 + 0 + 4 + 32 = 54, and the whole header is 86 bytes. The
    // encoder computes the same offset, so both sides take the MAC over the same bytes.
    const int macOffset = kPrefixSize + header.classNameLength + 4 + kDigestSize;
    char expected[kMacSize];
    HeaderMacInto(m_seal, bytes, macOffset, expected);
    if (!SameMac(expected, bytes + macOffset))
        return fail(errorText, m_seal.bound ? QStringLiteral("header authentication failed (a frame replayed, out of "
                                                              "order, or from a peer without the channel key?)")
                                            : QStringLiteral("header authentication failed (peer without the "
                                                             "channel key?)"));
    // Counted only after the MAC matched, so a refused header does not use up a number. The sender
    // must count in step: if this side expects 5, a header sealed as 4 or 6 fails above.
    if (m_seal.bound)
        ++m_seal.sequence;

    header.className.assign(name, name + header.classNameLength); // ASCII, checked above
    // Asked after the MAC, so a peer without the key gets the authentication error whatever class
    // it names. For a bound seal the number is already used up when an unknown class is refused
    // here.
    if (!header.className.empty() && !NdbClassRegistry::Instance().IsKnown(header.className))
        return fail(errorText, QStringLiteral("unknown content class \"%1\"").arg(QString::fromStdWString(header.className)));
    return true;
}

bool FrameHeaderValidator::CheckPayload(const char* headerBytes, const FrameHeader& header, const char* payload,
                                        QString* errorText) const
{
    char digest[kDigestSize];
    // Hashes the whole payload on the calling thread; the overloads that take a digest serve
    // callers that hashed it as it came in.
    PayloadDigestInto(payload, header.payloadLength, digest);
    return CheckPayloadDigest(headerBytes, header, digest, errorText);
}

bool FrameHeaderValidator::CheckPayloadDigest(const char* headerBytes, const FrameHeader& header,
                                              const QByteArray& expected, QString* errorText) const
{
    return CheckPayloadDigest(CarriedDigest(headerBytes, header), expected, errorText);
}

bool FrameHeaderValidator::CheckPayloadDigest(const QByteArray& carried, const QByteArray& digest, QString* errorText)
{
    // The sizes are tested first because SameMac reads 32 bytes from each side whatever the arrays
    // hold. It serves digests as well as MACs, both being 32 bytes long.
    if (carried.size() != kDigestSize || digest.size() != kDigestSize || !SameMac(digest.constData(), carried.constData()))
        return fail(errorText, QStringLiteral("payload does not match its authenticated digest (payload altered?)"));
    return true;
}

bool FrameHeaderValidator::CheckPayloadDigest(const char* headerBytes, const FrameHeader& header, const char* expected,
                                              QString* errorText) const
{
    // Counted back from the end of the header, past the MAC and the digest: without a class name,
    // 86 - 64 = 22, just after the payload length.
    const char* carried = headerBytes + header.Size() - kMacSize - kDigestSize;
    if (!SameMac(expected, carried))
        return fail(errorText, QStringLiteral("payload does not match its authenticated digest (payload altered?)"));
    return true;
}

QByteArray FrameHeaderValidator::CarriedDigest(const char* headerBytes, const FrameHeader& header)
{
    // This constructor copies the bytes, so the result stays valid when the header's buffer is
    // reused for the next frame.
    return QByteArray(headerBytes + header.Size() - kMacSize - kDigestSize, kDigestSize);
}

bool FrameHeaderValidator::IsClassNameChar(char c)
{
    // Plain ranges do not depend on the locale, and no byte above 0x7f falls in them. Only single
    // characters are judged: a name such as ":::" passes here and is left to the registry.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ':';
}

QByteArray FrameHeaderValidator::HeaderMac(const FrameSeal& seal, const char* bytes, int size)
{
    QByteArray mac(kMacSize, Qt::Uninitialized);
    HeaderMacInto(seal, bytes, size, mac.data());
    return mac;
}

void FrameHeaderValidator::HeaderMacInto(const FrameSeal& seal, const char* bytes, int size, char* out)
{
    // Before a session is bound the MAC covers the header's bytes alone.
    if (!seal.bound) {
        digest::HmacSha256Into(seal.key, bytes, size, out);
        return;
    }
    // The header's bytes, then its direction and number on the connection.
    constexpr int kPlace = 1 + 8;
    char sealed[kMaxHeaderSize + kPlace];
    // Keeps the copy below within the fixed buffer of 341 + 9 = 350 bytes. For a size out of
    // range, out is filled with zeros instead of a MAC.
    if (size < 0 || size > kMaxHeaderSize) {
        std::memset(out, 0, kMacSize);
        return;
    }
    std::memcpy(sealed, bytes, size_t(size));
    // These 9 bytes enter the MAC but are not sent, so each side must supply them from its own
    // count. Two frames with equal headers therefore carry different MACs when their numbers
    // differ.
    sealed[size] = char(seal.direction);
    qToBigEndian<quint64>(seal.sequence, sealed + size + 1);
    digest::HmacSha256Into(seal.key, sealed, size + kPlace, out);
}

QByteArray FrameHeaderValidator::PayloadDigest(const char* payload, qint64 size)
{
    QByteArray digest(kDigestSize, Qt::Uninitialized);
    PayloadDigestInto(payload, size, digest.data());
    return digest;
}

void FrameHeaderValidator::PayloadDigestInto(const char* payload, qint64 size, char* out)
{
    // No payload carries zero bytes, not the digest of nothing.
    if (size <= 0)
        std::memset(out, 0, kDigestSize);
    else
        digest::Sha256Into(payload, size, out);
}

bool FrameHeaderValidator::SameMac(const char* a, const char* b)
{
    unsigned char diff = 0;
    // Runs through all 32 bytes without an early exit; a single differing bit leaves diff nonzero.
    for (int i = 0; i < kMacSize; ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace qolt::channel
