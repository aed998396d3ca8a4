#include "core/CborValues.h"

#include "qolt/ElementId.h"
#include "qolt/FilePath.h"
#include "qolt/Guid.h"
#include "qolt/UniIdentity.h"

#include <gtest/gtest.h>

#include <limits>

using namespace qolt;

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
