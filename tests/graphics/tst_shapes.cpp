/*
 * Exercises a tree of graphics nodes: element shapes and groups that own meshes, nested groups and
 * references to other shapes. Small trees are built in memory, then cloned, transformed, edited or
 * searched, and the results are compared with values written out by hand or worked out one vertex
 * at a time in the test. A fixture supplies one shape whose ids, boxes and offsets the shape tests
 * count on, while the group, mesh and style tests build their own objects. The path tests join two
 * helpers: a tester picks the groups that hold references, and a processor swaps those references
 * for copies of the shapes they name. Many floating-point checks compare bits instead of using ==,
 * because the sign of a zero and NaN results are part of what is tested.
 */
#include "graphics/BoxMesh.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/IGraphicsElementShapeReference.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/IGraphicsNodeGroup.h"
#include "qolt/IGraphicsNodePathCollector.h"
#include "qolt/IGraphicsMaterialData.h"
#include "qolt/IGraphicsStyleData.h"

#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <vector>

using namespace qolt;

namespace {

// Builds a mesh of one triangle. The element type of the vector picks the SetVertices overload,
// and with it whether the mesh stores doubles or floats.
OwnerPtr<IGraphicsMesh> Triangle(const Vector3d& a, const Vector3d& b, const Vector3d& c, bool doublePrecision)
{
    auto mesh = IGraphicsMesh::Create();
    // The two vector types differ, so this has to be a branch and not one conditional expression.
    // The float casts below are required, as a braced list does not accept a narrowing conversion
    // from double.
    if (doublePrecision)
        mesh->SetVertices(std::vector<double>{a.X(), a.Y(), a.Z(), b.X(), b.Y(), b.Z(), c.X(), c.Y(), c.Z()});
    else
        mesh->SetVertices(std::vector<float>{float(a.X()), float(a.Y()), float(a.Z()), float(b.X()), float(b.Y()),
                                             float(b.Z()), float(c.X()), float(c.Y()), float(c.Z())});
    mesh->SetTriangleIndices({0, 1, 2});
    return mesh;
}

// Gives null when the node is null or of another type. Many tests use the result directly, so a
// tree of the wrong form stops the test with a crash and not with a failed expectation.
const IGraphicsMesh* AsMesh(const IGraphicsNode* node) { return dynamic_cast<const IGraphicsMesh*>(node); }
const IGraphicsGroupBase* AsGroup(const IGraphicsNode* node) { return dynamic_cast<const IGraphicsGroupBase*>(node); }

// shape 100 (style 7, stored box)
//   mesh (float, style 8, material 20)      (0,0,0) (1,0,0) (0,1,0)
//   group (material 21)
//     mesh (double, style 7)                (0,0,2) (2,0,2) (0,2,2)
//     reference -> 200, translate (10,0,0)
//   reference -> 300, identity
class ShapeTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so a test may change the shape freely. Each
    // child gets its ids before it is moved into its parent, because the local pointer gives up
    // the node at that point.
    void SetUp() override
    {
        shape = IGraphicsElementShape::Create(ElementId(100));
        shape->SetGraphicsStyleId(ElementId(7));
        auto top = Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, false);
        top->SetGraphicsStyleId(ElementId(8));
        top->SetGraphicsMaterialId(ElementId(20));
        shape->AddChild(std::move(top));
        auto group = IGraphicsNodeGroup::Create();
        group->SetGraphicsMaterialId(ElementId(21));
        auto inner = Triangle({0, 0, 2}, {2, 0, 2}, {0, 2, 2}, true);
        // The same style id as the shape itself, which gives the test of referenced ids a
        // duplicate to merge.
        inner->SetGraphicsStyleId(ElementId(7));
        group->AddChild(std::move(inner));
        // The offset of 10 along x shows up again in other tests: the origin lands on x 9 after a
        // move by -1, and vertex (1,0,0) of the resolved shape lands on x 11.
        group->AddChild(IGraphicsElementShapeReference::Create(ElementId(200), Matrix4d::MakeTranslate({10, 0, 0})));
        shape->AddChild(std::move(group));
        shape->AddChild(IGraphicsElementShapeReference::Create(ElementId(300), Matrix4d()));
        // The stored box reaches x 12 while the two meshes end at x 2. That gap lets the tests
        // tell a stored box from one computed from the children.
        shape->SetBox(Box3d({0, 0, 0}, {12, 2, 2}));
    }

    OwnerPtr<IGraphicsElementShape> shape;
};

} // namespace

TEST_F(ShapeTest, BoxesFollowTheGeometry)
{
    // A flat triangle gives a box with no height: both z bounds are 0, yet the box is not empty.
    EXPECT_EQ(shape->GetChild(0)->GetBox(), Box3d({0, 0, 0}, {1, 1, 0}));
    // The group also holds a reference with an offset of 10, but its box ends at x 2: a reference
    // adds nothing to the box of its parent.
    EXPECT_EQ(shape->GetChild(1)->GetBox(), Box3d({0, 0, 2}, {2, 2, 2}));
    EXPECT_TRUE(shape->GetChild(2)->GetBox().IsEmpty());
    EXPECT_EQ(shape->GetBox(), Box3d({0, 0, 0}, {12, 2, 2}));
    // Once the stored box is cleared, GetBox merges the children. Meshes spanning (0,0,0) to
    // (1,1,0) and (0,0,2) to (2,2,2) give (0,0,0) to (2,2,2).
    shape->ClearBox();
    EXPECT_EQ(shape->GetBox(), Box3d({0, 0, 0}, {2, 2, 2}));
}

TEST_F(ShapeTest, CloneIsDeep)
{
    OwnerPtr<IGraphicsElementShape> copy = shape->CloneShape();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetElementId(), ElementId(100));
    EXPECT_EQ(copy->GetBox(), shape->GetBox());
    ASSERT_EQ(copy->GetChildCount(), 3);
    // Compares addresses: the copy must own a child node of its own, not point at the one in the
    // original.
    EXPECT_NE(copy->GetChild(0), shape->GetChild(0));

    // Changing every level of the copy leaves the original as it was.
    auto* copyMesh = dynamic_cast<IGraphicsMesh*>(copy->GetChildFW(0));
    ASSERT_TRUE(copyMesh);
    // One vertex replaces three, so a vertex array shared with the original would show up below as
    // a count of 1.
    copyMesh->SetVertices(std::vector<float>{9, 9, 9});
    auto* copyGroup = dynamic_cast<IGraphicsGroupBase*>(copy->GetChildFW(1));
    // This edit is one level further down, inside the nested group. A clone that copied the direct
    // children but shared their children would fail the check on the original group.
    copyGroup->ReplaceChild(1, IGraphicsNodeGroup::Create());
    dynamic_cast<IGraphicsElementShapeReference*>(copy->GetChildFW(2))->SetReferencedElementId(ElementId(999));
    copy->SetGraphicsStyleId(ElementId(1));

    EXPECT_EQ(AsMesh(shape->GetChild(0))->GetVertexCount(), 3u);
    EXPECT_EQ(AsMesh(shape->GetChild(0))->GetVertex(1), Vector3d(1, 0, 0));
    EXPECT_EQ(AsGroup(shape->GetChild(1))->GetChild(1)->GetType(), GraphicsNodeType::ElementShapeReference);
    EXPECT_EQ(dynamic_cast<const IGraphicsElementShapeReference*>(shape->GetChild(2))->GetReferencedElementId(),
              ElementId(300));
    EXPECT_EQ(shape->GetGraphicsStyleId(), ElementId(7));
}

TEST_F(ShapeTest, TransformMovesVerticesBoxesAndReferences)
{
    const Matrix4d move = Matrix4d::MakeTranslate({-1, -1, 0});
    shape->Transform(move);

    const IGraphicsMesh* top = AsMesh(shape->GetChild(0));
    // Moving a float mesh must not turn it into a double one.
    EXPECT_EQ(top->GetVertexPrecision(), VertexPrecision::Float);
    EXPECT_EQ(top->GetVertex(0), Vector3d(-1, -1, 0));
    EXPECT_EQ(top->GetBox(), Box3d({-1, -1, 0}, {0, 0, 0}));
    const IGraphicsMesh* inner = AsMesh(AsGroup(shape->GetChild(1))->GetChild(0));
    EXPECT_EQ(inner->GetVertex(1), Vector3d(1, -1, 2));
    // The stored box moves along with the content: (0,0,0) to (12,2,2) shifted by (-1,-1,0). A box
    // computed again from the meshes would end at x 1, not 11.
    EXPECT_EQ(shape->GetBox(), Box3d({-1, -1, 0}, {11, 1, 2}));

    // The reference is placed by the new transform first, then its own.
    const auto* ref = dynamic_cast<const IGraphicsElementShapeReference*>(AsGroup(shape->GetChild(1))->GetChild(1));
    // Both transforms are translations, so their offsets add up: 10 - 1 = 9 in x and 0 - 1 = -1 in
    // y. The comparison allows for rounding.
    EXPECT_TRUE(ref->GetTransform().TransformPoint({0, 0, 0}).IsAlmostEqualTo({9, -1, 0}));
}

TEST_F(ShapeTest, ReferencedIdsAreSortedAndUnique)
{
    // The list mixes style, material and referenced shape ids from all levels of the tree. Style 7
    // is used twice but listed once, and the shape's own id 100 is not part of it.
    EXPECT_EQ(shape->GetReferencedElementIds(),
              (std::vector<ElementId>{ElementId(7), ElementId(8), ElementId(20), ElementId(21), ElementId(200),
                                      ElementId(300)}));
    // A new shape with no style, material or children refers to nothing, and its own id 1 does not
    // count.
    EXPECT_TRUE(IGraphicsElementShape::Create(ElementId(1))->GetReferencedElementIds().empty());
}

TEST_F(ShapeTest, ChildSlotsRefuseWhatCannotBeAChild)
{
    // Each row breaks one rule at a time. The node rows use the valid index 0 and the index rows
    // pass a valid group, so a refusal can have just one cause.
    struct Row { const char* name; int index; bool null; bool isShape; };
    const Row rows[] = {
        {"null node", 0, true, false},
        {"element shape", 0, false, true},
        {"index past the end", 3, false, false},
        {"negative index", -1, false, false},
    };
    for (const Row& row : rows) {
        OwnerPtr<IGraphicsNode> node;
        if (!row.null)
            node = row.isShape ? OwnerPtr<IGraphicsNode>(IGraphicsElementShape::Create(ElementId(5)))
                               : OwnerPtr<IGraphicsNode>(IGraphicsNodeGroup::Create());
        const IGraphicsNode* before = shape->GetChild(0);
        // ReplaceChild returns the node it took out, so a null result means that nothing was
        // replaced. The count and the address of child 0 confirm that the tree was left alone.
        EXPECT_FALSE(shape->ReplaceChild(row.index, std::move(node))) << row.name;
        EXPECT_EQ(shape->GetChildCount(), 3) << row.name;
        EXPECT_EQ(shape->GetChild(0), before) << row.name;
    }
    EXPECT_FALSE(shape->AddChild(nullptr));
    // An element shape is refused as a child here as well. Another shape enters the tree through a
    // reference node, as in the fixture.
    EXPECT_FALSE(shape->AddChild(IGraphicsElementShape::Create(ElementId(5))));
    EXPECT_EQ(shape->GetChildCount(), 3);
    // Reading past the end gives null, so 3 is the first bad index for three children.
    EXPECT_EQ(shape->GetChild(3), nullptr);

    // Removing hands the node over to the caller, who can still use it after it has left the tree.
    OwnerPtr<IGraphicsNode> removed = shape->RemoveChild(2);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->GetType(), GraphicsNodeType::ElementShapeReference);
    EXPECT_EQ(shape->GetChildCount(), 2);
}

// A group keeps its first child in place and the others in a vector: whatever the adds, removes
// and replaces, it holds exactly the children a plain list would, in the same order, and
// Transform and Clone reach every one of them.
TEST(GraphicsGroup, ChildrenAreKeptInOrderWhateverComesAndGoes)
{
    // The index of a step counts for Remove and Replace. Add appends and ignores it, which is why
    // those rows hold 0.
    enum Op { Add, Remove, Replace };
    struct Step { const char* name; Op op; int index; };
    const Step steps[] = {
        {"first child", Add, 0},          {"replace the only child", Replace, 0}, {"remove the only child", Remove, 0},
        {"child of an emptied group", Add, 0}, {"second child", Add, 0},      {"third child", Add, 0},
        {"remove the middle one", Remove, 1}, {"remove the first of two", Remove, 0}, {"again two", Add, 0},
        {"remove the last of two", Remove, 1}, {"replace after shrinking", Replace, 0}, {"two again", Add, 0},
        {"replace the second", Replace, 1},
    };
    auto group = IGraphicsNodeGroup::Create();
    // The plain list that the group is compared with. It holds bare pointers to nodes owned by the
    // group, so an entry has to go or change in the same step in which the group gives up that
    // node.
    std::vector<const IGraphicsNode*> expected;
    double x = 0;
    for (const Step& step : steps) {
        auto mesh = Triangle({x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}, false);
        // Grows in every step, also in a Remove, whose mesh goes unused. The x of a triangle
        // therefore tells which step made it: step n, counted from 0, starts at x = 10 * n.
        x += 10;
        // Taken before the move, since the owning pointer no longer holds the mesh afterwards.
        const IGraphicsNode* node = mesh.get();
        if (step.op == Add) {
            ASSERT_TRUE(group->AddChild(std::move(mesh))) << step.name;
            expected.push_back(node);
        } else if (step.op == Remove) {
            OwnerPtr<IGraphicsNode> removed = group->RemoveChild(step.index);
            EXPECT_EQ(removed.get(), expected[std::size_t(step.index)]) << step.name;
            expected.erase(expected.begin() + step.index);
        } else {
            OwnerPtr<IGraphicsNode> old = group->ReplaceChild(step.index, std::move(mesh));
            EXPECT_EQ(old.get(), expected[std::size_t(step.index)]) << step.name;
            expected[std::size_t(step.index)] = node;
        }
        ASSERT_EQ(group->GetChildCount(), int(expected.size())) << step.name;
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(group->GetChild(int(i)), expected[i]) << step.name << ", child " << i;
        // The slot just past the last child must read as null after each step, also when the group
        // has been emptied and index 0 is already past the end.
        EXPECT_EQ(group->GetChild(int(expected.size())), nullptr) << step.name;
    }

    // Two children are left, at x 100 and 120: both move, and a copy holds both, in order.
    ASSERT_EQ(expected.size(), 2u);
    group->Transform(Matrix4d::MakeTranslate({0, 0, 5}));
    // The second triangle starts at x 120 and is 1 wide, hence 121. A box ending at x 101 would
    // mean that the child after the first was missed.
    EXPECT_EQ(group->GetBox(), Box3d({100, 0, 5}, {121, 1, 5}));
    OwnerPtr<IGraphicsNode> copy = group->Clone();
    const IGraphicsGroupBase* copied = AsGroup(copy.get());
    ASSERT_EQ(copied->GetChildCount(), 2);
    EXPECT_EQ(AsMesh(copied->GetChild(0))->GetVertex(0), Vector3d(100, 0, 5));
    EXPECT_EQ(AsMesh(copied->GetChild(1))->GetVertex(0), Vector3d(120, 0, 5));
}

// The box the new families, the editor's stand-ins and the fixtures are made of: its corners,
// and every face turned outwards (a flipped one would be culled or shaded as the inside).
TEST(GraphicsMesh, ABoxMeshIsClosedAndFacesOutwards)
{
    // The extents 4, 0.5 and 3.5 all differ, and the box is not centred on the origin, so swapped
    // axes or a misplaced corner change the resulting box.
    const Vector3d lo(-1, 2, 0.5), hi(3, 2.5, 4);
    OwnerPtr<IGraphicsMesh> box = CreateBoxMesh(lo, hi);
    ASSERT_TRUE(box->IsValid());
    EXPECT_EQ(box->GetBox(), Box3d(lo, hi));
    ASSERT_EQ(box->GetVertexCount(), 8u);
    ASSERT_EQ(box->GetTriangleCount(), 12u);
    // The box is convex and its middle, (1, 2.25, 2.25), lies inside. A face normal therefore
    // points outwards exactly when it has a positive dot product with the vector from the middle
    // to a point of that face.
    const Vector3d middle = (lo + hi) * 0.5;
    const std::vector<std::uint32_t>& t = box->GetTriangleIndices();
    // Counts directed edges, so (a, b) and (b, a) are separate keys. Twelve triangles contribute
    // 36 edge uses in all.
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> edges;
    for (std::size_t i = 0; i < t.size(); i += 3) {
        const Vector3d a = box->GetVertex(t[i]), b = box->GetVertex(t[i + 1]), c = box->GetVertex(t[i + 2]);
        const Vector3d normal = (b - a).Cross(c - a);
        EXPECT_GT(normal.Dot(a - middle), 0.0) << "triangle " << i / 3 << " faces inwards";
        // The modulo closes the triangle: for k = 2 the edge runs from the third corner back to
        // the first.
        for (int k = 0; k < 3; ++k)
            ++edges[{t[i + k], t[i + (k + 1) % 3]}];
    }
    // Closed and consistently wound: each directed edge once, and its reverse once.
    for (const auto& [edge, count] : edges) {
        // A count of 2 would mean that two neighbours run along their common edge in the same
        // direction, so one of them is turned over. A missing reverse edge would mean a hole.
        EXPECT_EQ(count, 1);
        EXPECT_EQ(edges.count({edge.second, edge.first}), 1u);
    }
}

// Meshes with equal index arrays hold one array between them (a project's instances of one family
// would otherwise each hold a copy), but each still changes alone.
TEST(GraphicsMesh, EqualIndexArraysAreSharedYetEachMeshChangesAlone)
{
    // Four triangles over indices 0 to 7. A mesh needs eight vertices before these indices are
    // valid.
    const std::vector<std::uint32_t> cube = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6};
    auto a = Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, true);
    auto b = Triangle({5, 0, 0}, {6, 0, 0}, {5, 1, 0}, false);
    // 24 numbers make eight vertices. Their positions do not matter here; the number of them does,
    // as IsValid is checked on this mesh later.
    a->SetVertices(std::vector<double>(24, 1.0));
    b->SetVertices(std::vector<float>(24, 2.0f));
    a->SetTriangleIndices(cube);
    b->SetTriangleIndices(cube);
    OwnerPtr<IGraphicsNode> copyNode = a->Clone();
    auto* copy = dynamic_cast<IGraphicsMesh*>(copyNode.get());
    ASSERT_TRUE(copy);
    // Equal data pointers show that the storage is shared, which comparing the contents could not.
    // Mesh a stores doubles and b floats, so sharing does not depend on the vertex precision.
    EXPECT_EQ(b->GetTriangleIndices().data(), a->GetTriangleIndices().data());
    EXPECT_EQ(copy->GetTriangleIndices().data(), a->GetTriangleIndices().data());

    ASSERT_TRUE(copy->SetTriangleIndices({0, 1, 2}));
    // An empty index list is accepted and leaves a mesh with no triangles. Writing it into the
    // shared array would have emptied the indices of a too, which the next checks rule out.
    ASSERT_TRUE(b->SetTriangleIndices({}));
    EXPECT_EQ(a->GetTriangleIndices(), cube);
    EXPECT_EQ(a->GetTriangleCount(), 4u);
    EXPECT_TRUE(a->IsValid());
    EXPECT_EQ(copy->GetTriangleIndices(), (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_TRUE(b->GetTriangleIndices().empty());
    EXPECT_EQ(b->GetTriangleCount(), 0u);
    // A moved copy keeps the indices too.
    OwnerPtr<IGraphicsNode> moved = a->CloneTransformed(Matrix4d::MakeTranslate({1, 0, 0}));
    EXPECT_EQ(AsMesh(moved.get())->GetTriangleIndices(), cube);
}

TEST(GraphicsMesh, ArraysAreChecked)
{
    auto mesh = IGraphicsMesh::Create();
    // Two numbers do not make a whole vertex. Vertices need a multiple of three numbers, and
    // triangles a multiple of three indices.
    EXPECT_FALSE(mesh->SetVertices(std::vector<double>{1, 2}));
    EXPECT_FALSE(mesh->SetTriangleIndices({0, 1}));
    EXPECT_TRUE(mesh->SetVertices(std::vector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
    // The mesh stores one precision at a time: after doubles are set, the float array is empty.
    EXPECT_TRUE(mesh->GetFloatVertices().empty());
    EXPECT_TRUE(mesh->SetTriangleIndices({0, 1, 2}));
    EXPECT_TRUE(mesh->IsValid());
    // The setter checks the length of the list, not the range of its values. Index 3 is past the
    // last of three vertices, is accepted, and is reported by IsValid. Callers who need usable
    // indices have to ask IsValid after setting both arrays.
    EXPECT_TRUE(mesh->SetTriangleIndices({0, 1, 3}));
    EXPECT_FALSE(mesh->IsValid());
    EXPECT_EQ(mesh->GetTriangleCount(), 1u);
}

// The mesh box is what merging the vertices one by one gives, to the bit: a NaN coordinate is passed
// over, the first of equal zeros keeps its sign, an axis with no number leaves the box empty.
TEST(GraphicsMesh, BoxIsTheMergeOfItsVertices)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row { const char* name; std::vector<double> xyz; };
    const Row rows[] = {
        {"one vertex", {1, -2, 3}},
        {"spread", {0, 0, 0, 5, -1, 2, -3, 4, 1, 2, 2, -7}},
        {"negative zero first", {-0.0, 1, -0.0, 0.0, 2, 0.0}},
        {"positive zero first", {0.0, -0.0, 5, -0.0, 0.0, 5}},
        {"NaN coordinate passed over", {nan, 1, 1, 2, nan, 3, 4, 5, nan}},
        {"infinite coordinate", {inf, 0, 0, 1, -inf, 0}},
        {"an axis with no number", {1, nan, 2, 3, nan, 4}},
        {"no vertex", {}},
    };
    // Plain == would take -0.0 and 0.0 for equal and a NaN for unequal to itself. Comparing the
    // bytes tells the zeros apart.
    auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Box3d expected;
        // Written as i + 2 < size so that the row without vertices ends at once; size - 2 would
        // wrap around, as the size is unsigned. In the row with NaN coordinates, x merges to 2..4,
        // y to 1..5 and z to 1..3.
        for (std::size_t i = 0; i + 2 < row.xyz.size(); i += 3)
            expected.MergePoint(Vector3d(row.xyz[i], row.xyz[i + 1], row.xyz[i + 2]));
        std::vector<float> floats(row.xyz.begin(), row.xyz.end());
        // Merged from the values after conversion to float, because those are what a float mesh
        // stores and takes its box from.
        Box3d expectedFromFloats;
        for (std::size_t i = 0; i + 2 < floats.size(); i += 3)
            expectedFromFloats.MergePoint(Vector3d(floats[i], floats[i + 1], floats[i + 2]));

        for (const bool doublePrecision : {true, false}) {
            auto mesh = IGraphicsMesh::Create();
            ASSERT_TRUE(doublePrecision ? mesh->SetVertices(row.xyz) : mesh->SetVertices(floats));
            const Box3d& want = doublePrecision ? expected : expectedFromFloats;
            const Box3d got = mesh->GetBox();
            ASSERT_EQ(got.IsEmpty(), want.IsEmpty()) << (doublePrecision ? "double" : "float");
            // The corners of an empty box carry no meaning, so emptiness is all that is compared.
            if (want.IsEmpty())
                continue;
            for (int axis = 0; axis < 3; ++axis) {
                const auto at = [axis](const Vector3d& v) { return axis == 0 ? v.X() : axis == 1 ? v.Y() : v.Z(); };
                EXPECT_TRUE(same(at(got.GetMin()), at(want.GetMin())))
                    << (doublePrecision ? "double" : "float") << " min axis " << axis << ": " << at(got.GetMin())
                    << " vs " << at(want.GetMin());
                EXPECT_TRUE(same(at(got.GetMax()), at(want.GetMax())))
                    << (doublePrecision ? "double" : "float") << " max axis " << axis << ": " << at(got.GetMax())
                    << " vs " << at(want.GetMax());
            }
        }
    }
}

TEST(GraphicsData, StyleAndMaterialAreValuesWithCheckedRanges)
{
    auto style = IGraphicsStyleData::Create();
    style->SetColor({10, 20, 30, 40});
    EXPECT_TRUE(style->SetLineWidth(2.5));
    // A refused value must not be stored: the width is still 2.5 when it is read at the end of
    // this block.
    EXPECT_FALSE(style->SetLineWidth(-1));
    EXPECT_FALSE(style->SetTransparency(1.5));
    // Every ordered comparison with NaN is false, so a check written as "below the minimum or
    // above the maximum" would let it through. It has to be refused like 1.5.
    EXPECT_FALSE(style->SetTransparency(NAN));
    auto styleCopy = style->Clone();
    EXPECT_TRUE(styleCopy->IsEqual(*style));
    // Changing one field of the copy must make the two unequal while the source keeps its values,
    // so the clone shares no state with it.
    styleCopy->SetLineColor({1, 2, 3});
    EXPECT_FALSE(styleCopy->IsEqual(*style));
    EXPECT_EQ(style->GetLineWidth(), 2.5);

    auto material = IGraphicsMaterialData::Create();
    material->SetName(L"混凝土");
    material->SetTextureName(L"concrete_01");
    EXPECT_FALSE(material->SetShininess(2));
    auto materialCopy = material->Clone();
    EXPECT_TRUE(materialCopy->IsEqual(*material));
    materialCopy->SetName(L"钢");
    EXPECT_EQ(material->GetName(), L"混凝土");
}

namespace {

// Keeps a path when its last node is a group with at least one reference among its children.
class ReferenceHolderTester : public IGraphicsNodePathTester {
public:
    bool Test(const GraphicsNodePath& path) const override
    {
        // An empty path has no last node to look at, so it is turned away before GetLastNode is
        // called.
        if (!path.IsValid() || path.GetNodeCount() < 1)
            return false;
        const auto* group = dynamic_cast<const IGraphicsGroupBase*>(path.GetLastNode());
        if (!group)
            return false;
        for (int i = 0; i < group->GetChildCount(); ++i) {
            // Looks at direct children and goes no deeper. A group whose references all lie in
            // nested groups does not match; those nested groups match through paths of their own.
            if (group->GetChild(i)->GetType() == GraphicsNodeType::ElementShapeReference)
                return true;
        }
        return false;
    }
};

// Replaces each reference by a group of copies of the referenced shape's children, placed by
// the reference's transform.
class ReferenceResolver : public IGraphicsNodeProcessor {
public:
    explicit ReferenceResolver(const std::map<ElementId, const IGraphicsElementShape*>& shapes) : m_shapes(shapes) {}
    // Walks the direct children and replaces in place, so indexes and count hold during the loop.
    // References inside the copied children are not followed in this call.
    void Process(IGraphicsNode* node) override
    {
        processed.push_back(node);
        auto* group = dynamic_cast<IGraphicsGroupBase*>(node);
        for (int i = 0; group && i < group->GetChildCount(); ++i) {
            const auto* ref = dynamic_cast<const IGraphicsElementShapeReference*>(group->GetChild(i));
            // A null group also ends up here with no work done, as the loop condition tests it
            // first; the node has been recorded in processed all the same.
            if (!ref)
                continue;
            auto it = m_shapes.find(ref->GetReferencedElementId());
            // A reference to an id that is not in the map stays in the tree unchanged.
            if (it == m_shapes.end())
                continue;
            auto real = IGraphicsNodeGroup::Create();
            // The children are cloned because the same shape may be referenced from several
            // places, and each placement moves its own copies.
            for (int c = 0; c < it->second->GetChildCount(); ++c)
                real->AddChild(it->second->GetChild(c)->Clone());
            real->Transform(ref->GetTransform());
            // Has to come last: ReplaceChild hands back the old reference node, the result is
            // dropped here, and ref points to a freed node from then on.
            group->ReplaceChild(i, std::move(real));
        }
    }
    // The nodes in the order they were handed over, as bare pointers, so that a test can check the
    // order of the run.
    std::vector<IGraphicsNode*> processed;

private:
    // A copy of the map, since the caller may pass a temporary. The shapes themselves are not
    // owned and must outlive the resolver.
    std::map<ElementId, const IGraphicsElementShape*> m_shapes;
};

} // namespace

TEST_F(ShapeTest, CollectorFindsGroupsHoldingReferencesInPreOrder)
{
    // The first argument may be null. A null root, tried at the end of this test, yields no
    // collector.
    auto collector = IGraphicsNodePathCollector::Create(nullptr, shape.get());
    ASSERT_TRUE(collector);
    const std::vector<GraphicsNodePath> paths = collector->Collect(ReferenceHolderTester());
    ASSERT_EQ(paths.size(), 2u);
    // The root matches through its own reference to 300 and comes before its descendants. The
    // nested group matches through its reference to 200.
    EXPECT_EQ(paths[0].GetLastNode(), shape.get());
    EXPECT_EQ(paths[1].GetLastNode(), shape->GetChild(1));
    // The path counts both ends, root and group. Entry 1 has child index 1 because the group is
    // the second child of the root.
    EXPECT_EQ(paths[1].GetNodeCount(), 2);
    EXPECT_EQ(paths[1].GetChildIndex(1), 1);
    EXPECT_TRUE(paths[1].IsValid());

    // A path no longer matches the tree once its node was taken out.
    OwnerPtr<IGraphicsNode> taken = shape->RemoveChild(0);
    EXPECT_FALSE(paths[1].IsValid());
    EXPECT_FALSE(GraphicsNodePath().IsValid());
    EXPECT_FALSE(IGraphicsNodePathCollector::Create(nullptr, nullptr));
}

TEST_F(ShapeTest, RunResolvesReferencesAtEveryLevel)
{
    auto column = IGraphicsElementShape::Create(ElementId(200));
    column->AddChild(Triangle({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, false));
    auto beam = IGraphicsElementShape::Create(ElementId(300));
    beam->AddChild(Triangle({5, 5, 5}, {6, 5, 5}, {5, 6, 5}, true));
    // The map passed here is a temporary that ends with this statement. The bare pointers in it
    // stay usable because column and beam live until the end of the test.
    ReferenceResolver resolver({{ElementId(200), column.get()}, {ElementId(300), beam.get()}});

    auto collector = IGraphicsNodePathCollector::Create(nullptr, shape.get());
    EXPECT_EQ(collector->Run(ReferenceHolderTester(), resolver), 2);
    // The deeper group goes first: processing the root cannot free a node still to be processed.
    ASSERT_EQ(resolver.processed.size(), 2u);
    EXPECT_EQ(resolver.processed[0], shape->GetChild(1));
    EXPECT_EQ(resolver.processed[1], shape.get());

    // Both references were resolved, and the shapes put in their place contain meshes and no
    // further references, so a second search finds nothing.
    EXPECT_TRUE(collector->Collect(ReferenceHolderTester()).empty());
    const auto* resolvedColumn = AsGroup(AsGroup(shape->GetChild(1))->GetChild(1));
    ASSERT_TRUE(resolvedColumn);
    // The group that replaced the reference sits at the same index, 1. Its mesh had a vertex at
    // (1,0,0), which the offset of 10 moves to (11,0,0).
    EXPECT_EQ(AsMesh(resolvedColumn->GetChild(0))->GetVertex(1), Vector3d(11, 0, 0));
    const auto* resolvedBeam = AsGroup(shape->GetChild(2));
    ASSERT_TRUE(resolvedBeam);
    EXPECT_EQ(resolvedBeam->GetBox(), Box3d({5, 5, 5}, {6, 6, 5}));
    // The referenced shapes themselves are untouched.
    EXPECT_EQ(AsMesh(column->GetChild(0))->GetVertex(1), Vector3d(1, 0, 0));
}

TEST(GraphicsMesh, AMovedCopyIsTheCopyMoved)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Five vertices, one with an infinite y. A zero matrix entry times infinity is NaN, so even a
    // plain translation gives NaN in the other coordinates of that vertex.
    const std::vector<double> xyz = {0, 0, 0, 5, -1, 2, -3, 4.25, 1e7, 2, inf, -7, 0.1, 0.2, 0.3};
    const Matrix4d transforms[] = {Matrix4d::MakeTranslate({1000.5, -3, 0.25}),
                                   Matrix4d::MakeTranslate({1, 2, 3}) * Matrix4d::MakeRotateZ(0.7)};
    // The bytes are compared because NaN results occur here, and == would call two identical NaNs
    // different.
    auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (const bool doublePrecision : {true, false}) {
        for (const Matrix4d& m : transforms) {
            SCOPED_TRACE(doublePrecision ? "double" : "float");
            auto mesh = IGraphicsMesh::Create();
            ASSERT_TRUE(doublePrecision ? mesh->SetVertices(xyz) : mesh->SetVertices(std::vector<float>(xyz.begin(), xyz.end())));
            mesh->SetTriangleIndices({0, 1, 2, 2, 3, 4});
            mesh->SetGraphicsStyleId(ElementId(7));
            OwnerPtr<IGraphicsNode> moved = mesh->CloneTransformed(m);
            // The slower route to the same result: copy first, then move the copy in place.
            // CloneTransformed has to agree with it to the last bit.
            OwnerPtr<IGraphicsNode> reference = mesh->Clone();
            reference->Transform(m);
            auto* a = dynamic_cast<IGraphicsMesh*>(moved.get());
            auto* b = dynamic_cast<IGraphicsMesh*>(reference.get());
            ASSERT_NE(a, nullptr);
            ASSERT_EQ(a->GetVertexCount(), b->GetVertexCount());
            for (std::size_t i = 0; i < a->GetVertexCount(); ++i) {
                EXPECT_TRUE(same(a->GetVertex(i).X(), b->GetVertex(i).X())) << i;
                EXPECT_TRUE(same(a->GetVertex(i).Y(), b->GetVertex(i).Y())) << i;
                EXPECT_TRUE(same(a->GetVertex(i).Z(), b->GetVertex(i).Z())) << i;
            }
            EXPECT_EQ(a->GetTriangleIndices(), b->GetTriangleIndices());
            EXPECT_EQ(a->GetGraphicsStyleId(), ElementId(7));
            EXPECT_TRUE(a->GetBox() == b->GetBox());
            // The original is not touched.
            EXPECT_EQ(mesh->GetVertex(1), Vector3d(5, -1, 2));
        }
    }
}

// Moving works on whole arrays at once, with shortcuts for plain moves; whatever way the machine
// does it, every stored coordinate must be the row product ((a*x + b*y) + c*z) + d computed in
// double, and the box the comparisons of the stored values (a NaN never wins, the first of two
// equal zeros stays), for any length.
TEST(GraphicsMesh, MovedVerticesAreTheRowProductsOfEachVertex)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Values { const char* name; std::vector<double> values; };
    // The sets differ in what they allow. Infinities and NaN make 0 * x something other than zero,
    // 3.0e38 is close to the largest float, and -4.0e-39 is below the smallest normal float.
    const Values valueSets[] = {
        {"infinities, NaN and zeros of both signs",
         {-0.0, 0.0, 1.5, -2.25, 1e30, -1e-30, 3.0e38, inf, -inf, nan, 0.1, 7.0, -0.0}},
        {"plain numbers", {0.0, 1.5, -2.25, 1e30, -1e-30, 3.0e38, 0.1, 7.0, -4.0e-39, 1000.5}},
        {"plain numbers and one negative zero", {1.5, -2.25, 0.0, 0.1, 7.0, 3.0, 2.0, -1.0, 9.0, -0.0, 4.0}},
    };
    // Adding -0.0 leaves every number as it is, while adding 0.0 turns -0.0 into 0.0. The sign of
    // a zero offset therefore decides whether it may be skipped. The third matrix rotates as well
    // and needs the full product.
    const Matrix4d transforms[] = {Matrix4d::MakeTranslate({-0.0, -1000.5, 0.25}),
                                   Matrix4d::MakeTranslate({0.0, 3.0, -0.0}),
                                   Matrix4d::MakeTranslate({1, 2, 3}) * Matrix4d::MakeRotateZ(0.7)};
    auto bits = [](double a) {
        std::uint64_t b;
        std::memcpy(&b, &a, sizeof b);
        return b;
    };
    for (const Values& set : valueSets) {
        for (const bool doublePrecision : {true, false}) {
            // Every length from 1 to 40 covers arrays with and without a remainder, whatever group
            // size the code works in. The larger counts lie at, next to and well beyond 512.
            std::vector<std::size_t> counts;
            for (std::size_t vertices = 1; vertices <= 40; ++vertices)
                counts.push_back(vertices);
            // A copy is moved in blocks of several hundred vertices: one, some and a tail.
            for (std::size_t vertices : {511u, 512u, 513u, 1100u, 2600u})
                counts.push_back(vertices);
            for (const std::size_t vertices : counts) {
                for (std::size_t t = 0; t < std::size(transforms); ++t) {
                    for (const bool inPlace : {false, true}) {
                        SCOPED_TRACE(::testing::Message() << set.name << ", " << (doublePrecision ? "double, " : "float, ")
                                                          << vertices << " vertices, transform " << t
                                                          << (inPlace ? ", in place" : ", copy"));
                        const Matrix4d& m = transforms[t];
                        std::vector<double> xyz;
                        // Steps through the set by 5, from a start that depends on the vertex
                        // count, so values land on different axes and positions. With 13 values
                        // and one vertex the indexes are 1, 6 and 11, giving 0.0, 3.0e38 and 7.0.
                        for (std::size_t i = 0; i < vertices * 3; ++i)
                            xyz.push_back(set.values[(i * 5 + vertices) % set.values.size()]);
                        auto mesh = IGraphicsMesh::Create();
                        ASSERT_TRUE(doublePrecision ? mesh->SetVertices(xyz)
                                                    : mesh->SetVertices(std::vector<float>(xyz.begin(), xyz.end())));
                        OwnerPtr<IGraphicsNode> owner;
                        const IGraphicsMesh* moved = mesh.get();
                        if (inPlace) {
                            mesh->Transform(m);
                        } else {
                            owner = mesh->CloneTransformed(m);
                            moved = AsMesh(owner.get());
                        }
                        ASSERT_NE(moved, nullptr);
                        ASSERT_EQ(moved->GetVertexCount(), vertices);

                        // Sixteen numbers, row by row: row k starts at r[4 * k], and its fourth
                        // number is the offset.
                        const double* r = m.Data();
                        Box3d box;
                        int wrong = 0;
                        for (std::size_t i = 0; i < vertices; ++i) {
                            double in[3], out[3];
                            // For a float mesh the input is rounded to float first, the product is
                            // computed in double, and the result is rounded once more. Rounding in
                            // between would give other bits.
                            for (int k = 0; k < 3; ++k)
                                in[k] = doublePrecision ? xyz[3 * i + k] : double(float(xyz[3 * i + k]));
                            for (int k = 0; k < 3; ++k) {
                                // Addition runs from left to right. Floating-point sums depend on
                                // their order, so regrouping these terms would change the expected
                                // bits.
                                const double product =
                                    r[4 * k] * in[0] + r[4 * k + 1] * in[1] + r[4 * k + 2] * in[2] + r[4 * k + 3];
                                out[k] = doublePrecision ? product : double(float(product));
                            }
                            const Vector3d got = moved->GetVertex(i);
                            // Counts the vertices that are off and reports them once below, so
                            // that a fault in a long array does not print thousands of lines.
                            wrong += bits(got.X()) != bits(out[0]) || bits(got.Y()) != bits(out[1]) ||
                                bits(got.Z()) != bits(out[2]);
                            // Merged in vertex order, which matters: of two equal zeros the
                            // earlier one gives the sign.
                            box.MergePoint(Vector3d(out[0], out[1], out[2]));
                        }
                        EXPECT_EQ(wrong, 0) << "vertices not the row products";
                        const Box3d got = moved->GetBox();
                        ASSERT_EQ(got.IsEmpty(), box.IsEmpty());
                        if (!box.IsEmpty()) {
                            for (const auto& pair : {std::make_pair(got.GetMin(), box.GetMin()),
                                                     std::make_pair(got.GetMax(), box.GetMax())}) {
                                EXPECT_EQ(bits(pair.first.X()), bits(pair.second.X()));
                                EXPECT_EQ(bits(pair.first.Y()), bits(pair.second.Y()));
                                EXPECT_EQ(bits(pair.first.Z()), bits(pair.second.Z()));
                            }
                        }
                    }
                }
            }
        }
    }

    // Two vertices move to x = -0 and x = +0, all others to 1 (one, in some rows, to -5): the
    // smallest x is the zero met first, wherever the two lie (in one block of eight, in blocks
    // far apart, in different blocks of a copy), unless the -5 lies beyond both.
    struct Zeros {
        std::size_t vertices, negative, positive;
        int lowest; // the vertex moved to -5, or -1
    };
    // Take the row with -0 at 1800 and +0 at 7: the smallest x must be +0, as vertex 7 comes
    // first. In the last row the -5 sits on the very last vertex and must win over both zeros.
    const Zeros rows[] = {{16, 1, 8, -1},      {16, 8, 1, -1},        {2600, 3, 1500, -1}, {2600, 1800, 7, -1},
                          {2600, 2590, 2598, -1}, {2600, 520, 515, -1}, {2600, 3, 1500, 2599}};
    for (const Zeros& row : rows) {
        for (const bool doublePrecision : {true, false}) {
            SCOPED_TRACE(::testing::Message() << row.vertices << " vertices, -0 at " << row.negative << ", +0 at "
                                              << row.positive << ", -5 at " << row.lowest
                                              << (doublePrecision ? ", double" : ", float"));
            std::vector<double> xyz;
            for (std::size_t i = 0; i < row.vertices; ++i) {
                // The -1 in y and z keeps the sign of the zero: 0 * -1 is -0, and -0 + -0 stays
                // -0. With 1 instead, 0 * 1 is +0 and the sum would become +0.
                const std::vector<double> vertex = i == row.negative   ? std::vector<double>{-0.0, -1, -1}
                                                   : i == row.positive ? std::vector<double>{0.0, 1, 1}
                                                   : int(i) == row.lowest ? std::vector<double>{-5, 1, 1}
                                                                          : std::vector<double>{1, 1, 1};
                xyz.insert(xyz.end(), vertex.begin(), vertex.end());
            }
            auto mesh = IGraphicsMesh::Create();
            ASSERT_TRUE(doublePrecision ? mesh->SetVertices(xyz)
                                        : mesh->SetVertices(std::vector<float>(xyz.begin(), xyz.end())));
            // The x offset is -0.0 because adding +0 would turn the negative zero into a positive
            // one, leaving no difference to test.
            OwnerPtr<IGraphicsNode> moved = mesh->CloneTransformed(Matrix4d::MakeTranslate({-0.0, 0, 0}));
            EXPECT_EQ(bits(AsMesh(moved.get())->GetVertex(row.negative).X()), bits(-0.0));
            EXPECT_EQ(bits(AsMesh(moved.get())->GetVertex(row.positive).X()), bits(0.0));
            // Without a -5, the zero with the smaller index decides the sign of the expected
            // minimum.
            const double lowest = row.lowest >= 0 ? -5.0 : row.negative < row.positive ? -0.0 : 0.0;
            EXPECT_EQ(bits(moved->GetBox().GetMin().X()), bits(lowest));
            EXPECT_EQ(moved->GetBox().GetMax().X(), 1.0);
        }
    }
}
