// The checks of a frame header, before and after its MAC.
#pragma once
#include "channel/FrameHeader.h"
#include "channel/FrameSeal.h"

#include <QByteArray>
#include <QString>

namespace qolt::channel {

// Checks a frame header in two steps, so that a reader can refuse a frame after its first
// kPrefixSize bytes and never reads or allocates anything for a frame whose header is wrong:
//   1. CheckPrefix: magic, protocol version, flags, class name length;
//   2. CheckHeader: class name, payload length against the cap, the trailer flag's rules, the
//      MAC, and that the class is one the class registry can build.
// CheckPayload then compares the payload with the digest the authenticated header carries.
// Every check that fails says why in errorText (which never contains key material).
class FrameHeaderValidator {
public:
    FrameHeaderValidator(const QByteArray& key, std::uint32_t payloadCap);

    // From now on every header must be sealed for the session (FrameSeal), in this direction and
    // numbered from first on; each header accepted uses its number up.
    void Bind(const QByteArray& sessionKey, std::uint8_t direction, std::uint64_t first);
    // Why a frame of that version is refused.
    static QString VersionProblem(std::uint16_t version);

    // bytes: the first kPrefixSize bytes of a frame. Fills version, flags, types and the
    // class name length.
    bool CheckPrefix(const char* bytes, FrameHeader& header, QString* errorText) const;
    // bytes: the whole header, header.Size() bytes, after CheckPrefix accepted its start.
    bool CheckHeader(const char* bytes, FrameHeader& header, QString* errorText);
    // headerBytes: the header as checked by CheckHeader; payload: payloadLength bytes.
    bool CheckPayload(const char* headerBytes, const FrameHeader& header, const char* payload,
                      QString* errorText) const;
    // The same with the payload's SHA-256 digest, computed as the payload came in.
    bool CheckPayloadDigest(const char* headerBytes, const FrameHeader& header, const QByteArray& digest,
                            QString* errorText) const;
    // The same with the digest the header carries, taken from it (CarriedDigest).
    static bool CheckPayloadDigest(const QByteArray& carried, const QByteArray& digest, QString* errorText);
    static QByteArray CarriedDigest(const char* headerBytes, const FrameHeader& header);
    // digest: kDigestSize bytes.
    bool CheckPayloadDigest(const char* headerBytes, const FrameHeader& header, const char* digest,
                            QString* errorText) const;

    // Class names are the registry's "Namespace::Class" names: ASCII letters, digits, '_' and
    // ':', at most kMaxClassNameLength bytes. The encoder and the reader use the same rule.
    static bool IsClassNameChar(char c);

    // The key of the MACs: the session key once bound, else the channel key.
    const QByteArray& Key() const { return m_seal.key; }

    // Helpers shared with the encoder. HeaderMac: HMAC-SHA256 of size bytes (with the seal's
    // place on its connection after them, for a bound seal). PayloadDigest: SHA-256 of the
    // payload, 32 zero bytes for an empty one.
    static QByteArray HeaderMac(const FrameSeal& seal, const char* bytes, int size);
    static QByteArray PayloadDigest(const char* payload, qint64 size);
    // The same written to out (kMacSize or kDigestSize bytes).
    static void HeaderMacInto(const FrameSeal& seal, const char* bytes, int size, char* out);
    static void PayloadDigestInto(const char* payload, qint64 size, char* out);
    // Compares two MACs in time independent of where they differ.
    static bool SameMac(const char* a, const char* b);

private:
    FrameSeal m_seal;
    std::uint32_t m_payloadCap;
};

} // namespace qolt::channel
