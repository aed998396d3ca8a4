// The family element: its types, shape and flags.
#include "FamilyImpl.h"

namespace qolt::model_detail {

// Keeps a family as flags, a shape and the ids of its type and shared geometry elements. Types are
// looked up in the document on each call, and an id that does not lead to a type gives a null
// entry, so callers must check. The loader fills the element through AssignFrom and the two id
// setters; saving and loading use matching keys.
std::vector<IInstanceType*> FamilyImpl::GetInstanceTypes() const
{
    std::vector<IInstanceType*> types;
    for (const ElementId& id : m_typeIds)
        types.push_back(dynamic_cast<IInstanceType*>(Document()->GetElement(id)));
    return types;
}

// Leaves out the category, types and shared geometry of data, which the loader sets separately.
void FamilyImpl::AssignFrom(const FamilyFileData& data, OwnerPtr<IGraphicsElementShape> shape)
{
    Touch();
    m_pointTemplate = data.fromPointFamilyTemplate;
    m_inplace = data.isInplace;
    m_inplaceCategory = data.inplaceCategory;
    m_visibleForEdit = data.visibleForEdit;
    m_drivenDimensions = data.drivenDimensions;
    // The shape must carry the id of this family, not one it was cloned with.
    if (shape)
        shape->SetElementId(Id());
    m_shape = std::move(shape);
}

void FamilyImpl::SetTypeIds(std::vector<ElementId> ids)
{
    Touch();
    m_typeIds = std::move(ids);
}

void FamilyImpl::SetSharedGeometryIds(std::vector<ElementId> ids)
{
    Touch();
    m_sharedGeometryIds = std::move(ids);
}

void FamilyImpl::SaveState(QCborMap& map) const
{
    map.insert(QLatin1String("instanceTypes"), IdsToCbor(m_typeIds));
    map.insert(QLatin1String("fromPointFamilyTemplate"), m_pointTemplate);
    map.insert(QLatin1String("inplace"), m_inplace);
    map.insert(QLatin1String("inplaceCategory"), ToCbor(m_inplaceCategory));
    map.insert(QLatin1String("visibleForEdit"), m_visibleForEdit);
    SaveShape(map, "shape", m_shape.get());
    // Only ids are stored here; the geometry itself is saved by its own elements, unlike in a
    // family file.
    map.insert(QLatin1String("sharedGeometry"), IdsToCbor(m_sharedGeometryIds));
    SaveDrivenDimensions(map, "drivenDimensions", m_drivenDimensions);
}

// Sets the fields directly, without Touch(). A bad value is reported through the reader, and the
// fields read before it stay changed.
void FamilyImpl::LoadState(CborReader& reader)
{
    m_typeIds = IdsFromCbor(reader, reader.Array("instanceTypes"));
    m_pointTemplate = reader.Bool("fromPointFamilyTemplate");
    m_inplace = reader.Bool("inplace");
    m_inplaceCategory = reader.Uid("inplaceCategory");
    m_visibleForEdit = reader.Bool("visibleForEdit");
    m_shape = LoadShape(reader, "shape");
    m_sharedGeometryIds = IdsFromCbor(reader, reader.Array("sharedGeometry"));
    m_drivenDimensions = LoadDrivenDimensions(reader, "drivenDimensions");
}

} // namespace qolt::model_detail

namespace qolt {

using namespace model_detail;

IFamily* IFamily::GetFamilyByName(const IDocument* document, const std::wstring& name)
{
    return FirstNamedIn<FamilyImpl>(document, ElementKind::Family, name);
}

std::vector<IFamily*> IFamily::GetAllFamilies(const IDocument* document)
{
    return ElementsOfKindIn<IFamily, FamilyImpl>(document, ElementKind::Family);
}

} // namespace qolt
