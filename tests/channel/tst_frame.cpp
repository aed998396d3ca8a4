// The layers below the sockets: frame encoding and reading, header checks, content decoding,
// the channel key and shared-memory segments.
#include "ChannelTestSupport.h"
#include "ChildProcess.h"
#include "TestSupport.h"

#include "channel/ChannelSecret.h"
#include "channel/FrameEncoder.h"
#include "channel/FrameReader.h"
#include "channel/MessageDispatcher.h"
#include "channel/PayloadHash.h"
#include "channel/SharedMemoryHandoff.h"
#include "channel/SharedMemorySegment.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/InplaceEditSharedViewContent.h"
#include "qolt/RpcServerInfo.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

#include <cwchar>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <thread>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qolt;
using namespace qolt::channel;
using corvid::test::BlobContent;

namespace {

// The key with which this file's frames are signed and read unless a test passes another. The
// frame signed with 32 bytes of 0x01 is refused because its reader holds this one.
const QByteArray kKey = QByteArray(32, '\x5a');

// Uses EXPECT, since ASSERT returns without a value and cannot stand in a function that returns
// one. After a failed encoding the caller goes on with whatever is in payload.
QByteArray payloadOf(const NdbObject& content)
{
    QByteArray payload;
    EXPECT_TRUE(FrameEncoder::SerializeContent(content, payload, nullptr));
    return payload;
}

// Flags and version keep their defaults here. Tests change single fields of the result, so a
// refusal can be laid to that one change.
FrameFields blobFields()
{
    FrameFields f;
    f.functionType = 3;
    f.operationType = 21;
    f.className = BlobContent::ClassType().GetName();
    return f;
}

// Inverts the lowest bit, so the byte differs from before whatever its value was. Overwriting it
// with a constant could leave it unchanged.
void flip(QByteArray& bytes, int at)
{
    bytes[at] = char(bytes.at(at) ^ 1);
}

// With a clean stream the status is NeedMore at the end, because readAll sets it back after each
// frame. Error is the other outcome the tests look for.
struct ReadResult {
    FrameReader::Status status = FrameReader::Status::NeedMore;
    qint64 consumed = 0;
    QString error;
    std::vector<FrameHeader> headers;
    std::vector<QByteArray> payloads;
};

// Feeds bytes in pieces of chunk bytes, collecting frames, until the bytes run out or the
// reader fails.
ReadResult readAll(const QByteArray& bytes, qint64 chunk, const QByteArray& key = kKey)
{
    FrameReader reader(key);
    ReadResult r;
    while (r.consumed < bytes.size()) {
        qint64 used = 0;
        // The last piece is cut to what is left: 10 bytes in chunks of 4 are offered as 4, 4 and
        // 2.
        const qint64 piece = qMin<qint64>(chunk, bytes.size() - r.consumed);
        r.status = reader.Feed(bytes.constData() + r.consumed, piece, &used);
        // Advances by what the reader took, not by what was offered. When a frame ends inside a
        // piece, the rest of the piece is offered again as the start of the next frame.
        r.consumed += used;
        if (r.status == FrameReader::Status::FrameReady) {
            // The header is copied while the reader still holds the frame, before TakeFrame moves
            // it on to the next one.
            r.headers.push_back(reader.Header());
            r.payloads.push_back(reader.TakeFrame());
            r.status = FrameReader::Status::NeedMore;
        } else if (r.status == FrameReader::Status::Error) {
            // A failed reader is not fed again, so consumed stays at the place of the refusal,
            // which the damage tests compare with their limits.
            r.error = reader.ErrorText();
            break;
        }
    }
    return r;
}

} // namespace

// Three frames stand back to back: a large one, one that is only a header, and one whose content
// has empty fields. The pieces decide where the cuts fall, and the result must not depend on them.
TEST(FrameReaderTest, FramesComeOutWholeWhateverPiecesTheBytesArriveIn)
{
    const BlobContent big(L"视图", corvid::test::PatternBytes(300000, 3));
    // No class name is set, and the frame is encoded without payload, so it must come out as soon
    // as its header is complete.
    FrameFields empty;
    empty.functionType = 4;
    empty.operationType = 17;
    const QByteArray stream = FrameEncoder::Encode(kKey, blobFields(), payloadOf(big))
                              + FrameEncoder::Encode(kKey, empty, QByteArray())
                              + FrameEncoder::Encode(kKey, blobFields(), payloadOf(BlobContent(L"", QByteArray())));
    // Single bytes cut every header field apart, 13 and 4096 put cuts at shifting places, and the
    // full size offers all three frames in one call, which needs the reader to stop after each.
    for (qint64 chunk : {qint64(1), qint64(13), qint64(4096), qint64(stream.size())}) {
        SCOPED_TRACE(chunk);
        const ReadResult r = readAll(stream, chunk);
        // NeedMore after the last byte means that no frame was left half read and none was
        // refused.
        ASSERT_EQ(r.status, FrameReader::Status::NeedMore) << r.error.toStdString();
        ASSERT_EQ(r.headers.size(), 3u);
        EXPECT_EQ(r.consumed, stream.size());
        EXPECT_EQ(r.headers[0].functionType, 3);
        EXPECT_EQ(r.headers[0].operationType, 21);
        EXPECT_EQ(r.headers[0].className, BlobContent::ClassType().GetName());
        EXPECT_EQ(r.payloads[0], payloadOf(big));
        EXPECT_EQ(r.headers[1].functionType, 4);
        EXPECT_EQ(r.headers[1].operationType, 17);
        EXPECT_TRUE(r.headers[1].className.empty());
        EXPECT_TRUE(r.payloads[1].isEmpty());
        // The payload of a blob with empty fields is still the encoding of an object, so the
        // length is compared with that of a default blob and not with zero.
        EXPECT_EQ(r.headers[2].payloadLength, quint32(payloadOf(BlobContent()).size()));
    }
}

// Each case breaks one rule. Besides the error text, the test measures how far the reader got,
// since a bad prefix must be refused before the name is read and a bad header before the payload.
TEST(FrameReaderTest, RefusesEveryDamagedFrameAndReadsNoPayloadOfARefusedHeader)
{
    const QByteArray payload = payloadOf(BlobContent(L"x", QByteArray("0123456789")));
    const int nameLength = int(blobFields().className.size());
    // Holds for frames that carry the blob's class name. Cases with another name or none work out
    // their own limit.
    const int headerSize = kPrefixSize + nameLength + kSuffixSize;
    struct Case {
        const char* name;
        // A function, so that the frame is built when its case runs, under the trace that names
        // the case.
        std::function<QByteArray()> bytes;
        const char* error;
        // The reader must fail having consumed no more than this (-1: the whole frame).
        qint64 maxConsumed;
    };
    // Changes the finished frame without signing it again. It serves checks that come before the
    // MAC check, and shows that bytes altered after signing are caught by the MAC or the digest.
    auto mutated = [&](std::function<void(QByteArray&)> change) {
        // Captures by copy, because the returned function runs long after the parameter change is
        // gone.
        return [=] {
            QByteArray frame = FrameEncoder::Encode(kKey, blobFields(), payload);
            change(frame);
            return frame;
        };
    };
    // Changes the fields before signing, so the MAC fits and the refusal must come from the rule
    // under test. With mutated() such a frame could fail on authentication instead.
    auto withFields = [&](std::function<void(FrameFields&)> change, QByteArray body = QByteArray()) {
        return [=] {
            FrameFields f = blobFields();
            change(f);
            // A null body stands for the usual payload, an empty one for no payload at all. The
            // case of shared memory without a class passes QByteArray(""), which is empty but not
            // null, and so gets a frame without payload.
            return FrameEncoder::Encode(kKey, f, body.isNull() ? payload : body);
        };
    };
    // The last number is the furthest point at which the refusal may come: the prefix for magic,
    // version, flags and name length, the whole header for the name, class, payload length and
    // MAC. An altered payload byte shows only against the digest, so that case allows the whole
    // frame.
    const std::vector<Case> cases = {
        {"bad magic", mutated([](QByteArray& f) { f[1] = 'W'; }), "bad magic", kPrefixSize},
        {"later protocol version", withFields([](FrameFields& f) { f.version = 3; }), "unsupported protocol version 3", kPrefixSize},
        {"peer built before the sealed proof", withFields([](FrameFields& f) { f.version = 1; }),
         "unsupported protocol version 1 (this side speaks 2: a peer built before version 2 is refused", kPrefixSize},
        {"unknown flag", withFields([](FrameFields& f) { f.flags = 0x0100; }), "unknown frame flags 0x0100", kPrefixSize},
        {"class name too long", mutated([](QByteArray& f) { f[16] = char(1); }), "longer than 255", kPrefixSize},
        {"class name with a space",
         [&] {
             FrameFields f = blobFields();
             f.className = L"corvid::test::Blob Content";
             // Built from EncodeHeader because Encode returns nothing for a name with a space. The
             // name is one character longer than the blob's, hence the limit of headerSize + 1.
             return FrameEncoder::EncodeHeader(kKey, f, quint32(payload.size()), payload) + payload;
         },
         "not allowed (0x20)", headerSize + 1},
        {"unknown class", withFields([](FrameFields& f) { f.className = L"corvid::test::Missing"; }),
         "unknown content class \"corvid::test::Missing\"", kPrefixSize + int(std::wcslen(L"corvid::test::Missing")) + kSuffixSize},
        {"payload above the cap",
         [&] {
             // The header announces one byte more than the cap while only a mebibyte follows. The
             // reader must refuse on the announced length and leave those bytes unread.
             return FrameEncoder::EncodeHeader(kKey, blobFields(), kMaxSocketPayload + 1, QByteArray())
                    + QByteArray(1 << 20, 'p');
         },
         "larger than the cap", headerSize},
        {"payload without a class", withFields([](FrameFields& f) { f.className.clear(); }),
         "without a content class", kPrefixSize + kSuffixSize},
        {"shared memory without a class",
         withFields([](FrameFields& f) { f.className.clear(); f.flags = kFlagSharedMemory; }, QByteArray("")),
         "shared-memory frame without a content class", kPrefixSize + kSuffixSize},
        {"payload digest altered", mutated([&](QByteArray& f) { flip(f, kPrefixSize + nameLength + 4); }),
         "header authentication failed", headerSize},
        {"MAC altered", mutated([&](QByteArray& f) { flip(f, headerSize - 1); }), "header authentication failed",
         headerSize},
        {"operation altered after signing", mutated([](QByteArray& f) { flip(f, 15); }), "header authentication failed",
         headerSize},
        {"payload altered", mutated([](QByteArray& f) { flip(f, f.size() - 1); }),
         "payload does not match its authenticated digest", -1},
        {"signed with another key",
         [&] { return FrameEncoder::Encode(QByteArray(32, '\x01'), blobFields(), payload); },
         "header authentication failed", headerSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = c.bytes();
        // Fed byte by byte, consumed shows exactly where the refusal came. Fed in one call, it
        // shows that the reader does not report the rest of the piece as taken.
        for (qint64 chunk : {qint64(1), qint64(bytes.size())}) {
            const ReadResult r = readAll(bytes, chunk);
            EXPECT_EQ(r.status, FrameReader::Status::Error);
            // A refused frame must not have been handed out first, not even its header.
            EXPECT_TRUE(r.headers.empty());
            EXPECT_TRUE(r.error.contains(QLatin1String(c.error))) << r.error.toStdString();
            EXPECT_LE(r.consumed, c.maxConsumed < 0 ? bytes.size() : c.maxConsumed);
        }
    }
}

// A large payload is hashed on a helper thread behind the reads. Whether the reader waits for
// that check (the default) or hands the frame over with the check still running, an altered
// byte anywhere is caught, and an intact payload comes out whole however it is cut.
TEST(FrameReaderTest, ALargePayloadHashedBehindTheReadsIsCheckedWholeWhicheverWayItIsTaken)
{
    const QByteArray large = payloadOf(BlobContent(L"大", corvid::test::PatternBytes(3 << 20, 5)));
    // Below this size the payload would not be hashed behind the reads, and the test would pass
    // without running the path it is about.
    ASSERT_GE(large.size(), FrameReader::kHashBehindFrom);
    const QByteArray intact = FrameEncoder::Encode(kKey, blobFields(), large);
    // The payload is the last part of a frame without trailer, so its start follows from the two
    // sizes.
    const int payloadAt = intact.size() - large.size();
    struct Case {
        const char* name;
        int alteredAt; // -1: intact
    };
    const Case cases[] = {{"intact", -1},
                          {"first payload byte altered", payloadAt},
                          {"middle byte altered", payloadAt + large.size() / 2},
                          {"last byte altered", intact.size() - 1}};
    // Checked leaves the reader to finish the check before it reports the frame. The other two
    // accept the frame earlier and get the verdict from a PayloadCheck or from the plain
    // TakeFrame.
    enum class Take { Checked, LaterWithCheck, LaterPlain };
    for (const Case& c : cases) {
        QByteArray frame = intact;
        if (c.alteredAt >= 0)
            flip(frame, c.alteredAt);
        for (Take take : {Take::Checked, Take::LaterWithCheck, Take::LaterPlain}) {
            // The middle size is a mebibyte and three bytes, so the cuts drift off round offsets:
            // 1048579, then 2097158. The last size brings header and payload in one call.
            for (qint64 chunk : {qint64(4096), qint64((1 << 20) + 3), qint64(frame.size())}) {
                SCOPED_TRACE(::testing::Message() << c.name << ", taken " << int(take) << ", pieces of " << chunk);
                FrameReader reader(kKey);
                reader.SetCheckLargePayloadsLater(take != Take::Checked);
                qint64 at = 0;
                FrameReader::Status status = FrameReader::Status::NeedMore;
                // Stops at the first status that is not NeedMore, whether that is a frame or a
                // refusal. Feeding goes on from what was used, as in readAll.
                while (at < frame.size() && status == FrameReader::Status::NeedMore) {
                    qint64 used = 0;
                    status = reader.Feed(frame.constData() + at, qMin(chunk, frame.size() - at), &used);
                    at += used;
                }
                const QString digestError = QStringLiteral("payload does not match its authenticated digest");
                // In this mode the altered byte must be reported by Feed itself, so there is no
                // frame to take and the case ends here.
                if (take == Take::Checked && c.alteredAt >= 0) {
                    EXPECT_EQ(status, FrameReader::Status::Error);
                    EXPECT_TRUE(reader.ErrorText().contains(digestError)) << reader.ErrorText().toStdString();
                    continue;
                }
                // With the check put off, an altered payload is FrameReady too. At this point the
                // status says that the bytes are in, not that they are right.
                ASSERT_EQ(status, FrameReader::Status::FrameReady) << reader.ErrorText().toStdString();
                EXPECT_EQ(at, frame.size());
                QByteArray payload;
                QString why;
                bool passed = true;
                if (take == Take::LaterWithCheck) {
                    PayloadCheck check;
                    payload = reader.TakeFrame(check);
                    // The verdict counts only from here on. Whoever takes a frame this way must
                    // ask for it before relying on the payload.
                    passed = check.Passed(&why);
                    // The payload has its full length even when the check will fail, so its size
                    // says nothing about the verdict.
                    EXPECT_EQ(payload.size(), large.size());
                } else {
                    // The plain call gives the verdict in its result: a null array for a payload
                    // that fails the check, with the reader then in Error and the reason in its
                    // error text.
                    payload = reader.TakeFrame();
                    passed = !payload.isNull();
                    why = reader.ErrorText();
                    EXPECT_EQ(reader.GetStatus(), passed ? FrameReader::Status::NeedMore : FrameReader::Status::Error);
                }
                EXPECT_EQ(passed, c.alteredAt < 0);
                if (passed)
                    EXPECT_EQ(payload, large);
                else
                    EXPECT_TRUE(why.contains(digestError)) << why.toStdString();
            }
        }
    }
}

// A payload authenticated by a trailer: its header carries zeros for the digest, and the 32
// bytes after the payload are HMAC-SHA256(key, header MAC || payload), computed here by an
// independent implementation. Any altered byte of payload or trailer is caught whether the
// reader waits for the check or hands the frame over before its trailer (which it then reads
// for the check); a trailer cut short gives no frame, or a check that fails;
// a header that misuses the flag is refused before any payload byte is read.
TEST(FrameReaderTest, APayloadAuthenticatedByATrailerIsCheckedWholeHoweverItArrives)
{
    const QByteArray large = payloadOf(BlobContent(L"尾", corvid::test::PatternBytes(3 << 20, 11)));
    FrameFields fields = blobFields();
    // The only difference from a digest frame: the encoder leaves the digest field zero and
    // appends the trailer.
    fields.flags = kFlagTrailer;
    const QByteArray intact = FrameEncoder::Encode(kKey, fields, large);
    const int headerSize = kPrefixSize + int(fields.className.size()) + kSuffixSize;
    ASSERT_EQ(intact.size(), headerSize + large.size() + kTrailerSize);
    // Digest and MAC are the last two fields of the header, 32 bytes each, so the digest starts 64
    // bytes before the payload.
    EXPECT_EQ(intact.mid(headerSize - kMacSize - kDigestSize, kDigestSize), QByteArray(kDigestSize, '\0'));
    // The MAC covers the header up to itself, the zero digest field and the flag included, so the
    // flag cannot be altered without failing authentication.
    EXPECT_EQ(intact.mid(headerSize - kMacSize, kMacSize),
              QMessageAuthenticationCode::hash(intact.left(headerSize - kMacSize), kKey, QCryptographicHash::Sha256));
    // The header's MAC goes into the trailer's hash ahead of the payload. That ties the payload to
    // this header: the same payload under a header with another MAC has another trailer.
    EXPECT_EQ(intact.right(kTrailerSize),
              QMessageAuthenticationCode::hash(intact.mid(headerSize - kMacSize, kMacSize) + large, kKey,
                                               QCryptographicHash::Sha256));

    const int payloadAt = headerSize;
    struct Case {
        const char* name;
        int alteredAt; // -1: intact
        // A cut frame is not altered, only incomplete. That must leave the reader waiting, not
        // failing.
        int cut;       // bytes missing at the end
    };
    // Alterations cover both ends and the middle of the payload as well as the trailer itself. The
    // cuts leave out one byte, then the whole trailer.
    const Case cases[] = {{"intact", -1, 0},
                          {"first payload byte altered", payloadAt, 0},
                          {"middle byte altered", payloadAt + large.size() / 2, 0},
                          {"last payload byte altered", payloadAt + large.size() - 1, 0},
                          {"trailer altered", intact.size() - 1, 0},
                          {"trailer cut short", -1, 1},
                          {"trailer missing", -1, kTrailerSize}};
    const QString trailerError = QStringLiteral("payload does not match its authenticated trailer");
    for (const Case& c : cases) {
        QByteArray frame = intact.left(intact.size() - c.cut);
        if (c.alteredAt >= 0)
            flip(frame, c.alteredAt);
        for (bool later : {false, true}) {
            // The third size ends the first piece 16 bytes before the end of the intact frame, in
            // the middle of the 32-byte trailer, so the trailer has to be put together from two
            // calls.
            for (qint64 chunk : {qint64(4096), qint64((1 << 20) + 3), qint64(intact.size() - kTrailerSize / 2),
                                 qint64(frame.size())}) {
                SCOPED_TRACE(::testing::Message() << c.name << (later ? ", checked later" : "") << ", pieces of "
                                                  << chunk);
                FrameReader reader(kKey);
                reader.SetCheckLargePayloadsLater(later);
                qint64 at = 0;
                FrameReader::Status status = FrameReader::Status::NeedMore;
                // Offers the frame until it runs out or the reader leaves NeedMore. For a cut
                // frame it ends because the bytes run out.
                auto feed = [&] {
                    while (at < frame.size() && status == FrameReader::Status::NeedMore) {
                        qint64 used = 0;
                        status = reader.Feed(frame.constData() + at, qMin(chunk, frame.size() - at), &used);
                        at += used;
                    }
                };
                feed();
                if (later && c.cut == 0) {
                    // Handed over once the trailer is in too, its check perhaps still running.
                    ASSERT_EQ(status, FrameReader::Status::FrameReady) << reader.ErrorText().toStdString();
                    EXPECT_EQ(at, frame.size());
                    PayloadCheck check;
                    const QByteArray payload = reader.TakeFrame(check);
                    EXPECT_EQ(payload.size(), large.size());
                    QString why;
                    const bool passed = check.Passed(&why);
                    // An altered trailer fails the check just as an altered payload does, although
                    // the payload bytes handed over are then the right ones.
                    EXPECT_EQ(passed, c.alteredAt < 0);
                    if (passed)
                        EXPECT_EQ(payload, large);
                    else
                        EXPECT_TRUE(why.contains(trailerError)) << why.toStdString();
                    continue;
                }
                // Reached with both settings of later: even a reader that puts the check off gives
                // no frame before the trailer is whole. BytesWanted names the gap exactly, 1 byte
                // or all 32.
                if (c.cut > 0) {
                    EXPECT_EQ(status, FrameReader::Status::NeedMore);
                    EXPECT_TRUE(reader.InsideFrame());
                    EXPECT_EQ(reader.BytesWanted(), c.cut);
                    continue;
                }
                // Without the later setting Feed reports the mismatch, and the frame does not
                // become ready.
                if (c.alteredAt >= 0) {
                    EXPECT_EQ(status, FrameReader::Status::Error);
                    EXPECT_TRUE(reader.ErrorText().contains(trailerError)) << reader.ErrorText().toStdString();
                    continue;
                }
                ASSERT_EQ(status, FrameReader::Status::FrameReady) << reader.ErrorText().toStdString();
                EXPECT_EQ(at, frame.size());
                EXPECT_EQ(reader.TakeFrame(), large);
            }
        }
    }

    // Headers that misuse the flag, signed with the key: refused before any payload byte.
    const QByteArray small = payloadOf(BlobContent(L"x", QByteArray("0123456789")));
    // Makes frames whose MAC is right, so that they get past authentication and are refused for
    // the misuse alone. The offsets taken from headerSize fit because the class name is the same.
    auto signedWith = [&](std::uint16_t flags, const QByteArray& body, bool digestInField) {
        FrameFields f = blobFields();
        f.flags = flags;
        QByteArray frame = FrameEncoder::Encode(kKey, f, body);
        if (digestInField) {
            const int digestAt = headerSize - kMacSize - kDigestSize;
            // The true digest of the body goes in, so the value itself is not at fault. What must
            // be refused is that the field is not zero while the trailer flag is set.
            frame.replace(digestAt, kDigestSize, QCryptographicHash::hash(body, QCryptographicHash::Sha256));
            // Signed again after the digest is in place, since the MAC covers that field. In the
            // other order the reader would stop at the MAC and not reach the rule under test.
            frame.replace(headerSize - kMacSize, kMacSize,
                          QMessageAuthenticationCode::hash(frame.left(headerSize - kMacSize), kKey,
                                                           QCryptographicHash::Sha256));
        }
        return frame;
    };
    struct Refused {
        const char* name;
        QByteArray bytes;
        const char* error;
    };
    const Refused refused[] = {
        {"with shared memory", signedWith(kFlagTrailer | kFlagSharedMemory, small, false), "shared-memory or key proof"},
        {"with a key proof", signedWith(kFlagTrailer | kFlagProof, small, false), "shared-memory or key proof"},
        {"with a digest", signedWith(kFlagTrailer, small, true), "digest field not zero"},
        {"without payload", signedWith(kFlagTrailer, QByteArray(), false), "without payload"},
    };
    for (const Refused& r : refused) {
        for (qint64 chunk : {qint64(1), qint64(7), qint64(r.bytes.size())}) {
            SCOPED_TRACE(::testing::Message() << r.name << ", pieces of " << chunk);
            const ReadResult result = readAll(r.bytes, chunk);
            EXPECT_EQ(result.status, FrameReader::Status::Error);
            EXPECT_TRUE(result.headers.empty());
            EXPECT_TRUE(result.error.contains(QLatin1String(r.error))) << result.error.toStdString();
            // The whole frame is offered in the last round, yet no more than the header may be
            // taken.
            EXPECT_LE(result.consumed, headerSize);
        }
    }
}

// The hash of a payload whose bytes stop coming (a peer that stalls) holds up no other: each
// is finished by the thread that waits for it if the helper is busy elsewhere.
// Frames after the key proof are sealed for their session, direction and number: each is valid
// once, in its place, on its own connection.
TEST(FrameReaderTest, ASealedFrameIsValidOnceInItsPlaceOnItsOwnConnection)
{
    const QByteArray session = QByteArray(32, '\x21');
    const QByteArray otherSession = QByteArray(32, '\x22');
    const QByteArray payload = payloadOf(BlobContent(L"once", QByteArray("abc")));
    // Fields and payload are the same for every seal, so two of these frames differ only in what
    // session, direction and number do to the MAC.
    auto frame = [&](const FrameSeal& seal) { return FrameEncoder::Encode(seal, blobFields(), payload); };
    const QByteArray first = frame(FrameSeal(session, kFromConnector, 0));
    const QByteArray second = frame(FrameSeal(session, kFromConnector, 1));
    struct Case {
        const char* name;
        QByteArray stream;
        // For a replay this is 1: the first copy is good and moves the reader on to number 1,
        // while the second copy is still sealed for 0.
        int accepted; // frames read before the refusal, or all of them
        bool refused;
    };
    // Each refused stream has one thing wrong: the number, the session, the direction, or a seal
    // made from the key instead of a session.
    const Case cases[] = {
        {"in order", first + second, 2, false},
        {"the same frame again", first + first, 1, true},
        {"a later frame first", second + first, 0, true},
        {"a frame of another connection", frame(FrameSeal(otherSession, kFromConnector, 0)), 0, true},
        {"a frame of the other direction sent back", frame(FrameSeal(session, kFromServer, 0)), 0, true},
        {"a frame sealed with the key alone", frame(FrameSeal(kKey)), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameReader reader(kKey);
        // From here on the reader expects frames of this session from the connecting side,
        // starting with number 0.
        reader.Bind(session, kFromConnector, 0);
        int accepted = 0;
        FrameReader::Status status = FrameReader::Status::NeedMore;
        // A ready frame does not end this loop, since several are expected. Only a refusal or the
        // end of the stream does.
        for (qint64 at = 0; at < c.stream.size() && status != FrameReader::Status::Error;) {
            qint64 used = 0;
            status = reader.Feed(c.stream.constData() + at, c.stream.size() - at, &used);
            at += used;
            if (status == FrameReader::Status::FrameReady) {
                EXPECT_EQ(reader.TakeFrame(), payload);
                ++accepted;
                // After the frame is taken the reader is ready for the next one, and its own
                // status replaces FrameReady.
                status = reader.GetStatus();
            }
        }
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(status == FrameReader::Status::Error, c.refused);
        // A reader bound to a session adds the possible replay to its message. The text is the
        // same for a wrong number, session, direction or key, since the MAC only tells that
        // something differs.
        if (c.refused)
            EXPECT_TRUE(reader.ErrorText().contains(QLatin1String("header authentication failed (a frame replayed")))
                << reader.ErrorText().toStdString();
    }
}

// Four hashes are left waiting for bytes before a fifth is started. If they held the helper for
// themselves, Finish on the fifth would not return.
TEST(PayloadHashTest, AHashWhoseBytesStopComingHoldsUpNoOther)
{
    const QByteArray bytes = corvid::test::PatternBytes(2 << 20, 9);
    std::vector<std::shared_ptr<PayloadHash>> stalled;
    for (int i = 0; i < 4; ++i) {
        stalled.push_back(PayloadHash::Start(bytes.constData(), bytes));
        // Filled gets a third of the 2097152 bytes, 699050, and no later call raises it, like a
        // peer that stops in the middle of a payload.
        stalled.back()->Filled(bytes.size() / 3);
    }
    const std::shared_ptr<PayloadHash> whole = PayloadHash::Start(bytes.constData());
    for (qint64 filled = 0; filled < bytes.size();) {
        // Filled takes the total so far, not the size of the last piece. Steps of 100003 need 21
        // calls, and qMin cuts the last one from 2100063 to 2097152.
        filled = qMin<qint64>(bytes.size(), filled + 100003);
        whole->Filled(filled);
    }
    // Asked for while the four others are still open, which is the point of the test. The result
    // must be the plain SHA-256 of the bytes.
    EXPECT_EQ(whole->Finish(bytes.size()), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    // Their missing bytes will not come, so these hashes are given up instead of finished.
    for (const auto& hash : stalled)
        hash->Cancel();
}

// The digest and MAC are plain SHA-256 and HMAC-SHA256 of the wire bytes, computed here by an
// independent implementation: a peer built before the change of crypto library reads every frame.
// Keys change from frame to frame, as they do when one thread speaks to runtimes of two users'
// tests; payloads straddle the hash's block boundaries.
TEST(FrameReaderTest, FramesCarryTheStandardDigestAndMacWhateverKeyCameBefore)
{
    // Keys of 32, 1 and 100 bytes. HMAC hashes a key longer than its 64-byte block first, so the
    // 100-byte key takes another way in. The first key returns at the end to catch state left over
    // from the one before.
    const QByteArray keys[] = {kKey, QByteArray(1, '\x07'), QByteArray(100, '\x33'), kKey};
    // SHA-256 works on 64-byte blocks and adds at least 9 bytes of padding. 55 bytes still fit in
    // one block (55 + 9 = 64), 56 need a second, and 63, 64 and 65 lie around the boundary itself.
    for (int size : {0, 1, 55, 56, 63, 64, 65, 100000}) {
        for (const QByteArray& key : keys) {
            SCOPED_TRACE(size);
            FrameFields f = blobFields();
            const QByteArray body(size, char('a' + size % 26));
            const QByteArray frame = FrameEncoder::Encode(key, f, body);
            // Four bytes stand between the class name and the digest, and the MAC follows the
            // digest directly.
            const int digestAt = kPrefixSize + int(f.className.size()) + 4;
            const int macAt = digestAt + kDigestSize;
            // A frame without payload carries zeros here, not the SHA-256 of an empty input, which
            // is not zero.
            const QByteArray digest = size == 0 ? QByteArray(kDigestSize, '\0')
                                                : QCryptographicHash::hash(body, QCryptographicHash::Sha256);
            EXPECT_EQ(frame.mid(digestAt, kDigestSize), digest);
            EXPECT_EQ(frame.mid(macAt, kMacSize),
                      QMessageAuthenticationCode::hash(frame.left(macAt), key, QCryptographicHash::Sha256));
            // Compares everything after the MAC, so a frame without the trailer flag must end with
            // its payload.
            EXPECT_EQ(frame.mid(macAt + kMacSize), body);
        }
    }
}

// The encoder answers with an empty array, which callers have to check for. The payload is empty
// as well, so the name is the one reason for the refusal.
TEST(FrameReaderTest, EncoderRefusesNamesThatCannotGoOnTheWire)
{
    // 256 characters are one more than the reader accepts. The other names hold characters outside
    // ASCII, a line break and a space.
    for (const std::wstring& name :
         {std::wstring(256, L'a'), std::wstring(L"qolt::名字"), std::wstring(L"a\nb"), std::wstring(L"a b")}) {
        FrameFields f;
        f.className = name;
        EXPECT_TRUE(FrameEncoder::Encode(kKey, f, QByteArray()).isEmpty());
    }
}

// Checks the step after authentication: the bytes are right as sent, but still have to decode to
// the class that the header names, with nothing missing and nothing left over.
TEST(ContentDecodeTest, PayloadMustMakeExactlyOneObjectOfTheAnnouncedClass)
{
    const QByteArray good = payloadOf(RpcServerInfo(4242));
    struct Case {
        const char* name;
        std::wstring className;
        QByteArray bytes;
        const char* error; // null: decodes
    };
    // The huge count keeps the start of a real blob and then announces 0x7fffffff, that is
    // 2147483647, with no bytes behind it. Decoding must end with an error, not with a blob of
    // that size.
    const std::vector<Case> cases = {
        {"exact", RpcServerInfo::ClassType().GetName(), good, nullptr},
        {"cut short", RpcServerInfo::ClassType().GetName(), good.left(1), "is not a valid \"qolt::RpcServerInfo\""},
        {"bytes left over", RpcServerInfo::ClassType().GetName(), good + "zz", "has 2 bytes left over"},
        {"unknown class", L"qolt::Nothing", good, "unknown content class \"qolt::Nothing\""},
        {"blob with a huge count", BlobContent::ClassType().GetName(),
         payloadOf(BlobContent(L"a", QByteArray("xy"))).left(10) + QByteArray::fromHex("7fffffff"),
         "is not a valid \"corvid::test::BlobContent\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnerPtr<NdbObject> content;
        QString error;
        const bool ok = MessageDispatcher::DecodeContent(c.className, c.bytes.constData(), c.bytes.size(), content, &error);
        if (!c.error) {
            ASSERT_TRUE(ok) << error.toStdString();
            // The decoder returns the base type, so the object is asked for the announced class
            // before its port is read.
            const auto* info = content->QueryObject(RpcServerInfo::ClassType());
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->GetPort(), 4242);
        } else {
            EXPECT_FALSE(ok);
            // On failure the caller's pointer stays null, so a half-decoded object cannot be taken
            // for a message.
            EXPECT_EQ(content, nullptr);
            EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
        }
    }
}

class ChannelSecretTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder is named after the running test, so a key made by one test is not found by
        // the next.
        m_dir = corvid::test::PrivateTempDir(
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }
    QString keyPath() const { return m_dir + QStringLiteral("/channel.key"); }
    QString m_dir;
};

TEST_F(ChannelSecretTest, FirstUseCreatesAPrivateKeyThatLaterUsesRead)
{
    QString error;
    const QByteArray key = ChannelSecret::LoadOrCreate(m_dir, &error);
    ASSERT_EQ(key.size(), ChannelSecret::kKeySize) << error.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(keyPath()).constData(), &st), 0);
    // The mask drops the file type and keeps the permission bits, which must give read and write
    // to the owner and nothing to anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The second call finds the file and must return the same bytes. A fresh key here would cut
    // off processes that had read the first one.
    EXPECT_EQ(ChannelSecret::LoadOrCreate(m_dir, &error), key);
    // No temporary file of the creation is left behind.
    EXPECT_EQ(QDir(m_dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("channel.key")});
}

// A key that cannot be written whole (a full disk; here a file-size limit in a child) leaves no
// key file, so that the next start makes a whole one instead of reading a short one.
TEST_F(ChannelSecretTest, AKeyThatCannotBeWrittenLeavesNoFile)
{
    // The last argument limits the file size to 16 bytes, half a key, so the write cannot be
    // completed. The limit sits in a child process because it would otherwise hold for the rest of
    // the tests as well.
    const corvid::test::ChildResult child = corvid::test::RunInChild(
        [&] {
            QString error;
            const QByteArray key = ChannelSecret::LoadOrCreate(m_dir, &error);
            // The child reports the key's size and the error as one text, which the parent
            // compares whole. A size of 0 means that no partial key was returned.
            return std::to_string(key.size()) + " " + error.toStdString();
        },
        ChannelSecret::kKeySize / 2);
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.text, "0 cannot write the channel key " + keyPath().toStdString() + ": File too large");
    EXPECT_EQ(QDir(m_dir).entryList(QDir::Files | QDir::Hidden), QStringList{});
    QString error;
    // The parent has no such limit. That it gets a full key in the same folder shows that the
    // failed attempt left nothing in the way.
    EXPECT_EQ(ChannelSecret::LoadOrCreate(m_dir, &error).size(), ChannelSecret::kKeySize) << error.toStdString();
}

TEST_F(ChannelSecretTest, RefusesAKeyFileThatIsNotSafe)
{
    struct Case {
        const char* name;
        std::function<void(const QByteArray& path)> prepare;
        const char* error;
    };
    // The mode given to open is narrowed by the umask, so fchmod sets it again. Otherwise the file
    // meant to be readable by others might come out private and the case would not test its rule.
    auto writeFile = [](const QByteArray& path, int size, mode_t mode) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, mode);
        const QByteArray bytes(size, 'k');
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(size)), size);
        ::fchmod(fd, mode);
        ::close(fd);
    };
    const std::vector<Case> cases = {
        {"readable by others", [&](const QByteArray& p) { writeFile(p, 32, 0644); }, "readable by other users"},
        {"damaged", [&](const QByteArray& p) { writeFile(p, 10, 0600); }, "is damaged (size 10, expected 32)"},
        {"a symbolic link",
         [&](const QByteArray& p) {
             // The link leads to a file of the right size and mode, so the link itself is the only
             // ground for refusing it.
             writeFile(p + ".target", 32, 0600);
             ASSERT_EQ(::symlink((p + ".target").constData(), p.constData()), 0);
         },
         "cannot open the channel key"},
        {"a folder", [&](const QByteArray& p) { ASSERT_EQ(::mkdir(p.constData(), 0700), 0); }, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a folder of its own, so the file left by one case does not stand in the
        // way of the next.
        const QString dir = corvid::test::TempDir(QStringLiteral("secret-") + QString::fromLatin1(c.name));
        const QByteArray path = QFile::encodeName(dir + QStringLiteral("/channel.key"));
        c.prepare(path);
        QString error;
        EXPECT_TRUE(ChannelSecret::LoadOrCreate(dir, &error).isEmpty());
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
        // Refused, not repaired: whatever was there is still there.
        EXPECT_TRUE(QFileInfo::exists(QFile::decodeName(path)) || QFileInfo(QFile::decodeName(path)).isSymLink());
    }
}

// Six peers and this process look for the key at about the same time. Whoever comes first, all
// seven must end with the same one.
TEST_F(ChannelSecretTest, ProcessesRacingToCreateTheKeyAgreeOnOne)
{
    std::vector<std::unique_ptr<corvid::test::Peer>> peers;
    for (int i = 0; i < 6; ++i) {
        peers.push_back(std::make_unique<corvid::test::Peer>(QStringList{QStringLiteral("key-digest")}));
        // Set before the start, so that the peers use the folder of this test and meet over one
        // key file.
        peers.back()->SetRuntimeDir(m_dir);
    }
    // All are started before any is waited for. Waiting for one after its start would let it
    // create the key alone.
    for (auto& p : peers)
        ASSERT_TRUE(p->Start(false));
    QString error;
    const QByteArray mine = ChannelSecret::LoadOrCreate(m_dir, &error);
    ASSERT_FALSE(mine.isEmpty()) << error.toStdString();
    // The peers print a digest of the key, which is enough to compare it without putting the key
    // itself into the output.
    const QString expected =
        QStringLiteral("DIGEST ") + QString::fromLatin1(QCryptographicHash::hash(mine, QCryptographicHash::Sha256).toHex());
    for (auto& p : peers) {
        // Output is read after the exit, when the line is complete.
        EXPECT_EQ(p->WaitForExit(), 0);
        EXPECT_EQ(p->Output().trimmed(), expected);
    }
}

// Follows one segment from creation to the receiver for each mix of write sizes. The sealed size,
// the size of the file and the bytes read must all match what was written.
TEST(SharedMemorySegmentTest, ReceiverReadsWhatTheSenderWroteAndTheNameIsGoneAtOnce)
{
    // Small writes (gathered), large ones (passed straight on) and a small tail that is still
    // gathered when the segment is sealed.
    const QByteArray big = corvid::test::PatternBytes(40 * 1024 * 1024 + 3, 11);
    const QByteArray medium = corvid::test::PatternBytes(300 * 1024, 12);
    struct Case {
        const char* name;
        std::vector<QByteArray> pieces;
    };
    // 5000 pieces of 1 to 97 bytes, 243834 bytes in all. Each has its own pattern seed, so that
    // pieces swapped or written twice show up in the comparison.
    std::vector<QByteArray> many;
    for (int i = 0; i < 5000; ++i)
        many.push_back(corvid::test::PatternBytes(1 + i % 97, quint32(i)));
    std::vector<QByteArray> mixed = many;
    // The large piece goes in after 100 small ones, and the medium one at position 2000 of the
    // list that already has the large one. Gathered small bytes thus have to be written out before
    // a large piece passes them.
    mixed.insert(mixed.begin() + 100, big);
    mixed.insert(mixed.begin() + 2000, medium);
    const std::vector<Case> cases = {
        {"one large write", {big}},
        {"many small writes", many},
        {"small, large and small again", mixed},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        // Created with the largest capacity although the contents are much smaller. Capacity is a
        // limit for the writer, and sealing sets the real size.
        auto segment = SharedMemorySegment::Create(kMaxSharedMemorySize, &error);
        ASSERT_NE(segment, nullptr) << error.toStdString();
        const QString name = segment->Name();
        EXPECT_TRUE(SharedMemorySegment::IsValidName(name));
        EXPECT_TRUE(name.startsWith(QLatin1Char('/') + SharedMemorySegment::FilePrefixOfProcess(::getpid())));
        QByteArray expected;
        for (const QByteArray& piece : c.pieces) {
            ASSERT_EQ(segment->Writer()->write(piece), piece.size());
            expected += piece;
        }
        // Sealing comes before the size is read and before the receiver opens the segment, because
        // small writes may still be gathered until then. The case without any write is sealed too,
        // at size 0.
        ASSERT_TRUE(segment->Seal(&error)) << error.toStdString();
        ASSERT_EQ(segment->Size(), std::uint64_t(expected.size()));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(QStringLiteral("/dev/shm") + name).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(qint64(st.st_size), expected.size());

        // The receiver gets the size apart from the name, as from a frame, and has it compared
        // with what the segment holds.
        auto received = SharedMemorySegment::OpenAndUnlink(name, std::uint64_t(expected.size()), &error);
        ASSERT_NE(received, nullptr) << error.toStdString();
        EXPECT_FALSE(QFile::exists(QStringLiteral("/dev/shm") + name));
        ASSERT_EQ(received->Size(), std::uint64_t(expected.size()));
        // Compares through a view of the mapping without copying it, so received has to live until
        // here. EXPECT_TRUE keeps a mismatch from printing 40 MiB.
        EXPECT_TRUE(QByteArray::fromRawData(received->Data(), expected.size()) == expected);
    }
}

// After a large send the next segment is built on pages made ready in the background: it must
// still hold exactly the new content (smaller or larger than those pages), be private, and be
// reachable by name only once it is sealed.
TEST(SharedMemorySegmentTest, SegmentOnPreparedPagesHoldsExactlyTheNewContent)
{
    // Pages are made ready after contents of a mebibyte or more.
    const std::vector<QByteArray> contents = {
        corvid::test::PatternBytes(3 * 1024 * 1024 + 5, 21),
        corvid::test::PatternBytes(10, 22),                 // far fewer bytes than the pages ready
        corvid::test::PatternBytes(2 * 1024 * 1024, 23),    // none ready after a small one
        corvid::test::PatternBytes(6 * 1024 * 1024 + 1, 24), // more bytes than the pages ready
    };
    for (std::size_t i = 0; i < contents.size(); ++i) {
        SCOPED_TRACE(i);
        const QByteArray& content = contents[i];
        // Waits for the second and the fourth content, which follow 3 MiB and 2 MiB. The third
        // follows 10 bytes, for which no pages are made ready, so waiting there would fail.
        if (i > 0 && contents[i - 1].size() >= 1024 * 1024)
            ASSERT_TRUE(SharedMemorySegment::WaitForPreparedSegment(30000));
        QString error;
        auto segment = SharedMemorySegment::Create(kMaxSharedMemorySize, &error);
        ASSERT_NE(segment, nullptr) << error.toStdString();
        ASSERT_EQ(segment->Writer()->write(content), content.size());
        // Everything is written but not sealed, and the name does not exist yet, so nobody can
        // open unfinished content.
        EXPECT_FALSE(QFile::exists(QStringLiteral("/dev/shm") + segment->Name()));
        ASSERT_TRUE(segment->Seal(&error)) << error.toStdString();
        // The name used from here on is read after sealing, the step that makes the segment
        // reachable by it.
        const QString name = segment->Name();
        EXPECT_TRUE(SharedMemorySegment::IsValidName(name));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(QStringLiteral("/dev/shm") + name).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_uid, ::getuid());
        // Pages ready beyond the content must be cut off: the second segment is 10 bytes long
        // although it may be built on pages for 3 MiB.
        EXPECT_EQ(qint64(st.st_size), content.size());
        auto received = SharedMemorySegment::OpenAndUnlink(name, std::uint64_t(content.size()), &error);
        ASSERT_NE(received, nullptr) << error.toStdString();
        EXPECT_TRUE(QByteArray::fromRawData(received->Data(), content.size()) == content);
    }
}

// A segment its sender keeps is written again for each new content: each time it must hold
// exactly that content (longer or shorter than the last, written piece by piece at any
// alignment, streamed past the caches when large), keep its name, and pass the receiver's
// checks against the size the new descriptor announces.
TEST(SharedMemorySegmentTest, AKeptSegmentWrittenAgainHoldsExactlyEachNewContent)
{
    const std::vector<QByteArray> contents = {
        corvid::test::PatternBytes(65 * 1024 * 1024 + 3, 31), // written with pwrite: no pages ready
        corvid::test::PatternBytes(65 * 1024 * 1024 + 3, 32), // into the mapping, streamed
        corvid::test::PatternBytes(1024 * 1024 + 7, 33),      // shorter: the object is cut
        corvid::test::PatternBytes(66 * 1024 * 1024 + 9, 34), // longer than the pages it has
        corvid::test::PatternBytes(66 * 1024 * 1024 + 9, 35),
    };
    QString error;
    auto segment = SharedMemorySegment::Create(kMaxSharedMemorySize, &error);
    ASSERT_NE(segment, nullptr) << error.toStdString();
    // Told before the first Seal, so that the segment stays writable for the contents that follow.
    segment->KeepAfterSeal();
    std::shared_ptr<SharedMemorySegment> received;
    QString name;
    for (std::size_t i = 0; i < contents.size(); ++i) {
        SCOPED_TRACE(i);
        const QByteArray& content = contents[i];
        // From the second content on, the same segment is set back to its start. The first one is
        // written into it as created.
        if (i > 0)
            ASSERT_TRUE(segment->Rewind(&error)) << error.toStdString();
        // An odd piece size, so the writes start at shifting alignments. The first content of
        // 68157443 bytes takes 682 writes, the last of 55400 bytes.
        constexpr int kPiece = 100003;
        for (int at = 0; at < content.size(); at += kPiece) {
            const int n = std::min(kPiece, content.size() - at);
            ASSERT_EQ(segment->Writer()->write(content.constData() + at, n), n);
        }
        ASSERT_TRUE(segment->Seal(&error)) << error.toStdString();
        if (i == 0) {
            name = segment->Name();
            // Opened by name only in the first round, since this also removes the name. Later
            // rounds reach the segment through this same object.
            received = SharedMemorySegment::OpenAndUnlink(name, std::uint64_t(content.size()), &error);
            ASSERT_NE(received, nullptr) << error.toStdString();
        } else {
            EXPECT_EQ(segment->Name(), name);
            // A size one byte too large must be refused first. The right size passes straight
            // after, so a refused check does not spoil the segment for the receiver.
            EXPECT_FALSE(received->Recheck(std::uint64_t(content.size()) + 1, &error));
            EXPECT_TRUE(error.contains(QStringLiteral("the frame announced"))) << error.toStdString();
            ASSERT_TRUE(received->Recheck(std::uint64_t(content.size()), &error)) << error.toStdString();
        }
        EXPECT_FALSE(QFile::exists(QStringLiteral("/dev/shm") + name));
        // Size and data are read after Recheck, which brings the receiver's view in line with the
        // new content when the segment has grown or been cut.
        ASSERT_EQ(received->Size(), std::uint64_t(content.size()));
        EXPECT_TRUE(QByteArray::fromRawData(received->Data(), content.size()) == content);
    }
}

// Pages asked for ahead of a send (the first view of an in-place edit) are waited for by the
// segment made while they are being made, and taken: none are left over to be ready later.
TEST(SharedMemorySegmentTest, ASegmentMadeWhilePagesAreBeingMadeReadyWaitsForThemAndTakesThem)
{
    const QByteArray content = corvid::test::PatternBytes(5 * 1024 * 1024 + 3, 41);
    SharedMemorySegment::PrepareForContentOf(std::uint64_t(content.size()));
    QString error;
    auto segment = SharedMemorySegment::Create(kMaxSharedMemorySize, &error);
    ASSERT_NE(segment, nullptr) << error.toStdString();
    // Read after Create, so false means that the pages were used up by the segment above. Had it
    // gone ahead without them, they would become ready within the two seconds.
    EXPECT_FALSE(SharedMemorySegment::WaitForPreparedSegment(2000));
    ASSERT_EQ(segment->Writer()->write(content), content.size());
    ASSERT_TRUE(segment->Seal(&error)) << error.toStdString();
    auto received = SharedMemorySegment::OpenAndUnlink(segment->Name(), std::uint64_t(content.size()), &error);
    ASSERT_NE(received, nullptr) << error.toStdString();
    EXPECT_TRUE(QByteArray::fromRawData(received->Data(), content.size()) == content);
}

// Heap made ready for a content on a thread is what that thread's next decode of about that
// size is made of: its arrays land on pages that exist (a handful of faults, against one per
// page of fresh heap).
TEST(SharedMemorySegmentTest, HeapMadeReadyForAContentTakesItsArraysWithoutFreshPages)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator keeps freed heap in its own way";
#endif
    constexpr std::size_t kBytes = 128u << 20; // more than one 64 MiB block of a thread heap
    constexpr std::size_t kArray = 800u << 10; // a large mesh's vertex array
    // Starts at -1, so that a decoder thread that did not get as far as measuring fails the check
    // below.
    long faults = -1;
    // Runs on a new thread, whose heap is not filled by earlier tests. RUSAGE_THREAD counts the
    // faults of the calling thread, so preparing, filling and measuring have to happen on the same
    // one.
    std::thread decoder([&] {
        SharedMemorySegment::PrepareMemoryForContentsOf(kBytes);
        rusage before {}, after {};
        ::getrusage(RUSAGE_THREAD, &before);
        std::vector<std::vector<float>> arrays;
        // Makes 163 arrays, the most that fit: 134217728 / 819200 is 163.84. They are kept in the
        // outer vector, so that each takes new memory instead of that of the one before.
        for (std::size_t made = 0; made + kArray <= kBytes; made += kArray) {
            arrays.emplace_back();
            // Memory for all 204800 floats is taken at once, and resize then writes them, which
            // touches each page. Without the writing no fault could show.
            arrays.back().reserve(kArray / sizeof(float));
            arrays.back().resize(kArray / sizeof(float), 1.0f);
        }
        ::getrusage(RUSAGE_THREAD, &after);
        faults = after.ru_minflt - before.ru_minflt;
    });
    decoder.join();
    EXPECT_GE(faults, 0);
    // The limit is 3276, a tenth of the 32768 pages of 4096 bytes in 128 MiB. Fresh heap would
    // cost about one fault per page, far above it.
    EXPECT_LT(faults, long(kBytes / 4096 / 10));
}

// A write that does not fit must show as a stream error, since the code that encodes contents
// writes through a QDataStream.
TEST(SharedMemorySegmentTest, WriterStopsAtTheCapacity)
{
    QString error;
    auto segment = SharedMemorySegment::Create(1 << 20, &error);
    ASSERT_NE(segment, nullptr);
    QDataStream out(segment->Writer());
    // Leaves two bytes free, fewer than the four of the quint32 that follows. The boundary thus
    // falls inside a value and not between two.
    out.writeRawData(QByteArray((1 << 20) - 2, 'a').constData(), (1 << 20) - 2);
    EXPECT_EQ(out.status(), QDataStream::Ok);
    out << quint32(7);
    EXPECT_EQ(out.status(), QDataStream::WriteFailed);
    // No receiver opens this segment, so the test removes the name itself.
    SharedMemorySegment::Unlink(segment->Name());
}

// A segment nobody picks up is unlinked by its sender once the pick-up time has passed, never
// before, whichever thread announced it (a thread without an event loop included).
TEST(SharedMemorySegmentTest, AnUnclaimedSegmentIsUnlinkedAfterItsDeadline)
{
    const int timeoutMs = 300;
    // The time limit is shared by the whole process, so the test puts 30000 ms back at its end for
    // those that follow.
    SharedMemoryHandoff::SetPickupTimeoutMs(timeoutMs);
    for (const bool onWorker : {false, true}) {
        SCOPED_TRACE(onWorker ? "announced on a worker thread" : "announced on the application's thread");
        QString error;
        auto segment = SharedMemorySegment::Create(1 << 16, &error);
        ASSERT_NE(segment, nullptr) << error.toStdString();
        QDataStream(segment->Writer()) << quint32(7);
        ASSERT_TRUE(segment->Seal(&error)) << error.toStdString();
        const QString file = QStringLiteral("/dev/shm") + segment->Name();
        // Started before the segment is announced, so the time measured is no shorter than the
        // sender's own wait. Started afterwards, it could fall just short of 300 ms.
        QElapsedTimer since;
        since.start();
        // The worker has ended before the 300 ms are over. The unlinking therefore cannot depend
        // on the announcing thread still being there.
        if (onWorker)
            std::thread([&] { SharedMemoryHandoff::Track(segment->Name()); }).join();
        else
            SharedMemoryHandoff::Track(segment->Name());
        // Allows ten seconds for a slow machine. The lower bound on the next line is the strict
        // one.
        EXPECT_TRUE(corvid::test::WaitFor([&] { return !QFile::exists(file); }, 10000));
        EXPECT_GE(since.elapsed(), timeoutMs);
        // Clears up in case the wait above ran out, and does nothing useful when the segment is
        // already gone.
        SharedMemorySegment::Unlink(segment->Name());
    }
    SharedMemoryHandoff::SetPickupTimeoutMs(30000);
}

// The name comes in with a frame and becomes part of a path, so its form is checked strictly: the
// prefix, a decimal number of up to ten digits and 32 lower-case hex digits, with nothing before
// or after.
TEST(SharedMemorySegmentTest, OnlyTheChannelsOwnNamesAreValid)
{
    const QString hex = QStringLiteral("0123456789abcdef0123456789abcdef");
    // 4294967295 is the largest 32-bit number and has ten digits. The name with a line break at
    // its end is there because a pattern ending in $ can match just before one.
    const struct {
        QString name;
        bool valid;
    } cases[] = {
        {QStringLiteral("/corvid-7-") + hex, true},
        {QStringLiteral("/corvid-4294967295-") + hex, true},
        {QStringLiteral("/corvid-42949672950-") + hex, false}, // an 11-digit pid
        {QStringLiteral("/corvid--") + hex, false},
        {QStringLiteral("/corvid-7-") + hex.toUpper(), false},
        {QStringLiteral("/corvid-7-") + hex.chopped(1), false},
        {QStringLiteral("/corvid-7-") + hex + QLatin1Char('0'), false},
        {QStringLiteral("/corvid-7-") + hex + QLatin1Char('\n'), false},
        {QStringLiteral("corvid-7-") + hex, false},
        {QStringLiteral("/corvid-7-") + hex + QStringLiteral("/x"), false},
        {QStringLiteral("/corvid-\u0667-") + hex, false}, // a digit, but not an ASCII one
        {QStringLiteral("/corvid-7-x") + hex.mid(1), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SharedMemorySegment::IsValidName(c.name), c.valid) << c.name.toStdString();
}

TEST(SharedMemorySegmentTest, ReceiverRefusesSegmentsItMustNotTrust)
{
    // Makes the object by hand, since Create gives private segments of the right size. O_EXCL
    // makes a leftover of the same name fail here instead of being reused.
    auto makeRaw = [](const QString& name, mode_t mode, int size) {
        const int fd = ::shm_open(QFile::encodeName(name).constData(), O_RDWR | O_CREAT | O_EXCL, mode);
        EXPECT_GE(fd, 0);
        ::fchmod(fd, mode);
        EXPECT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
    };
    // The cases add 32 hex digits to this, so their names pass the name check and the refusal has
    // to come from opening, from the mode or from the size.
    const QString base = QLatin1Char('/') + SharedMemorySegment::FilePrefixOfProcess(::getpid());
    struct Case {
        const char* name;
        QString segment;
        // Null where no segment is to exist: for names refused before opening and for the missing
        // one.
        std::function<void(const QString&)> prepare;
        std::uint64_t announced;
        const char* error;
    };
    // In the mode case the announced size is right, and in the size case the mode is, so each has
    // one reason to be refused. The last announces 11 bytes for an object of 10.
    const std::vector<Case> cases = {
        {"path outside the channel", QStringLiteral("/../../etc/passwd"), nullptr, 10, "not a channel shared-memory name"},
        {"foreign prefix", QStringLiteral("/other-1-0123456789abcdef0123456789abcdef"), nullptr, 10,
         "not a channel shared-memory name"},
        {"missing", base + QStringLiteral("00000000000000000000000000000000"), nullptr, 10, "cannot open"},
        {"open to others", base + QStringLiteral("11111111111111111111111111111111"),
         [&](const QString& n) { makeRaw(n, 0644, 10); }, 10, "not private to this user"},
        {"size differs from the frame", base + QStringLiteral("22222222222222222222222222222222"),
         [&](const QString& n) { makeRaw(n, 0600, 10); }, 11, "holds 10 bytes, the frame announced 11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.prepare)
            c.prepare(c.segment);
        QString error;
        // Nothing is returned on refusal, and the reason is found in error.
        EXPECT_EQ(SharedMemorySegment::OpenAndUnlink(c.segment, c.announced, &error), nullptr);
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
        // A segment that was opened is unlinked even when refused.
        if (c.prepare)
            EXPECT_FALSE(QFile::exists(QStringLiteral("/dev/shm") + c.segment));
    }
}
