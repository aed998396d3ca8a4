#include "ElementState.h"

#include "qolt/GraphicsCodec.h"

namespace qolt::model_detail {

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
    out.Value(GraphicsCodec::ElementShapeToCbor(*shape));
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
