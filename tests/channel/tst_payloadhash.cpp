// The payload hash taken behind the bytes as they arrive, against the crypto library's own HMAC
// and SHA-256: whatever the key, the prefix and the places where the bytes come in, the result is
// the library's over the whole.
#include "channel/PayloadHash.h"

#include "ReferenceDigest.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <cstring>
#include <random>
#include <vector>

using qolt::channel::PayloadHash;

namespace {

using corvid::test::RandomBytes;
using corvid::test::ReferenceHmac;
using corvid::test::ReferenceSha256;

// Where the bytes come in: increasing ends, the last one the whole size.
enum class Arrival { AtOnce, InRandomPieces, InTinyPieces, NeverSaid };

std::vector<qint64> Ends(std::mt19937& random, qint64 size, Arrival arrival)
{
    std::vector<qint64> ends;
    if (arrival == Arrival::NeverSaid)
        return ends; // Finish alone says how far the bytes are in place
    qint64 at = 0;
    while (at < size) {
        qint64 step = size - at;
        if (arrival == Arrival::InRandomPieces)
            step = 1 + qint64(random() % quint32(std::max<qint64>(1, size / 6)));
        else if (arrival == Arrival::InTinyPieces)
            step = 1 + qint64(random() % (size > 4096 ? 4096 : 7));
        at = std::min(size, at + step);
        ends.push_back(at);
    }
    return ends;
}

} // namespace

// The buffer is filled piece by piece as a socket fills it, each piece said to be in place only
// once it is: a hash that read a byte not yet in place would take the placeholder instead. Sizes
// straddle the hash's blocks and the helper's slices (256 KiB); the MAC's prefix is empty, a
// header MAC's 32 bytes or longer than a block.
TEST(PayloadHashReference, MacsAndDigestsBehindTheBytesAreTheLibrarysWhereverTheBytesComeIn)
{
    std::mt19937 random(20);
    const qint64 slice = 256 * 1024;
    const qint64 sizes[] = {0, 1, 55, 64, 65, 1000, 70001, slice - 1, slice, slice + 1, 3 * slice + 17};
    const int prefixSizes[] = {0, 32, 100};
    const Arrival arrivals[] = {Arrival::AtOnce, Arrival::InRandomPieces, Arrival::InTinyPieces, Arrival::NeverSaid};
    for (const qint64 size : sizes) {
        const QByteArray payload = RandomBytes(random, int(size));
        for (const Arrival arrival : arrivals) {
            for (const int prefixSize : prefixSizes) {
                // A plain digest has no prefix: one round for it, beside the MACs.
                for (const bool mac : {true, false}) {
                    if (!mac && prefixSize != 0)
                        continue;
                    SCOPED_TRACE(std::to_string(size) + " bytes, arrival " + std::to_string(int(arrival)) + ", prefix " +
                                 std::to_string(prefixSize) + (mac ? ", MAC" : ", digest"));
                    const QByteArray key = RandomBytes(random, int(random() % 100));
                    const QByteArray prefix = RandomBytes(random, prefixSize);
                    QByteArray buffer(int(size), '\0');
                    const std::shared_ptr<PayloadHash> hash =
                        mac ? PayloadHash::StartMac(key, prefix, buffer.constData()) : PayloadHash::Start(buffer.constData());
                    qint64 at = 0;
                    for (const qint64 end : Ends(random, size, arrival)) {
                        std::memcpy(buffer.data() + at, payload.constData() + at, size_t(end - at));
                        hash->Filled(end);
                        at = end;
                    }
                    if (arrival == Arrival::NeverSaid && size > 0)
                        std::memcpy(buffer.data(), payload.constData(), size_t(size));
                    const QByteArray expected = mac ? ReferenceHmac(key, prefix + payload) : ReferenceSha256(payload);
                    ASSERT_EQ(hash->Finish(size).toHex(), expected.toHex());
                    ASSERT_EQ(hash->Finish(size).toHex(), expected.toHex()) << "a second Finish answers the same";
                }
            }
        }
    }
}
