// qolt::InplaceEditSharedViewContent: a view's content, its styles and materials.
#include "qolt/InplaceEditSharedViewContent.h"

#include "qolt/GraphicsCodec.h"

#include "MessageWire.h"

// Holds a view's camera, styles, materials and element graphics, and moves them through a stream
// in that order. The camera is optional and sits behind a flag; styles and materials are maps
// keyed by id, written as a count and then the entries. Deserialize fills a scratch object and
// moves it over this one only when every part has been read.
QOLT_REGISTER_NDB_CLASS(qolt, InplaceEditSharedViewContent)

namespace qolt {

using namespace messages_detail;

namespace {
// Smallest encodings of one entry: id + two colours + two doubles; id + two empty strings +
// colour + two doubles; a presence flag.
constexpr quint64 kMinStyleBytes = 8 + 4 + 4 + 8 + 8;
constexpr quint64 kMinMaterialBytes = 8 + 4 + 4 + 4 + 8 + 8;

// Ids must come strictly ascending, as a map writes them: a repeated id would lose an entry.
template <typename Map, typename ReadData>
bool ReadIdMap(Reader& r, quint64 minBytes, Map& map, ReadData readData)
{
    std::uint32_t count = 0;
    // The count is tested against the bytes left before any entry is read: 1000 materials of at
    // least 36 bytes need 36000.
    if (!r.Count(count, minBytes).Ok())
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        ElementId id;
        // Comparing with the last key is enough, as the map is sorted: ids 3, 7, 7 fail at the
        // third.
        if (!(r >> id).Ok() || (!map.empty() && !(map.rbegin()->first < id)))
            return false;
        auto data = readData(r.Stream());
        if (!data)
            return false;
        map.emplace_hint(map.end(), id, std::move(data));
    }
    return true;
}

} // namespace

bool InplaceEditSharedViewContent::AddStyleInfo(const ElementId& styleId, const IGraphicsStyleData* data)
{
    if (!data)
        return false;
    // The map keeps its own clone; adding the same id again replaces the earlier one.
    m_styles[styleId] = data->Clone();
    return true;
}

bool InplaceEditSharedViewContent::AddMaterialInfo(const ElementId& materialId, const IGraphicsMaterialData* data)
{
    if (!data)
        return false;
    m_materials[materialId] = data->Clone();
    return true;
}

void InplaceEditSharedViewContent::Serialize(QDataStream& out) const
{
    Writer w(out);
    w << m_viewName << bool(m_cameraInfo);
    if (m_cameraInfo)
        m_cameraInfo->Serialize(out);
    w << std::uint32_t(m_styles.size());
    for (const auto& kv : m_styles) {
        w << kv.first;
        GraphicsCodec::WriteStyleData(out, *kv.second);
    }
    w << std::uint32_t(m_materials.size());
    for (const auto& kv : m_materials) {
        w << kv.first;
        GraphicsCodec::WriteMaterialData(out, *kv.second);
    }
    w << m_elementInfos;
}

bool InplaceEditSharedViewContent::Deserialize(QDataStream& in)
{
    InplaceEditSharedViewContent read;
    bool hasCamera = false;
    Reader r(in);
    if (!(r >> read.m_viewName >> hasCamera).Ok())
        return false;
    if (hasCamera) {
        read.m_cameraInfo = NewOwner<InplaceEditSharedCameraInfo>();
        if (!read.m_cameraInfo->Deserialize(in))
            return false;
    }
    // The || runs left to right, so styles are read before materials, as Serialize wrote them.
    if (!ReadIdMap(r, kMinStyleBytes, read.m_styles, [](QDataStream& s) { return GraphicsCodec::ReadStyleData(s); })
        || !ReadIdMap(r, kMinMaterialBytes, read.m_materials,
                      [](QDataStream& s) { return GraphicsCodec::ReadMaterialData(s); }))
        return false;
    if (!(r >> read.m_elementInfos).Ok())
        return false;
    *this = std::move(read);
    return true;
}

} // namespace qolt
