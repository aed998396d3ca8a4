// What every element has: identity, basic information, parameters and saved state.
#include "ElementCore.h"

#include "DocumentImpl.h"

namespace qolt::model_detail {

// Keeps an element's name and category and moves its state to and from CBOR. The setters return
// early on an equal value and otherwise call Touch before assigning, so that the document is told
// while the old state is still in place. Save builds a map and Write streams the same pairs; both
// put id, kind, name and category first and leave the rest to the element kind. Load takes name
// and category from the reader, then hands it to LoadState.
void BasicInformation::SetName(const std::wstring& name)
{
    if (name == m_name)
        return;
    m_owner->Touch();
    m_name = name;
}

void BasicInformation::SetCategoryUid(const UniIdentity& category)
{
    // The names are compared as well, so a category renamed under the same identity still counts
    // as a change.
    if (category == m_category && category.GetName() == m_category.GetName())
        return;
    m_owner->Touch();
    m_category = category;
}

ElementId BasicInformation::GetInstanceTypeId() const { return m_owner->InstanceTypeId(); }

IDocument* AsDocument(DocumentImpl* document) { return document; }

void ElementCore::Touch()
{
    if (m_attached)
        m_document->BeforeChange(this);
}

QCborMap ElementCore::Save() const
{
    QCborMap map;
    map.insert(QLatin1String("id"), qint64(m_id.AsInt64()));
    map.insert(QLatin1String("kind"), int(Kind()));
    map.insert(QLatin1String("name"), Q(m_basic.GetName()));
    map.insert(QLatin1String("category"), ToCbor(m_basic.GetCategoryUid()));
    SaveState(map);
    return map;
}

void ElementCore::Write(CborWriter& out) const
{
    const int start = out.BeginMap();
    out.Key("id");
    out.Int(m_id.AsInt64());
    out.Key("kind");
    out.Int(int(Kind()));
    out.Key("name");
    out.Text(m_basic.GetName());
    out.Key("category");
    out.Uid(m_basic.GetCategoryUid());
    // The 4 stands for id, kind, name and category; a kind whose WriteState answers 3 gives a map
    // of 7 pairs. A key added above must raise it.
    out.EndMap(start, 4 + quint64(WriteState(out)));
}

int ElementCore::WriteState(CborWriter& out) const
{
    QCborMap map;
    SaveState(map);
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        out.Value(it.key());
        out.Value(it.value());
    }
    return int(map.size());
}

bool ElementCore::Load(const QCborMap& map, QString* error)
{
    CborReader reader(map, QString());
    return Load(reader, error);
}

bool ElementCore::Load(CborReader& reader, QString* error)
{
    reader.SetContext(QStringLiteral("构件%1"), m_id.AsInt64());
    const std::wstring name = reader.Str("name");
    const UniIdentity category = reader.Uid("category");
    // If name or category cannot be read, the element keeps its old state; a failure inside
    // LoadState comes after both were replaced.
    if (reader.Ok()) {
        m_basic.Assign(name, category);
        LoadState(reader);
    }
    if (!reader.Ok() && error)
        *error = reader.Error();
    return reader.Ok();
}

} // namespace qolt::model_detail
