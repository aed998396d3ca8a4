// The CBOR form of the graphics codec, for project and family files.
#include "qolt/GraphicsCodec.h"

#include "GraphicsCodecChecks.h"
#include "core/CborValues.h"

#include "qolt/Box3d.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/IGraphicsElementShapeReference.h"
#include "qolt/IGraphicsMaterialData.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/IGraphicsNodeGroup.h"
#include "qolt/IGraphicsStyleData.h"
#include "qolt/IPlane.h"
#include "qolt/Matrix4d.h"

#include <QCborArray>
#include <QCborMap>

// The CBOR form of the graphics codec, for project and family files.
namespace qolt {

using namespace graphics_detail;

namespace {

// Turns graphics nodes, and the matrices, boxes, planes, styles and materials around them, into
// CBOR values and back. Writing recurses from NodeToCbor through CborChildren; reading recurses
// from NodeFromCborAt through CborReadChildren, which carries the depth so that nesting stays
// bounded. The keys below are shared by both directions, so a changed string makes existing data
// unreadable. Readers return null or false on bad input, and the node readers also pass a reason
// back through the optional error string, set where the fault is found.
const QString kType = QStringLiteral("type");
const QString kStyle = QStringLiteral("style");
const QString kMaterial = QStringLiteral("material");
const QString kChildren = QStringLiteral("children");
const QString kElement = QStringLiteral("element");
const QString kBox = QStringLiteral("box");
const QString kPrecision = QStringLiteral("precision");
const QString kVertices = QStringLiteral("vertices");
const QString kIndices = QStringLiteral("indices");
const QString kTransform = QStringLiteral("transform");

// Leaves c as it was on failure. The range is tested before the cast because narrowing would wrap:
// 0x100000001 would otherwise pass as 1.
bool CborColor(const QCborValue& v, Color& c)
{
    if (!v.isInteger() || v.toInteger() < 0 || v.toInteger() > 0xFFFFFFFFLL)
        return false;
    c = Color::FromRgba(std::uint32_t(v.toInteger()));
    return true;
}

// Null children are skipped, so the array can be shorter than GetChildCount. A group without
// children gives an empty array, not a missing key.
QCborValue CborChildren(const IGraphicsGroupBase& group)
{
    QCborArray children;
    for (int i = 0; i < group.GetChildCount(); ++i) {
        if (const IGraphicsNode* child = group.GetChild(i))
            children.append(GraphicsCodec::NodeToCbor(*child));
    }
    return children;
}

// Declared ahead because it and CborReadChildren call each other.
OwnerPtr<IGraphicsNode> NodeFromCborAt(const QCborValue& value, int depth, std::wstring* error);

// Takes the depth of the group itself and reads the children one level deeper. A missing key
// arrives as an undefined value and means no children; any other value that is not an array fails.
// The first bad child stops the reading.
bool CborReadChildren(const QCborValue& value, IGraphicsGroupBase& group, int depth, std::wstring* error)
{
    if (value.isUndefined())
        return true;
    if (!value.isArray())
        return Fail<bool>(error, L"graphics children are not an array");
    const QCborArray children = value.toArray();
    // The root has depth 0, so a group at depth MaxDepth is accepted only while it is empty. This
    // test bounds the recursion, and with it the stack that nested input can use.
    if (!children.isEmpty() && depth + 1 > GraphicsCodec::MaxDepth)
        return Fail<bool>(error, L"graphics tree is nested too deeply");
    group.ReserveChildren(int(children.size()));
    for (const QCborValue& c : children) {
        OwnerPtr<IGraphicsNode> child = NodeFromCborAt(c, depth + 1, error);
        // The nested call has already stored its reason; calling Fail here would replace it with a
        // vaguer one.
        if (!child)
            return false;
        if (!group.AddChild(std::move(child)))
            return Fail<bool>(error, L"an element shape cannot be a child node");
    }
    return true;
}

// Reads the type and the two ids that nodes of all types share, builds the node by its type, and
// sets the ids at the end. On failure the result is null and whatever was built so far is freed by
// its owner pointers, so no partial tree gets out.
OwnerPtr<IGraphicsNode> NodeFromCborAt(const QCborValue& value, int depth, std::wstring* error)
{
    using R = OwnerPtr<IGraphicsNode>;
    if (!value.isMap())
        return Fail<R>(error, L"graphics node is not a map");
    const QCborMap m = value.toMap();
    const QCborValue type = m.value(kType);
    ElementId style, material;
    if (!type.isInteger())
        return Fail<R>(error, L"graphics node has no type");
    if (!cbor::ReadOptionalElementId(m.value(kStyle), style) || !cbor::ReadOptionalElementId(m.value(kMaterial), material))
        return Fail<R>(error, L"bad graphics style or material id");

    OwnerPtr<IGraphicsNode> node;
    // Compared in 64 bits, without narrowing to the enum first: a number 2^32 above a known type
    // is reported as unknown instead of wrapping onto it.
    const qint64 t = type.toInteger();
    if (t == qint64(GraphicsNodeType::Group)) {
        auto group = IGraphicsNodeGroup::Create();
        if (!CborReadChildren(m.value(kChildren), *group, depth, error))
            return nullptr;
        node = std::move(group);
    } else if (t == qint64(GraphicsNodeType::ElementShape)) {
        ElementId elementId;
        if (!cbor::ReadOptionalElementId(m.value(kElement), elementId))
            return Fail<R>(error, L"bad element shape element id");
        auto shape = IGraphicsElementShape::Create(elementId);
        const QCborValue boxValue = m.value(kBox);
        // A missing box and a null box differ: without the key the shape gets no SetBox call,
        // while null becomes an empty box that is set.
        if (!boxValue.isUndefined()) {
            Box3d box;
            if (!GraphicsCodec::BoxFromCbor(boxValue, box))
                return Fail<R>(error, L"bad element shape box");
            shape->SetBox(box);
        }
        if (!CborReadChildren(m.value(kChildren), *shape, depth, error))
            return nullptr;
        node = std::move(shape);
    } else if (t == qint64(GraphicsNodeType::Mesh)) {
        const QCborValue precision = m.value(kPrecision);
        const QCborValue vertices = m.value(kVertices);
        const QCborValue indices = m.value(kIndices);
        // This test also catches missing keys, since an undefined value is not a byte array.
        if (!vertices.isByteArray() || !indices.isByteArray())
            return Fail<R>(error, L"mesh arrays are missing");
        const QByteArray vb = vertices.toByteArray();
        const QByteArray ib = indices.toByteArray();
        auto mesh = IGraphicsMesh::Create();
        bool ok = false;
        // A precision that is missing or not an integer reads as -1. The precision decides how the
        // vertex bytes are cut up: 96 bytes are 24 floats (8 vertices) or 12 doubles (4 vertices).
        if (precision.toInteger(-1) == qint64(VertexPrecision::Float)) {
            std::vector<float> v;
            // The byte count must be a whole number of values: 10 bytes fail for float because 10
            // % 4 is 2. The && keeps SetVertices from being called with an array that was not
            // read.
            ok = FromLittleEndianBytes(vb.constData(), std::size_t(vb.size()), v) && mesh->SetVertices(std::move(v));
        } else if (precision.toInteger(-1) == qint64(VertexPrecision::Double)) {
            std::vector<double> v;
            ok = FromLittleEndianBytes(vb.constData(), std::size_t(vb.size()), v) && mesh->SetVertices(std::move(v));
        } else {
            return Fail<R>(error, L"unknown mesh vertex precision");
        }
        if (!ok)
            return Fail<R>(error, L"bad mesh vertex array");
        std::vector<std::uint32_t> idx;
        if (!FromLittleEndianBytes(ib.constData(), std::size_t(ib.size()), idx) || !mesh->SetTriangleIndices(std::move(idx)))
            return Fail<R>(error, L"bad mesh index array");
        // Runs once both arrays are in place, because it tests the indices against the vertices as
        // well as the coordinates for NaN and infinity. It stores its own reason.
        if (!CheckMesh(*mesh, error))
            return nullptr;
        node = std::move(mesh);
    } else if (t == qint64(GraphicsNodeType::ElementShapeReference)) {
        ElementId referenced;
        Matrix4d transform;
        if (!cbor::ReadOptionalElementId(m.value(kElement), referenced) || !GraphicsCodec::MatrixFromCbor(m.value(kTransform), transform))
            return Fail<R>(error, L"bad element shape reference");
        node = IGraphicsElementShapeReference::Create(referenced, transform);
    } else {
        return Fail<R>(error, L"unknown graphics node type " + std::to_wstring(t));
    }
    // Set through the base pointer after the branches, so that one pair of calls serves all node
    // types. Ids missing from the map leave style and material as they were declared above.
    node->SetGraphicsStyleId(style);
    node->SetGraphicsMaterialId(material);
    return node;
}

} // namespace

// Writes the type and ids, then the keys that NodeFromCborAt looks up for that type. Children go
// through CborChildren, which calls back here, so the whole tree below the node ends up in the
// value.
QCborValue GraphicsCodec::NodeToCbor(const IGraphicsNode& node)
{
    QCborMap m;
    m.insert(kType, qint64(node.GetType()));
    // An invalid id is left out instead of written; the reader treats both ids as optional.
    if (node.GetGraphicsStyleId().IsValid())
        m.insert(kStyle, qint64(node.GetGraphicsStyleId().AsInt64()));
    if (node.GetGraphicsMaterialId().IsValid())
        m.insert(kMaterial, qint64(node.GetGraphicsMaterialId().AsInt64()));
    switch (node.GetType()) {
    case GraphicsNodeType::Group:
        // GetType selects the cast. Being a cast to a reference, it throws std::bad_cast if the
        // object's class does not match the type it reports.
        m.insert(kChildren, CborChildren(dynamic_cast<const IGraphicsGroupBase&>(node)));
        break;
    case GraphicsNodeType::ElementShape: {
        const auto& shape = dynamic_cast<const IGraphicsElementShape&>(node);
        m.insert(kElement, qint64(shape.GetElementId().AsInt64()));
        // Written only when a box is stored, so that reading does not turn a shape without one
        // into a shape with a fixed box.
        if (shape.HasStoredBox())
            m.insert(kBox, BoxToCbor(shape.GetBox()));
        m.insert(kChildren, CborChildren(shape));
        break;
    }
    case GraphicsNodeType::Mesh: {
        const auto& mesh = dynamic_cast<const IGraphicsMesh&>(node);
        m.insert(kPrecision, qint64(mesh.GetVertexPrecision()));
        // The array must be the one the precision names, since the reader takes the width of the
        // values from that key alone.
        m.insert(kVertices, mesh.GetVertexPrecision() == VertexPrecision::Float
                                ? ToLittleEndianBytes(mesh.GetFloatVertices())
                                : ToLittleEndianBytes(mesh.GetDoubleVertices()));
        m.insert(kIndices, ToLittleEndianBytes(mesh.GetTriangleIndices()));
        break;
    }
    case GraphicsNodeType::ElementShapeReference: {
        const auto& ref = dynamic_cast<const IGraphicsElementShapeReference&>(node);
        m.insert(kElement, qint64(ref.GetReferencedElementId().AsInt64()));
        m.insert(kTransform, MatrixToCbor(ref.GetTransform()));
        break;
    }
    }
    return m;
}

// The root starts at depth 0, from which MaxDepth is counted.
OwnerPtr<IGraphicsNode> GraphicsCodec::NodeFromCbor(const QCborValue& value, std::wstring* error)
{
    return NodeFromCborAt(value, 0, error);
}

QCborValue GraphicsCodec::ElementShapeToCbor(const IGraphicsElementShape& shape)
{
    return NodeToCbor(shape);
}

// Accepts a node only if its root is an element shape; a well-formed group or mesh is refused with
// a reason of its own.
OwnerPtr<IGraphicsElementShape> GraphicsCodec::ElementShapeFromCbor(const QCborValue& value, std::wstring* error)
{
    OwnerPtr<IGraphicsNode> node = NodeFromCbor(value, error);
    if (!node)
        return nullptr;
    if (node->GetType() != GraphicsNodeType::ElementShape)
        return Fail<OwnerPtr<IGraphicsElementShape>>(error, L"graphics node is not an element shape");
    // The type test above is what makes the static_cast valid. release() hands the node over to
    // the new pointer, so it keeps exactly one owner.
    return OwnerPtr<IGraphicsElementShape>(static_cast<IGraphicsElementShape*>(node.release()));
}

// The 16 numbers go out in the order in which Data() holds them.
QCborValue GraphicsCodec::MatrixToCbor(const Matrix4d& matrix)
{
    return cbor::NumberArray(matrix.Data(), 16);
}

// Reads into a local array first, so matrix keeps its value when the input is refused.
bool GraphicsCodec::MatrixFromCbor(const QCborValue& value, Matrix4d& matrix)
{
    double v[16];
    if (!cbor::ReadNumbers(value, v, 16))
        return false;
    matrix = Matrix4d(v);
    return true;
}

QCborValue GraphicsCodec::BoxToCbor(const Box3d& box)
{
    // An empty box has no finite corners to store, and UsableBoxCorners would refuse its
    // infinities, so it is written as null.
    if (box.IsEmpty())
        return QCborValue(QCborValue::Null);
    // Least corner first, then greatest: entries i and i + 3 belong to the same axis, which
    // UsableBoxCorners relies on.
    const double v[6] = {box.GetMin().X(), box.GetMin().Y(), box.GetMin().Z(),
                         box.GetMax().X(), box.GetMax().Y(), box.GetMax().Z()};
    return cbor::NumberArray(v, 6);
}

// Null gives the empty box; six numbers give a box if they are finite and in order. On failure box
// is unchanged.
bool GraphicsCodec::BoxFromCbor(const QCborValue& value, Box3d& box)
{
    if (value.isNull()) {
        box = Box3d();
        return true;
    }
    double v[6];
    // Order has to be tested before the constructor, which sorts its corners: X values of 5 and 1
    // would silently become a box from 1 to 5.
    if (!cbor::ReadNumbers(value, v, 6) || !UsableBoxCorners(v))
        return false;
    box = Box3d(Vector3d(v[0], v[1], v[2]), Vector3d(v[3], v[4], v[5]));
    return true;
}

QCborValue GraphicsCodec::PlaneToCbor(const IPlane& plane)
{
    QCborMap m;
    m.insert(QStringLiteral("origin"), cbor::FromVector(plane.GetOrigin()));
    m.insert(QStringLiteral("normal"), cbor::FromVector(plane.GetNormal()));
    return m;
}

OwnerPtr<IPlane> GraphicsCodec::PlaneFromCbor(const QCborValue& value)
{
    // toMap gives an empty map for a value of another kind, so calling it ahead of the isMap test
    // does no harm.
    const QCborMap m = value.toMap();
    Vector3d origin, normal;
    if (!value.isMap() || !cbor::ReadVector(m.value(QStringLiteral("origin")), origin)
        || !cbor::ReadVector(m.value(QStringLiteral("normal")), normal))
        return nullptr;
    return IPlane::Create(origin, normal);
}

QCborValue GraphicsCodec::StyleDataToCbor(const IGraphicsStyleData& style)
{
    QCborMap m;
    // Colours are stored as one packed integer, which CborColor accepts from 0 to 0xFFFFFFFF.
    m.insert(QStringLiteral("color"), qint64(style.GetColor().ToRgba()));
    m.insert(QStringLiteral("lineColor"), qint64(style.GetLineColor().ToRgba()));
    m.insert(QStringLiteral("lineWidth"), style.GetLineWidth());
    m.insert(QStringLiteral("transparency"), style.GetTransparency());
    return m;
}

// All four keys are required; a missing or mistyped one gives null, not a default.
OwnerPtr<IGraphicsStyleData> GraphicsCodec::StyleDataFromCbor(const QCborValue& value)
{
    if (!value.isMap())
        return nullptr;
    const QCborMap m = value.toMap();
    Color color, lineColor;
    double width = 0, transparency = 0;
    if (!CborColor(m.value(QStringLiteral("color")), color) || !CborColor(m.value(QStringLiteral("lineColor")), lineColor)
        || !cbor::ReadNumber(m.value(QStringLiteral("lineWidth")), width)
        || !cbor::ReadNumber(m.value(QStringLiteral("transparency")), transparency))
        return nullptr;
    auto style = IGraphicsStyleData::Create();
    style->SetColor(color);
    style->SetLineColor(lineColor);
    // The setters hold the range rules, so a transparency of 1.5 is refused here even though it is
    // a proper number. The half-filled style is then freed.
    if (!style->SetLineWidth(width) || !style->SetTransparency(transparency))
        return nullptr;
    return style;
}

QCborValue GraphicsCodec::MaterialDataToCbor(const IGraphicsMaterialData& material)
{
    QCborMap m;
    m.insert(QStringLiteral("name"), QString::fromStdWString(material.GetName()));
    m.insert(QStringLiteral("color"), qint64(material.GetColor().ToRgba()));
    m.insert(QStringLiteral("texture"), QString::fromStdWString(material.GetTextureName()));
    m.insert(QStringLiteral("transparency"), material.GetTransparency());
    m.insert(QStringLiteral("shininess"), material.GetShininess());
    return m;
}

// Name and texture must be present as strings, though they may be empty; a missing key reads as
// undefined and fails isString.
OwnerPtr<IGraphicsMaterialData> GraphicsCodec::MaterialDataFromCbor(const QCborValue& value)
{
    if (!value.isMap())
        return nullptr;
    const QCborMap m = value.toMap();
    const QCborValue name = m.value(QStringLiteral("name"));
    const QCborValue texture = m.value(QStringLiteral("texture"));
    Color color;
    double transparency = 0, shininess = 0;
    if (!name.isString() || !texture.isString() || !CborColor(m.value(QStringLiteral("color")), color)
        || !cbor::ReadNumber(m.value(QStringLiteral("transparency")), transparency)
        || !cbor::ReadNumber(m.value(QStringLiteral("shininess")), shininess))
        return nullptr;
    auto material = IGraphicsMaterialData::Create();
    material->SetName(name.toString().toStdWString());
    material->SetColor(color);
    material->SetTextureName(texture.toString().toStdWString());
    // Transparency and shininess follow the 0 to 1 rule inside the setters; one refusal drops the
    // whole material.
    if (!material->SetTransparency(transparency) || !material->SetShininess(shininess))
        return nullptr;
    return material;
}

} // namespace qolt
