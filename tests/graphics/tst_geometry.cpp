/*
 * Pins down the conventions of the matrix, box and plane types: which factor of a product acts
 * first, how an empty box behaves, and that a plane keeps a unit normal. The tests share only the
 * quarter-turn constant, so they can run in any order. Coordinates turned by a rotation are
 * compared with a tolerance, because the cosine of a computed 90 degrees is not exactly zero.
 */
#include "qolt/Box3d.h"
#include "qolt/IPlane.h"
#include "qolt/Matrix4d.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace qolt;

namespace {
const double kQuarter = std::acos(-1.0) / 2; // 90 degrees
}

TEST(Matrix4d, ComposesRightOperandFirst)
{
    const Matrix4d t = Matrix4d::MakeTranslate({10, 0, 0});
    const Matrix4d r = Matrix4d::MakeRotateZ(kQuarter);
    struct Row { const char* name; Matrix4d m; Vector3d in, out; };
    // With t * r the point (1, 0, 0) turns to (0, 1, 0) and then shifts to (10, 1, 0); with r * t
    // it shifts to (11, 0, 0) first and then turns to (0, 11, 0).
    const Row rows[] = {
        {"translate", t, {1, 2, 3}, {11, 2, 3}},
        {"rotate ccw", r, {1, 0, 5}, {0, 1, 5}},
        {"rotate then translate", t * r, {1, 0, 0}, {10, 1, 0}},
        {"translate then rotate", r * t, {1, 0, 0}, {0, 11, 0}},
    };
    for (const Row& row : rows)
        EXPECT_TRUE(row.m.TransformPoint(row.in).IsAlmostEqualTo(row.out)) << row.name;
}

TEST(Matrix4d, VectorsIgnoreTranslation)
{
    const Matrix4d m = Matrix4d::MakeTranslate({5, 6, 7}) * Matrix4d::MakeRotateZ(kQuarter);
    EXPECT_TRUE(m.TransformVector({1, 0, 0}).IsAlmostEqualTo({0, 1, 0}));
    // The rotation acts first, so it leaves the shift alone; with the factors swapped the
    // translation would be (-6, 5, 7).
    EXPECT_EQ(m.GetTranslation(), Vector3d(5, 6, 7));
}

TEST(Matrix4d, RigidInverseUndoesTheTransform)
{
    const Matrix4d m = Matrix4d::MakeTranslate({3, -4, 2}) * Matrix4d::MakeRotateZ(0.7);
    EXPECT_TRUE((m.InverseRigid() * m).IsIdentity(1e-12));
    EXPECT_TRUE((m * m.InverseRigid()).IsIdentity(1e-12));
    const Vector3d p(1.5, 2.5, -3);
    EXPECT_TRUE(m.InverseRigid().TransformPoint(m.TransformPoint(p)).IsAlmostEqualTo(p, 1e-12));
    EXPECT_TRUE(Matrix4d().IsIdentity());
    // Keeps the default tolerance tight: a shift of one millionth must still count as a change.
    EXPECT_FALSE(Matrix4d::MakeTranslate({1e-6, 0, 0}).IsIdentity());
}

TEST(Box3d, EmptyBoxRules)
{
    Box3d empty;
    EXPECT_TRUE(empty.IsEmpty());
    empty.Translate({1, 1, 1});
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(empty.Transformed(Matrix4d::MakeRotateZ(1)).IsEmpty());
    EXPECT_EQ(empty, Box3d());

    Box3d b({0, 0, 0}, {1, 1, 1});
    // Empty is neutral on either side of a merge, so bounds can be gathered starting from a
    // default box.
    b.Merge(empty);
    EXPECT_EQ(b, Box3d({0, 0, 0}, {1, 1, 1}));
    Box3d c;
    c.Merge(b);
    EXPECT_EQ(c, b);
    // Corners in any order make the same box.
    EXPECT_EQ(Box3d({2, 0, 5}, {0, 3, 1}), Box3d({0, 0, 1}, {2, 3, 5}));
}

TEST(Box3d, TranslateAndTransform)
{
    struct Row { const char* name; Box3d box; Matrix4d m; Box3d expected; };
    // The quarter turn maps (x, y) to (-y, x), so x from 0 to 2 and y from 0 to 1 become x from -1
    // to 0 and y from 0 to 2.
    const Row rows[] = {
        // Moving by minus an insertion point at (1, 1, 0).
        {"translate", Box3d({0, 0, 0}, {2, 2, 2}), Matrix4d::MakeTranslate({-1, -1, 0}), Box3d({-1, -1, 0}, {1, 1, 2})},
        {"quarter turn", Box3d({0, 0, 0}, {2, 1, 1}), Matrix4d::MakeRotateZ(kQuarter), Box3d({-1, 0, 0}, {0, 2, 1})},
        // An eighth turn of the unit square grows the box to the square's diagonal.
        {"eighth turn", Box3d({-1, -1, 0}, {1, 1, 1}), Matrix4d::MakeRotateZ(kQuarter / 2),
         Box3d({-std::sqrt(2.0), -std::sqrt(2.0), 0}, {std::sqrt(2.0), std::sqrt(2.0), 1})},
    };
    for (const Row& row : rows)
        EXPECT_TRUE(row.box.Transformed(row.m).IsAlmostEqualTo(row.expected, 1e-12)) << row.name;

    Box3d t({0, 0, 0}, {2, 2, 2});
    t.Translate({-1, -1, 0});
    EXPECT_EQ(t, Box3d({-1, -1, 0}, {1, 1, 2}));
}

TEST(Plane, CreateNormalisesAndRefusesNoNormal)
{
    auto p = IPlane::Create({0, 0, 1}, {0, 0, 5});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetNormal(), Vector3d(0, 0, 1));
    // The origin comes first and the normal second: height 3 minus origin height 1 gives 2, not
    // scaled by the normal's given length of 5.
    EXPECT_DOUBLE_EQ(p->SignedDistanceTo({3, 4, 3}), 2.0);
    EXPECT_FALSE(IPlane::Create({0, 0, 0}, {0, 0, 0}));
    EXPECT_FALSE(IPlane::Create({0, 0, 0}, {NAN, 0, 1}));
    // A refused normal must leave the plane as it was.
    EXPECT_FALSE(p->SetNormal({0, 0, 0}));
    EXPECT_EQ(p->GetNormal(), Vector3d(0, 0, 1));
}

TEST(Plane, CloneIsIndependentAndTransformMovesBoth)
{
    auto p = IPlane::Create({1, 0, 0}, {1, 0, 0});
    auto copy = p->Clone();
    // The origin turns to (0, 1, 0) and rises to (0, 1, 4), while the normal only turns.
    copy->Transform(Matrix4d::MakeTranslate({0, 0, 4}) * Matrix4d::MakeRotateZ(kQuarter));
    EXPECT_TRUE(copy->GetOrigin().IsAlmostEqualTo({0, 1, 4}));
    EXPECT_TRUE(copy->GetNormal().IsAlmostEqualTo({0, 1, 0}));
    EXPECT_EQ(p->GetOrigin(), Vector3d(1, 0, 0));
    EXPECT_EQ(p->GetNormal(), Vector3d(1, 0, 0));
    EXPECT_FALSE(p->IsEqual(*copy));
    EXPECT_TRUE(p->IsEqual(*p->Clone()));
}
