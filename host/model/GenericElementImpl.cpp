// Levels and the other generic elements.
#include "GenericElementImpl.h"

#include "qolt/IGraphicsElementShape.h"

#include <cmath>

namespace qolt::model_detail {

// Gives generic elements their optional level and their shape, and saves and loads both. Edits
// call Touch before they change the state, while loading writes the fields directly. The two
// factories check their arguments first, add a new element to the document and then fill it in, so
// the pointer they return is to an element the document already holds.
void LevelImpl::SetElevation(double elevation)
{
    // NaN compares unequal to everything, so without the finite test it would pass as a new
    // elevation and be stored.
    if (!std::isfinite(elevation) || elevation == m_elevation)
        return;
    m_owner->Touch();
    m_elevation = elevation;
}

void LevelImpl::SetIsStoreyLevel(bool storey)
{
    if (storey == m_storey)
        return;
    m_owner->Touch();
    m_storey = storey;
}

IElement* LevelImpl::GetOwnerElement() const { return m_owner; }

void GenericElementImpl::MakeLevel(double elevation, bool storey)
{
    Touch();
    m_level = NewOwner<LevelImpl>(this);
    // Written directly rather than through the setters, which could call Touch again; the caller
    // must have checked that elevation is finite.
    m_level->m_elevation = elevation;
    m_level->m_storey = storey;
}

bool GenericElementImpl::SetModelShape(OwnerPtr<IGraphicsElementShape> shape)
{
    if (!shape)
        return false;
    Touch();
    shape->SetElementId(Id());
    m_holder.m_shape = std::move(shape);
    return true;
}

void GenericElementImpl::SaveState(QCborMap& map) const
{
    if (m_level) {
        QCborMap level;
        level.insert(QLatin1String("elevation"), m_level->m_elevation);
        level.insert(QLatin1String("storey"), m_level->m_storey);
        map.insert(QLatin1String("level"), level);
    }
    SaveShape(map, "shape", m_holder.m_shape.get());
    map.insert(QLatin1String("ownerFamily"), ToCbor(m_ownerFamilyId));
}

void GenericElementImpl::LoadState(CborReader& reader)
{
    // Dropped first, so that state without a "level" entry leaves no earlier level behind.
    m_level.reset();
    m_ownerFamilyId = reader.Id("ownerFamily");
    if (reader.Has("level")) {
        CborReader level(reader.Map("level"), QStringLiteral("标高"));
        const double elevation = level.Double("elevation");
        const bool storey = level.Bool("storey");
        if (!level.Ok()) {
            // The nested reader keeps its own error, which has to be passed to the outer one. No
            // level exists at this point, so half-read values are not kept.
            reader.Fail(level.Error());
            return;
        }
        m_level = NewOwner<LevelImpl>(this);
        m_level->m_elevation = elevation;
        m_level->m_storey = storey;
    }
    m_holder.m_shape = LoadShape(reader, "shape");
}

} // namespace qolt::model_detail

namespace qolt {

using namespace model_detail;

IGenericElement* IGenericElement::CreateLevel(IDocument* document, const UniIdentity& category, const std::wstring& name,
                                              double elevation, bool isStorey)
{
    DocumentImpl* doc = Impl(document);
    // Tested here because MakeLevel takes the elevation as it comes; a refused call also uses up
    // no id.
    if (!doc || !std::isfinite(elevation))
        return nullptr;
    auto element = NewOwner<GenericElementImpl>(doc, doc->NewId());
    element->Basic().Assign(name, category);
    GenericElementImpl* raw = doc->Add(std::move(element));
    raw->MakeLevel(elevation, isStorey);
    return raw;
}

IGenericElement* IGenericElement::CreateWithShape(IDocument* document, const UniIdentity& category,
                                                  const std::wstring& name, OwnerPtr<IGraphicsElementShape> shape)
{
    DocumentImpl* doc = Impl(document);
    if (!doc || !shape)
        return nullptr;
    auto element = NewOwner<GenericElementImpl>(doc, doc->NewId());
    element->Basic().Assign(name, category);
    GenericElementImpl* raw = doc->Add(std::move(element));
    // The shape was found non-null above, so this cannot refuse it.
    raw->SetModelShape(std::move(shape));
    return raw;
}

} // namespace qolt
