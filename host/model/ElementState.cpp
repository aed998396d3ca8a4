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

OwnerPtr<IGraphicsElementShape> LoadShape(CborReader& reader, const char* key)
{
    const QCborMap& map = reader.RawMap();
    if (!reader.Ok() || !map.contains(QLatin1String(key)))
        return nullptr;
    std::wstring error;
    OwnerPtr<IGraphicsElementShape> shape = GraphicsCodec::ElementShapeFromCbor(map.value(QLatin1String(key)), &error);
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

} // namespace qolt::model_detail
