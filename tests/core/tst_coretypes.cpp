#include "GeneratedText.h"

#include "core/CborScan.h"
#include "core/CborValues.h"
#include "core/Digest.h"

#include "qolt/DataStreamUtils.h"
#include "qolt/ElementId.h"
#include "qolt/FilePath.h"
#include "qolt/Guid.h"
#include "qolt/UniIdentity.h"

#include <gtest/gtest.h>

#include <QCborMap>
#include <QCborStreamWriter>
#include <QDataStream>

#include <limits>
#include <random>

using namespace qolt;

namespace {

// The bytes a string travels as, its UTF-8 being utf8: the length, then the bytes.
QByteArray Framed(const QByteArray& utf8, QDataStream::ByteOrder order)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(order);
    out << quint32(utf8.size());
    out.writeRawData(utf8.constData(), utf8.size());
    return bytes;
}

// The bytes DataStreamUtils writes for the text.
QByteArray Written(const std::wstring& text, QDataStream::ByteOrder order)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(order);
    DataStreamUtils::WriteString(out, text);
    return bytes;
}

// DataStreamUtils reads the framed bytes as QString reads the UTF-8, and takes all of them.
::testing::AssertionResult ReadsAsQStringDoes(const QByteArray& utf8)
{
    const QByteArray bytes = Framed(utf8, QDataStream::BigEndian);
    QDataStream in(bytes);
    std::wstring text = L"before";
    if (!DataStreamUtils::ReadString(in, text))
        return ::testing::AssertionFailure() << "not read: " << utf8.toHex().constData();
    if (text != QString::fromUtf8(utf8).toStdWString())
        return ::testing::AssertionFailure() << "read otherwise: " << utf8.toHex().constData();
    if (!in.atEnd())
        return ::testing::AssertionFailure() << "bytes left: " << utf8.toHex().constData();
    return ::testing::AssertionSuccess();
}

} // namespace

// Known answers (RFC 4231 for the MACs), with keys shorter than, as long as and longer than a
// block, and the keyed state switching between keys on one thread.
TEST(Digest, MacsAndDigestsMatchKnownAnswers)
{
    struct Case {
        QByteArray key, data;
        const char* mac;
    };
    const Case cases[] = {
        {QByteArray(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {QByteArray(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {QByteArray(), QByteArray(), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
        {QByteArray(64, 'k'), QByteArray(200, 'x'), "3c469482eb841790ea999241b8c6238f7a2df12b5bf79eb6d7ab592729ed9954"},
    };
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            EXPECT_EQ(digest::HmacSha256(c.key, c.data.constData(), c.data.size()).toHex(), QByteArray(c.mac))
                << c.data.constData();
            char into[digest::kSize];
            digest::HmacSha256Into(c.key, c.data.constData(), c.data.size(), into);
            EXPECT_EQ(QByteArray(into, digest::kSize).toHex(), QByteArray(c.mac));
        }
    }
    EXPECT_EQ(digest::Sha256(QByteArray("abc")).toHex(),
              QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(digest::Sha256(QByteArray()).toHex(),
              QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    // Fed in pieces, and again after a result: the same digest as in one go.
    QByteArray data(100000, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 31 + 7);
    digest::Sha256Stream stream;
    for (int round = 0; round < 2; ++round) {
        for (int at = 0; at < data.size(); at += 777)
            stream.Add(data.constData() + at, qMin(777, data.size() - at));
        EXPECT_EQ(stream.Result(), digest::Sha256(data));
    }
}

// Strings travel as a length and UTF-8. Whatever the text, the bytes written and the strings read
// back are exactly those of QString's conversions: plain text, text that needs replacing or
// cutting (surrogates, values past U+10FFFF, NUL, bytes that are not well-formed UTF-8, a byte
// order mark), short and long.
TEST(DataStreamUtils, StringsConvertAsQStringDoes)
{
    const std::wstring longMixed = std::wstring(300, L'a') + L"族库" + std::wstring(70, wchar_t(0x1f600));
    const std::wstring written[] = {
        L"", L"PlanViewType", L"/tmp/corvid/项目/办公楼", L"é ñ ß", std::wstring(1, wchar_t(0x7f)),
        std::wstring(1, wchar_t(0x80)), std::wstring(1, wchar_t(0x7ff)), std::wstring(1, wchar_t(0x800)),
        std::wstring(1, wchar_t(0xffff)), std::wstring(1, wchar_t(0xfffe)), std::wstring(1, wchar_t(0xfdd0)),
        std::wstring(1, wchar_t(0x10000)), std::wstring(1, wchar_t(0x10ffff)), std::wstring(L"a\0b", 3),
        std::wstring(L"x") + wchar_t(0xd800) + L"y", std::wstring(1, wchar_t(0xdfff)), std::wstring(1, wchar_t(0x110000)),
        std::wstring(1, wchar_t(-1)), std::wstring(1, wchar_t(0xfeff)) + L"bom", longMixed, std::wstring(64, L'z'),
        std::wstring(65, L'z'),
    };
    for (const QDataStream::ByteOrder order : {QDataStream::BigEndian, QDataStream::LittleEndian}) {
        for (const std::wstring& text : written) {
            EXPECT_EQ(Written(text, order).toHex(), Framed(QString::fromStdWString(text).toUtf8(), order).toHex())
                << QString::fromStdWString(text).toStdString();
        }
    }

    const QByteArray read[] = {
        "", "plain", "\xe9\xa1\xb9\xe7\x9b\xae", "\xf0\x9f\x98\x80", "\xc3\xa9", "\xef\xbf\xbf", "\xef\xbf\xbe",
        "\xef\xb7\x90", "\xf4\x8f\xbf\xbf",
        "\xc0\xaf", "\xc1\xbf", "\xe0\x80\xaf", "\xf0\x80\x80\xaf", // overlong
        "\xed\xa0\x80", "\xed\xbf\xbf", // surrogates
        "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xff", "\xfe", "\x80", "a\xbf" "b", // out of range, stray bytes
        "\xe9\xa1", "\xf0\x9f\x98", "\xc3", "ab\xe9", // cut short
        "\xef\xbb\xbf" "bom", "a\xef\xbb\xbf" "b", QByteArray("a\0b", 3), QByteArray("\0", 1),
        QByteArray(300, 'q'), QByteArray(299, 'q') + "\xe9\xa1\xb9", QByteArray(299, 'q') + "\xe9",
    };
    for (const QByteArray& utf8 : read)
        EXPECT_TRUE(ReadsAsQStringDoes(utf8));
}

// The same against QString over generated text: UTF-8 of every kind (well-formed, malformed,
// with byte-order marks) read, and wide strings of every kind (surrogates, values past U+10FFFF,
// NUL, byte-order marks) written, short enough for the inline buffer and longer.
TEST(DataStreamUtils, StringsConvertAsQStringDoesOverGeneratedText)
{
    std::mt19937 random(20);
    for (int round = 0; round < 20000; ++round) {
        ASSERT_TRUE(ReadsAsQStringDoes(corvid::test::GeneratedUtf8(random, int(random() % 110)))) << "round " << round;
    }
    for (int round = 0; round < 20000; ++round) {
        const std::wstring text = corvid::test::GeneratedWideText(random, int(random() % 90));
        const QDataStream::ByteOrder order = round % 2 ? QDataStream::BigEndian : QDataStream::LittleEndian;
        ASSERT_EQ(Written(text, order).toHex(), Framed(QString::fromStdWString(text).toUtf8(), order).toHex())
            << "round " << round;
    }
}

TEST(GuidUtils, TextFormsRoundTrip)
{
    Guid g;
    g.Data1 = 0x0123ABCD;
    g.Data2 = 0x4567;
    g.Data3 = 0x89EF;
    g.Data4 = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    struct Row { bool braces, hyphens; const wchar_t* text; };
    const Row rows[] = {
        {false, true, L"0123ABCD-4567-89EF-0123-456789ABCDEF"},
        {true, true, L"{0123ABCD-4567-89EF-0123-456789ABCDEF}"},
        {false, false, L"0123ABCD456789EF0123456789ABCDEF"},
        {true, false, L"{0123ABCD456789EF0123456789ABCDEF}"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(GuidUtils::ToString(g, r.braces, r.hyphens), r.text);
        Guid back;
        ASSERT_TRUE(GuidUtils::FromString(r.text, back)) << r.text;
        EXPECT_EQ(back, g);
    }
    Guid bad;
    EXPECT_FALSE(GuidUtils::FromString(L"0123ABCD-4567-89EF-0123-456789ABCDEZ", bad));
    EXPECT_FALSE(GuidUtils::FromString(L"", bad));
}

TEST(GuidUtils, NewGuidsDifferAndCarryVersion4)
{
    const Guid a = GuidUtils::NewGuid();
    const Guid b = GuidUtils::NewGuid();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.Data3 & 0xF000, 0x4000);
}

TEST(UniIdentity, EqualityIsByGuidOnly)
{
    const Guid g = GuidUtils::NewGuid();
    EXPECT_EQ(UniIdentity(g, L"柱帽"), UniIdentity(g, L"another name"));
    EXPECT_NE(UniIdentity(g, L"x"), UniIdentity(GuidUtils::NewGuid(), L"x"));
    EXPECT_FALSE(UniIdentity::InvalidUid().IsValid());
}

TEST(ElementId, InvalidIsMinusOne)
{
    EXPECT_EQ(ElementId::InvalidID.AsInt64(), -1);
    EXPECT_FALSE(ElementId().IsValid());
    EXPECT_FALSE(ElementId(-7).IsValid());
    EXPECT_TRUE(ElementId(0).IsValid());
}

TEST(FilePath, PartsAndCombine)
{
    const FilePath p(L"C:\\fam ilies\\柱.v2.cvfam");
    EXPECT_EQ(p.GetFileName(), L"柱.v2.cvfam");
    EXPECT_EQ(p.GetFileNameWithoutExtension(), L"柱.v2");
    EXPECT_EQ(p.GetExtension(), L".cvfam");
    EXPECT_EQ(FilePath(L"/a/b/.hidden").GetFileNameWithoutExtension(), L".hidden");
    EXPECT_EQ(FilePath::Combine(L"/opt/corvid/", L"AppComponentEditor.exe"), L"/opt/corvid/AppComponentEditor.exe");
    EXPECT_EQ(FilePath::Combine(L"/opt/corvid", L"/x"), L"/opt/corvid/x");
    EXPECT_EQ(FilePath::Combine(L"", L"x"), L"x");
}

// The CBOR number rule shared by the graphics codec and the model's files: an integer or a
// double, and finite.
TEST(CborValues, NumbersAreFiniteIntegersOrDoublesWhereverTheyAppear)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row { QCborValue value; bool ok; };
    const Row rows[] = {
        {QCborValue(1.5), true},       {QCborValue(qint64(-7)), true}, {QCborValue(nan), false},
        {QCborValue(inf), false},      {QCborValue(-inf), false},      {QCborValue(QStringLiteral("1")), false},
        {QCborValue(true), false},     {QCborValue(), false},
    };
    for (const Row& r : rows) {
        double d = 0;
        EXPECT_EQ(cbor::ReadNumber(r.value, d), r.ok) << r.value.toDiagnosticNotation().toStdString();
        // The same value inside a vector decides the vector.
        Vector3d v;
        EXPECT_EQ(cbor::ReadVector(QCborArray{1.0, r.value, 2.0}, v), r.ok);
    }
    Vector3d v;
    EXPECT_TRUE(cbor::ReadVector(cbor::FromVector(Vector3d(1, -2, 3.25)), v));
    EXPECT_EQ(v, Vector3d(1, -2, 3.25));
    EXPECT_FALSE(cbor::ReadVector(QCborArray{1.0, 2.0}, v));
    EXPECT_FALSE(cbor::ReadVector(QCborArray{1.0, 2.0, 3.0, 4.0}, v));
}

// Stepping over items must end exactly where Qt's decoder ends, for every form an item can take,
// and must refuse what is not well-formed or declares more than the stream has, before any of
// it is decoded.
TEST(CborScan, ItemsEndWhereTheDecoderEndsAndBadItemsAreRefused)
{
    auto scan = [](const QByteArray& bytes, qint64 limit, int depth, qint64& length) {
        return cbor::ScanItem(bytes.constData(), bytes.size(), limit, depth, length);
    };
    QByteArray indefinite;
    {
        QCborStreamWriter w(&indefinite);
        w.startMap(); // of unknown length, with a chunked text and an array of unknown length
        w.append(QLatin1String("k"));
        w.startArray();
        w.append(1.5f);
        w.append(qfloat16(2));
        w.append(QCborSimpleType(40));
        w.append(QCborTag(1));
        w.append(qint64(-70000));
        w.endArray();
        w.append(QLatin1String("t"));
        w.appendTextString("ab", 2); // replaced below by a chunked form
        w.endMap();
    }
    indefinite.chop(4); // "t"'s value "ab" and the map's break
    indefinite += QByteArray("\x7f\x61" "a" "\x61" "b" "\xff\xff", 7);
    ASSERT_EQ(QCborValue::fromCbor(indefinite).toMap().value(QStringLiteral("t")).toString(), QStringLiteral("ab"));

    QCborMap map;
    map.insert(QStringLiteral("名字"), QByteArray(300, 'x'));
    map.insert(QStringLiteral("数"), QCborArray{qint64(1) << 40, -1, 0.25, QCborValue(), QCborValue(nullptr), true});
    map.insert(QStringLiteral("空"), QCborMap());
    const QByteArray valid[] = {map.toCborValue().toCbor(), indefinite, QCborValue(-(qint64(1) << 62)).toCbor(),
                                QCborValue(QCborTag(55799), QCborArray{QCborArray{}}).toCbor(),
                                QCborValue(QString(70000, QChar(0x4e2d))).toCbor()};
    for (const QByteArray& bytes : valid) {
        SCOPED_TRACE(bytes.left(16).toHex().toStdString());
        qint64 length = -1;
        // Followed by more stream, the item ends where it does.
        const QByteArray more = bytes + QByteArray("\x01\x02", 2);
        EXPECT_EQ(scan(more, more.size(), cbor::kMaxNesting, length), cbor::Scan::Whole);
        EXPECT_EQ(length, bytes.size());
        // Cut anywhere: short of the buffer while the stream goes on, malformed where it ends.
        for (const int cut : {1, int(bytes.size() / 2), int(bytes.size() - 1)}) {
            EXPECT_EQ(scan(bytes.left(cut), bytes.size(), cbor::kMaxNesting, length), cbor::Scan::Short) << cut;
            EXPECT_EQ(scan(bytes.left(cut), cut, cbor::kMaxNesting, length), cbor::Scan::Malformed) << cut;
        }
    }

    QByteArray deep;
    for (int i = 0; i < 10; ++i)
        deep += char(0x81); // arrays of one, ten deep
    deep += char(0x00);
    qint64 length = -1;
    EXPECT_EQ(scan(deep, deep.size(), 10, length), cbor::Scan::Whole);
    EXPECT_EQ(length, 11);
    EXPECT_EQ(scan(deep, deep.size(), 9, length), cbor::Scan::Malformed);
    EXPECT_EQ(scan(QByteArray(20, char(0xc1)) + char(0x00), 21, 19, length), cbor::Scan::Malformed); // tags nest too

    struct Bad { const char* name; QByteArray bytes; };
    const Bad bad[] = {
        {"reserved head", QByteArray("\x1c", 1)},
        {"break outside a container", QByteArray("\xff", 1)},
        {"break in a definite array", QByteArray("\x82\x01\xff", 3)},
        {"map of unknown length broken after a key", QByteArray("\xbf\x01\xff", 3)},
        {"integer of unknown length", QByteArray("\x1f", 1)},
        {"tag of unknown length", QByteArray("\xdf\x00", 2)},
        {"simple value that fits the head", QByteArray("\xf8\x10", 2)},
        {"bytes chunk in a text", QByteArray("\x7f\x41" "a" "\xff", 4)},
        {"chunk of unknown length in a string", QByteArray("\x5f\x5f\xff\xff", 4)},
        {"text longer than the stream", QByteArray("\x7a\x40\x00\x00\x00" "abc", 8)},
        {"bytes of 2^64-1", QByteArray("\x5b\xff\xff\xff\xff\xff\xff\xff\xff", 9)},
        {"more items than bytes", QByteArray("\x9a\x00\x10\x00\x00\x01", 6)},
        {"more pairs than bytes", QByteArray("\xbb\x80\x00\x00\x00\x00\x00\x00\x00\x01", 10)},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        // However much stream there seems to be beyond the buffer, or none.
        EXPECT_EQ(scan(b.bytes, b.bytes.size(), cbor::kMaxNesting, length), cbor::Scan::Malformed);
        if (QByteArray(b.name).contains("longer") || QByteArray(b.name).contains("than"))
            continue; // these fit a long enough stream
        EXPECT_EQ(scan(b.bytes, b.bytes.size() + 100, cbor::kMaxNesting, length), cbor::Scan::Malformed);
    }
}

// Identities are written and read again right whatever was written or read before them: the same
// GUID under another name, another GUID under the same name, the null GUID, another spelling of a
// GUID, and more identities than a reader might keep at hand.
TEST(CborValues, IdentitiesRoundTripWhateverCameBefore)
{
    const Guid a = GuidUtils::NewGuid();
    std::vector<UniIdentity> uids = {UniIdentity(a, L"名"), UniIdentity(a, L"别名"), UniIdentity(GuidUtils::NewGuid(), L"名"),
                                     UniIdentity(Guid(), L"名"), UniIdentity(Guid(), L"")};
    // More than a thread keeps, so that the kept ones start over on the way.
    for (int i = 0; i < 300; ++i)
        uids.emplace_back(GuidUtils::NewGuid(), L"类别" + std::to_wstring(i));
    auto text = [](const Guid& g) { return QString::fromStdWString(GuidUtils::ToString(g, false, true)); };
    for (int pass = 0; pass < 3; ++pass) {
        for (const UniIdentity& uid : uids) {
            const QCborMap m = cbor::FromUniIdentity(uid).toMap();
            EXPECT_EQ(m.value(QStringLiteral("guid")).toString(), text(uid.GetGuid()));
            EXPECT_EQ(m.value(QStringLiteral("name")).toString(), QString::fromStdWString(uid.GetName()));
            UniIdentity back;
            ASSERT_TRUE(cbor::ReadUniIdentity(m, back));
            EXPECT_TRUE(back.GetGuid() == uid.GetGuid());
            EXPECT_EQ(back.GetName(), uid.GetName());
        }
    }
    // Other spellings read as their GUID and are written in the one form.
    const QString lower = text(a).toLower();
    for (const QString& guidText : {lower, QString(), QStringLiteral("{") + text(a) + QStringLiteral("}")}) {
        for (int twice = 0; twice < 2; ++twice) {
            UniIdentity read;
            ASSERT_TRUE(cbor::ReadUniIdentity(QCborMap{{QStringLiteral("guid"), guidText}, {QStringLiteral("name"), QStringLiteral("名")}}, read));
            EXPECT_TRUE(read.GetGuid() == (guidText.isEmpty() ? Guid() : a)) << guidText.toStdString();
            EXPECT_EQ(cbor::FromUniIdentity(read).toMap().value(QStringLiteral("guid")).toString(), text(read.GetGuid()));
        }
    }
    UniIdentity bad;
    EXPECT_FALSE(cbor::ReadUniIdentity(QCborMap{{QStringLiteral("guid"), QStringLiteral("not a guid")}}, bad));

    // An element's identities, read element after element, hold their names once: each read of
    // one identity shares the name of the first, even with many identities between two reads.
    std::vector<QCborMap> elementIdentities;
    for (int i = 0; i < 40; ++i)
        elementIdentities.push_back(cbor::FromUniIdentity(UniIdentity(GuidUtils::NewGuid(), L"参数" + std::to_wstring(i))).toMap());
    std::vector<UniIdentity> first(elementIdentities.size()), again(elementIdentities.size());
    for (std::size_t i = 0; i < elementIdentities.size(); ++i)
        ASSERT_TRUE(cbor::ReadUniIdentity(elementIdentities[i], first[i]));
    for (std::size_t i = 0; i < elementIdentities.size(); ++i) {
        ASSERT_TRUE(cbor::ReadUniIdentity(elementIdentities[i], again[i]));
        EXPECT_EQ(again[i].GetName(), first[i].GetName());
        EXPECT_EQ(again[i].GetName().data(), first[i].GetName().data()) << i;
    }
}
