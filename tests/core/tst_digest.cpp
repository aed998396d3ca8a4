// The digest and MAC functions against the crypto library's own HMAC and SHA-256 over generated
// keys and data: every way of taking them (one call, into a buffer, fed in pieces, started over,
// finished on another thread) gives the library's bytes.
#include "core/Digest.h"

#include "ReferenceDigest.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

using namespace qolt;

namespace {

using corvid::test::RandomBytes;
using corvid::test::ReferenceHmac;
using corvid::test::ReferenceSha256;

// Feeds data to stream in pieces cut at random places (empty pieces too).
void FeedInPieces(std::mt19937& random, digest::Sha256Stream& stream, const QByteArray& data)
{
    int at = 0;
    while (at < data.size()) {
        const int n = std::min(data.size() - at, int(random() % 150));
        stream.Add(data.constData() + at, n);
        at += n;
    }
}

// Key sizes around the block (64 bytes, longer keys are hashed first) and data sizes around
// SHA-256's padding boundaries (55/56 and 64 in a block) and beyond a few blocks.
int KeySize(std::mt19937& random)
{
    static const int edges[] = {0, 1, 31, 32, 33, 63, 64, 65, 127, 128, 129, 200};
    return random() % 2 ? edges[random() % std::size(edges)] : int(random() % 300);
}

int DataSize(std::mt19937& random)
{
    static const int edges[] = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 4096};
    return random() % 2 ? edges[random() % std::size(edges)] : int(random() % 3000);
}

} // namespace

TEST(DigestReference, MacsAreTheLibrarysHmacHoweverTheyAreTaken)
{
    std::mt19937 random(20);
    // A few keys used again and again, as a connection does, mixed with fresh ones: the pad
    // states kept per thread for the last key must follow every change.
    std::vector<QByteArray> keys;
    for (int i = 0; i < 4; ++i)
        keys.push_back(RandomBytes(random, KeySize(random)));
    digest::Sha256Stream stream;
    for (int round = 0; round < 3000; ++round) {
        const QByteArray key = random() % 3 ? keys[random() % keys.size()] : RandomBytes(random, KeySize(random));
        const QByteArray data = RandomBytes(random, DataSize(random));
        SCOPED_TRACE("round " + std::to_string(round) + ", key " + std::to_string(key.size()) + " bytes, data " +
                     std::to_string(data.size()) + " bytes");
        const QByteArray expected = ReferenceHmac(key, data);
        ASSERT_EQ(expected.size(), digest::kSize);

        ASSERT_EQ(digest::HmacSha256(key, data.constData(), data.size()).toHex(), expected.toHex());
        char into[digest::kSize];
        digest::HmacSha256Into(key, data.constData(), data.size(), into);
        ASSERT_EQ(QByteArray(into, digest::kSize).toHex(), expected.toHex());

        // Streamed: fed in pieces, then again after its result (it starts over with its key).
        stream.StartHmac(key);
        FeedInPieces(random, stream, data);
        ASSERT_EQ(stream.Result().toHex(), expected.toHex());
        FeedInPieces(random, stream, data);
        stream.ResultInto(into);
        ASSERT_EQ(QByteArray(into, digest::kSize).toHex(), expected.toHex());
    }

    // Started on one thread, fed and finished on another whose own last key differs.
    const QByteArray key = RandomBytes(random, 70);
    const QByteArray data = RandomBytes(random, 5000);
    digest::Sha256Stream moved;
    moved.StartHmac(key);
    moved.Add(data.constData(), 100);
    QByteArray result;
    std::thread other([&] {
        (void)digest::HmacSha256(QByteArray("another key"), "x", 1);
        moved.Add(data.constData() + 100, data.size() - 100);
        result = moved.Result();
    });
    other.join();
    EXPECT_EQ(result.toHex(), ReferenceHmac(key, data).toHex());
}

TEST(DigestReference, DigestsAreTheLibrarysSha256HoweverTheyAreTaken)
{
    std::mt19937 random(21);
    digest::Sha256Stream stream;
    for (int round = 0; round < 2000; ++round) {
        const QByteArray data = RandomBytes(random, DataSize(random));
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(data.size()) + " bytes");
        const QByteArray expected = ReferenceSha256(data);
        ASSERT_EQ(digest::Sha256(data).toHex(), expected.toHex());
        char into[digest::kSize];
        digest::Sha256Into(data.constData(), data.size(), into);
        ASSERT_EQ(QByteArray(into, digest::kSize).toHex(), expected.toHex());
        FeedInPieces(random, stream, data);
        ASSERT_EQ(stream.Result().toHex(), expected.toHex());
    }
}

// Hashed behind the caller: pieces small enough to be hashed at once and large ones handed to
// the helper, in any mix, give the library's digest, and the hash starts over after each result.
// Each large piece is overwritten as soon as Add of the next one returns, as a reader reusing its
// buffer does: a helper still reading it would give another digest.
TEST(DigestReference, DigestsTakenBehindTheCallerAreTheLibrarysSha256)
{
    std::mt19937 random(22);
    digest::Sha256Behind behind;
    const std::vector<std::vector<int>> layouts = {
        {0}, {10}, {64 * 1024 - 1}, {64 * 1024}, {1 << 20},
        {5, 1 << 20, 3, 300 * 1024, 0, 64 * 1024},
        {200 * 1024, 200 * 1024, 200 * 1024, 7},
    };
    for (const std::vector<int>& layout : layouts) {
        QByteArray all;
        std::vector<QByteArray> pieces;
        for (const int size : layout) {
            pieces.push_back(RandomBytes(random, size));
            all += pieces.back();
        }
        SCOPED_TRACE(std::to_string(layout.size()) + " pieces, " + std::to_string(all.size()) + " bytes");
        // Two buffers taken in turn, as the file writer does, which also hands its pieces to a
        // writer of its own: every other round, so that pieces go both ways.
        std::vector<char> buffers[2];
        QByteArray written;
        const bool writing = (&layout - layouts.data()) % 2 == 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            std::vector<char>& buffer = buffers[i % 2];
            buffer.assign(pieces[i].constBegin(), pieces[i].constEnd());
            digest::Sha256Behind::PieceWriter write;
            if (writing)
                write = [&written](const char* data, qint64 size) { written.append(data, int(size)); };
            behind.Add(buffer.data(), qint64(buffer.size()), write);
            std::vector<char>& before = buffers[(i + 1) % 2]; // done with once Add returned
            std::fill(before.begin(), before.end(), '\xA5');
        }
        EXPECT_EQ(behind.Result().toHex(), ReferenceSha256(all).toHex());
        if (writing)
            EXPECT_EQ(written, all) << "the writer is given every piece, in order";
    }
    // The last piece is done with once Wait returns.
    const QByteArray bytes = RandomBytes(random, 512 * 1024);
    std::vector<char> piece(bytes.constBegin(), bytes.constEnd());
    behind.Add(piece.data(), qint64(piece.size()));
    behind.Wait();
    std::fill(piece.begin(), piece.end(), '\0');
    const QByteArray expected = ReferenceSha256(bytes);
    EXPECT_EQ(behind.Result().toHex(), expected.toHex());
}
