#include "ElementState.h"

#include "qolt/Box3d.h"
#include "qolt/GraphicsCodec.h"
#include "qolt/IGraphicsElementShapeReference.h"
#include "qolt/IGraphicsGroupBase.h"
#include "qolt/IGraphicsMesh.h"

#include <QtEndian>

namespace qolt::model_detail {

namespace {

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
void WriteNumbers(CborWriter& out, const double* values, int count)
{
    out.Array(quint64(count));
    for (int i = 0; i < count; ++i)
        out.Double(values[i]);
}

// The arrays are little-endian in files, as they are in memory here.
template <typename T>
void WriteArray(CborWriter& out, const std::vector<T>& values)
{
    out.Bytes(values.data(), qint64(values.size() * sizeof(T)));
}

void WriteNode(CborWriter& out, const IGraphicsNode& node);

void WriteChildren(CborWriter& out, const IGraphicsGroupBase& group)
{
    const int count = group.GetChildCount();
    int present = 0;
    for (int i = 0; i < count; ++i)
        present += group.GetChild(i) ? 1 : 0;
    out.Array(quint64(present));
    for (int i = 0; i < count; ++i) {
        if (const IGraphicsNode* child = group.GetChild(i))
            WriteNode(out, *child);
    }
}

// GraphicsCodec::NodeToCbor's map, its pairs in the same order.
void WriteNode(CborWriter& out, const IGraphicsNode& node)
{
    const int start = out.BeginMap();
    int pairs = 1;
    out.Key("type");
    out.Int(qint64(node.GetType()));
    if (node.GetGraphicsStyleId().IsValid()) {
        out.Key("style");
        out.Id(node.GetGraphicsStyleId());
        ++pairs;
    }
    if (node.GetGraphicsMaterialId().IsValid()) {
        out.Key("material");
        out.Id(node.GetGraphicsMaterialId());
        ++pairs;
    }
    switch (node.GetType()) {
    case GraphicsNodeType::Group:
        out.Key("children");
        WriteChildren(out, static_cast<const IGraphicsGroupBase&>(node));
        ++pairs;
        break;
    case GraphicsNodeType::ElementShape: {
        const auto& shape = static_cast<const IGraphicsElementShape&>(node);
        out.Key("element");
        out.Id(shape.GetElementId());
        ++pairs;
        if (shape.HasStoredBox()) {
            out.Key("box");
            const Box3d box = shape.GetBox();
            if (box.IsEmpty()) {
                out.Null();
            } else {
                const double corners[6] = {box.GetMin().X(), box.GetMin().Y(), box.GetMin().Z(),
                                           box.GetMax().X(), box.GetMax().Y(), box.GetMax().Z()};
                WriteNumbers(out, corners, 6);
            }
            ++pairs;
        }
        out.Key("children");
        WriteChildren(out, shape);
        ++pairs;
        break;
    }
    case GraphicsNodeType::Mesh: {
        const auto& mesh = static_cast<const IGraphicsMesh&>(node);
        out.Key("precision");
        out.Int(qint64(mesh.GetVertexPrecision()));
        out.Key("vertices");
        if (mesh.GetVertexPrecision() == VertexPrecision::Float)
            WriteArray(out, mesh.GetFloatVertices());
        else
            WriteArray(out, mesh.GetDoubleVertices());
        out.Key("indices");
        WriteArray(out, mesh.GetTriangleIndices());
        pairs += 3;
        break;
    }
    case GraphicsNodeType::ElementShapeReference: {
        const auto& reference = static_cast<const IGraphicsElementShapeReference&>(node);
        out.Key("element");
        out.Id(reference.GetReferencedElementId());
        out.Key("transform");
        WriteNumbers(out, reference.GetTransform().Data(), 16);
        pairs += 2;
        break;
    }
    }
    out.EndMap(start, quint64(pairs));
}
#endif

} // namespace

DocumentImpl* Impl(const IDocument* document)
{
    return const_cast<DocumentImpl*>(dynamic_cast<const DocumentImpl*>(document));
}

void SaveShape(QCborMap& map, const char* key, const IGraphicsElementShape* shape)
{
    if (shape)
        map.insert(QLatin1String(key), GraphicsCodec::ElementShapeToCbor(*shape));
}

int WriteShape(CborWriter& out, const char* key, const IGraphicsElementShape* shape)
{
    if (!shape)
        return 0;
    out.Key(key);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    WriteNode(out, *shape);
#else
    out.Value(GraphicsCodec::ElementShapeToCbor(*shape));
#endif
    return 1;
}

OwnerPtr<IGraphicsElementShape> LoadShape(CborReader& reader, const char* key)
{
    if (!reader.Ok() || !reader.Has(key))
        return nullptr;
    const QCborValue value = reader.Peek(key);
    if (!reader.Ok())
        return nullptr;
    std::wstring error;
    OwnerPtr<IGraphicsElementShape> shape = GraphicsCodec::ElementShapeFromCbor(value, &error);
    if (!shape)
        reader.Fail(QStringLiteral("形体无效：%1").arg(Q(error)));
    return shape;
}

QCborArray IdsToCbor(const std::vector<ElementId>& ids)
{
    QCborArray a;
    for (const ElementId& id : ids)
        a.append(qint64(id.AsInt64()));
    return a;
}

std::vector<ElementId> IdsFromCbor(CborReader& reader, const QCborArray& array)
{
    std::vector<ElementId> ids;
    for (const QCborValue& v : array) {
        if (!v.isInteger()) {
            reader.Fail(QStringLiteral("编号列表里有非整数"));
            return {};
        }
        ids.emplace_back(v.toInteger());
    }
    return ids;
}

void SaveDrivenDimensions(QCborMap& map, const char* key, const std::vector<FamilyDrivenDimension>& dimensions)
{
    if (dimensions.empty())
        return;
    QCborArray a;
    for (const FamilyDrivenDimension& d : dimensions) {
        QCborMap e;
        e.insert(QLatin1String("parameter"), ToCbor(d.parameter));
        e.insert(QLatin1String("axis"), d.axis);
        if (d.node >= 0)
            e.insert(QLatin1String("node"), d.node);
        a.append(e);
    }
    map.insert(QLatin1String(key), a);
}

std::vector<FamilyDrivenDimension> LoadDrivenDimensions(CborReader& reader, const char* key)
{
    std::vector<FamilyDrivenDimension> dimensions;
    for (const QCborValue& v : reader.ArrayOr(key)) {
        if (!reader.Ok())
            break;
        CborReader e(v.toMap(), QStringLiteral("尺寸驱动"));
        FamilyDrivenDimension d;
        d.parameter = e.Uid("parameter");
        const qint64 axis = e.Int("axis");
        const qint64 node = e.IntOr("node", -1);
        if (e.Ok() && !d.parameter.IsValid())
            e.Fail(QStringLiteral("没有参数标识"));
        if (e.Ok() && (axis < 0 || axis > 2))
            e.Fail(QStringLiteral("坐标轴%1未知").arg(axis));
        if (e.Ok() && (node < -1 || node > 1 << 30))
            e.Fail(QStringLiteral("节点%1无效").arg(node));
        if (!e.Ok()) {
            reader.Fail(e.Error());
            return {};
        }
        d.axis = int(axis);
        d.node = int(node);
        dimensions.push_back(std::move(d));
    }
    return dimensions;
}

} // namespace qolt::model_detail
