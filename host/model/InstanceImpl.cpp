// Family instances: their type, placement, level, values and shape.
#include "InstanceImpl.h"

#include "DrivenDimensions.h"
#include "FamilyImpl.h"
#include "InstanceTypeImpl.h"

#include "qolt/DebugMessageMgr.h"
#include "qolt/IFamily.h"
#include "qolt/ILevel.h"
#include "qolt/Matrix4d.h"

#include "cv/CvSimplifiedParameterOverrider.h"

namespace qolt::model_detail {

// Places family instances in a document and derives their shapes. CreateByOnePoint finds the
// family and type named in the input and sets up an instance with the type's parameters and the
// input's point. Regenerate copies the family's shape, applies the driven dimensions with values
// from DrivingValue and moves the copy to the location point. The setters change only the
// placement data, so a new point shows in the shape once Regenerate runs.
void PositionImpl::Translate(const Vector3d& offset) { SetLocationPoint(m_point + offset); }

void PositionImpl::SetLocationPoint(const Vector3d& point)
{
    // Translate comes through here too, so a zero offset ends without a Touch. From (1, 0, 0), an
    // offset of (2, 0, 0) stores (3, 0, 0).
    if (point == m_point)
        return;
    m_owner->Touch();
    m_point = point;
}

IInstanceType* InstanceImpl::GetInstanceType() const
{
    // Looked up by id on each call, so no pointer to the type is kept; null when the id leads to
    // no instance type, which GetFamily passes on.
    return dynamic_cast<IInstanceType*>(Document()->GetElement(m_typeId));
}

IFamily* InstanceImpl::GetFamily() const
{
    const IInstanceType* type = GetInstanceType();
    return type ? type->GetFamily() : nullptr;
}

void InstanceImpl::SetStoreyLevelId(const ElementId& levelId)
{
    if (levelId == m_storeyLevel)
        return;
    Touch();
    m_storeyLevel = levelId;
}

DrivenDimensions::Value InstanceImpl::DrivingValue(const UniIdentity& parameter) const
{
    // The instance's own value where it overrides the type's, else the type's (a family's
    // dimensions are type parameters), else what the instance holds.
    const auto* overrider = dynamic_cast<const cv::CvSimplifiedParameterOverrider*>(m_parameters.GetParameterOverride(parameter));
    OwnerPtr<IParameter> own = m_parameters.GetParameterByUid(parameter);
    // Holding a value is not enough, since instances start with the type's parameters. With 900
    // here and 600 in the type, the result is 900 if overridden, else 600; it is 900 again if the
    // type lacks the parameter.
    if (own && overrider && overrider->IsValueOverridden())
        return DrivenDimensions::ValueOf(*own);
    if (const IInstanceType* type = GetInstanceType()) {
        if (OwnerPtr<IParameter> p = type->GetElementParameters()->GetParameterByUid(parameter))
            return DrivenDimensions::ValueOf(*p);
    }
    return own ? DrivenDimensions::ValueOf(*own) : DrivenDimensions::Value();
}

void InstanceImpl::Regenerate()
{
    const auto* family = dynamic_cast<const FamilyImpl*>(GetFamily());
    const IGraphicsElementShape* source = family ? family->GetFamilyShape() : nullptr;
    OwnerPtr<IGraphicsElementShape> shape;
    if (source) {
        // Each run starts from a fresh copy, so the family's shape stays as it is and earlier
        // moves do not add up.
        shape = source->CloneShape();
        shape->SetElementId(Id());
        if (!family->DrivenDimensions().empty()) {
            std::vector<std::wstring> problems;
            // Applied before the move below, while the copy still has the family's coordinates.
            // Problems are only logged; the shape is kept.
            DrivenDimensions::Apply(*shape, family->DrivenDimensions(),
                                    [this](const UniIdentity& uid) { return DrivingValue(uid); }, &problems);
            for (const std::wstring& problem : problems)
                QOLT_DEBUG_WARN(L"构件“" + Basic().GetName() + L"”：" + problem);
        }
        if (m_position.m_point != Vector3d())
            shape->Transform(Matrix4d::MakeTranslate(m_position.m_point));
    }
    // Reached without a source shape too: the null shape then replaces the old one, so no outdated
    // shape stays behind.
    Touch();
    m_holder.m_shape = std::move(shape);
}

void InstanceImpl::SaveState(QCborMap& map) const
{
    map.insert(QLatin1String("instanceType"), ToCbor(m_typeId));
    map.insert(QLatin1String("associatedLevel"), ToCbor(m_associatedLevel));
    map.insert(QLatin1String("storeyLevel"), ToCbor(m_storeyLevel));
    map.insert(QLatin1String("location"), ToCbor(m_position.m_point));
    map.insert(QLatin1String("parameters"), m_parameters.Save());
    map.insert(QLatin1String("externalData"), m_external.Save());
    SaveShape(map, "shape", m_holder.m_shape.get());
}

// Streams the keys SaveState puts in its map, in the same order; a key added to one belongs in the
// other and in LoadState.
int InstanceImpl::WriteState(CborWriter& out) const
{
    out.Key("instanceType");
    out.Id(m_typeId);
    out.Key("associatedLevel");
    out.Id(m_associatedLevel);
    out.Key("storeyLevel");
    out.Id(m_storeyLevel);
    out.Key("location");
    out.Vec(m_position.m_point);
    out.Key("parameters");
    m_parameters.Write(out);
    out.Key("externalData");
    m_external.Write(out);
    // The number of entries written: the six keys above plus what WriteShape reports, so a new key
    // above must raise the 6.
    return 6 + WriteShape(out, "shape", m_holder.m_shape.get());
}

void InstanceImpl::LoadState(CborReader& reader)
{
    m_typeId = reader.Id("instanceType");
    m_associatedLevel = reader.Id("associatedLevel");
    m_storeyLevel = reader.Id("storeyLevel");
    // Set directly, since SetLocationPoint would call Touch.
    m_position.m_point = reader.Vec("location");
    m_parameters.Load(reader, "parameters");
    m_external.Load(reader, reader.Array("externalData"), Document());
    m_holder.m_shape = LoadShape(reader, "shape");
}

} // namespace qolt::model_detail

namespace qolt {

using namespace model_detail;

namespace {

// Keeps the document as a plain pointer without owning it, so the document has to outlive the
// input's use.
class OnePointInstanceInput final : public IOnePointInstanceInput {
public:
    OnePointInstanceInput(IDocument* document, ElementId level, ElementId family, std::wstring typeName)
        : m_document(document), m_level(level), m_family(family), m_typeName(std::move(typeName)) {}
    IDocument* GetDocument() const override { return m_document; }
    ElementId GetWorkLevelId() const override { return m_level; }
    ElementId GetFamilyId() const override { return m_family; }
    const std::wstring& GetInstanceTypeName() const override { return m_typeName; }
    const Vector3d& GetPoint() const override { return m_point; }
    void SetPoint(const Vector3d& point) override { m_point = point; }

private:
    IDocument* m_document;
    ElementId m_level;
    ElementId m_family;
    std::wstring m_typeName;
    Vector3d m_point;
};

} // namespace

OwnerPtr<IOnePointInstanceInput> IOnePointInstanceInput::Create(IDocument* document, const ElementId& workLevelId,
                                                                const ElementId& familyId,
                                                                const std::wstring& instanceTypeName)
{
    // Only the document is checked here; CreateByOnePoint looks up the family and type, and on
    // request the level, when it runs.
    if (!document)
        return nullptr;
    return NewOwner<OnePointInstanceInput>(document, workLevelId, familyId, instanceTypeName);
}

IInstance* IInstance::CreateByOnePoint(const IOnePointInstanceInput* input, bool regenerate, bool checkLevel)
{
    if (!input)
        return nullptr;
    DocumentImpl* doc = Impl(input->GetDocument());
    if (!doc)
        return nullptr;
    auto* family = dynamic_cast<FamilyImpl*>(doc->GetElement(input->GetFamilyId()));
    if (!family)
        return nullptr;
    InstanceTypeImpl* type = nullptr;
    for (IInstanceType* t : family->GetInstanceTypes()) {
        // The name must match exactly, and the first match wins if two types share it.
        if (t && t->GetBasicInformation()->GetName() == input->GetInstanceTypeName()) {
            type = static_cast<InstanceTypeImpl*>(t);
            break;
        }
    }
    if (!type)
        return nullptr;
    // Without checkLevel the id is stored as given, whether or not it leads to a level.
    if (checkLevel) {
        const auto* level = dynamic_cast<const IGenericElement*>(doc->GetElement(input->GetWorkLevelId()));
        if (!level || !level->GetLevel())
            return nullptr;
    }
    // The refusals all lie above, so a refused call takes no id and adds nothing.
    auto instance = NewOwner<InstanceImpl>(doc, doc->NewId());
    instance->Basic().Assign(family->GetName(), family->GetBasicInformation()->GetCategoryUid());
    instance->InitPlacement(type->GetElementId(), input->GetWorkLevelId(), input->GetPoint());
    instance->Parameters().ReplaceParameters(type->Parameters().ToData());
    InstanceImpl* raw = doc->Add(std::move(instance));
    // Otherwise the new instance has no shape until Regenerate is called.
    if (regenerate)
        raw->Regenerate();
    return raw;
}

} // namespace qolt
