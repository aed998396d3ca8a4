// qolt::FamilyUtils::LoadFamily: bringing a family file into a project.
#include "FamilyLoadEvents.h"
#include "Elements.h"

#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/DebugMessageMgr.h"
#include "qolt/FamilyUtils.h"
#include "qolt/FilePath.h"
#include "qolt/IGraphicsElementShapeReference.h"
#include "qolt/IGraphicsGroupBase.h"

#include "cv/CvFamilyUtils.h"
#include "cv/CvSimplifiedParameterOverrider.h"
#include "cv/StructureFamilyUtils.h"

#include <QFileInfo>

#include <algorithm>
#include <map>

namespace qolt {

// Brings a family file into a project as elements. LoadFamily reads the file, takes the name from
// the file name and, when a family of that name exists, lets the load options choose between
// overwriting and keeping both. CreateFamily and OverwriteFamily both use BringInGraphics, which
// makes or finds the project's styles, materials and shared geometry and puts their ids into
// cloned shapes. The family's types and its configuration element follow, and callback and
// observers are told last.
bool FamilyLoadOptionsDefaultImpl::OnFamilyFound(const std::wstring&, FamilyFoundStrategy* strategy) const
{
    if (strategy)
        *strategy = m_strategy;
    return true;
}

namespace {

using namespace model_detail;
using IdMap = std::map<qint64, ElementId>;

// Puts project ids in place of the file's local ids, everywhere in the tree. A local id the file
// does not define becomes InvalidID (the node then takes its parent's style or material).
void RemapNode(IGraphicsNode* node, const IdMap& styles, const IdMap& materials, const IdMap& geometries)
{
    // If the file's style 3 became project element 1207, a node with 3 gets 1207, and a node with
    // 9, which the file does not define, gets InvalidID.
    auto remap = [](const IdMap& map, const ElementId& id) {
        if (!id.IsValid())
            return id;
        const auto it = map.find(id.AsInt64());
        return it == map.end() ? ElementId::InvalidID : it->second;
    };
    // Run this once per cloned tree: a second pass would look up project ids as if they were local
    // ones.
    node->SetGraphicsStyleId(remap(styles, node->GetGraphicsStyleId()));
    node->SetGraphicsMaterialId(remap(materials, node->GetGraphicsMaterialId()));
    if (auto* reference = dynamic_cast<IGraphicsElementShapeReference*>(node))
        reference->SetReferencedElementId(remap(geometries, reference->GetReferencedElementId()));
    if (auto* group = dynamic_cast<IGraphicsGroupBase*>(node)) {
        for (int i = 0; i < group->GetChildCount(); ++i)
            RemapNode(group->GetChildFW(i), styles, materials, geometries);
    }
}

// A style of the project with that name and equal data, else a new one: families that bring
// the same style share one element.
template <typename Impl, typename Data, typename Create>
ElementId FindOrCreate(DocumentImpl* doc, ElementKind kind, const std::wstring& name, const Data& data, Create create)
{
    ElementId found;
    doc->ForEachCore([&](ElementCore* core) {
        // The walk cannot be stopped, so once a match is found the remaining elements are passed
        // over. The kind test also makes the static_cast below valid.
        if (found.IsValid() || core->Kind() != kind || core->Basic().GetName() != name)
            return;
        const auto* impl = static_cast<Impl*>(core);
        if (impl->Data() && impl->Data()->IsEqual(data))
            found = core->Id();
    });
    // Creation waits until the walk is over, so the document does not grow while it is being
    // iterated.
    return found.IsValid() ? found : create();
}

// What BringInGraphics hands back: maps from the file's local ids to project ids, the new geometry
// ids in file order, and the family's remapped shape, null when the file has none.
struct Mapped {
    IdMap styles;
    IdMap materials;
    IdMap geometries;
    std::vector<ElementId> geometryIds;
    OwnerPtr<IGraphicsElementShape> shape;
};

// Styles and materials come first, then the geometry elements, then the shapes, because remapping
// a shape needs all three maps complete. The source data is left unchanged; shapes are cloned from
// it.
Mapped BringInGraphics(DocumentImpl* doc, const FamilyFileData& data, const std::wstring& familyName, FamilyImpl* family)
{
    Mapped m;
    for (const FamilyStyleData& s : data.styles) {
        // An entry without data gets no mapping, so nodes that use it end up with InvalidID.
        if (!s.data)
            continue;
        // Name and data must both match: a project style of the same name but other data is left
        // alone, and a second one is created beside it.
        m.styles[s.localId.AsInt64()] = FindOrCreate<GraphicsStyleImpl>(doc, ElementKind::GraphicsStyle, s.name, *s.data, [&] {
            return IGraphicsStyle::Create(doc, s.name, s.data->Clone())->GetElementId();
        });
    }
    for (const FamilyMaterialData& s : data.materials) {
        if (!s.data)
            continue;
        m.materials[s.localId.AsInt64()] =
            FindOrCreate<GraphicsMaterialImpl>(doc, ElementKind::GraphicsMaterial, s.name, *s.data, [&] {
                return IGraphicsMaterial::Create(doc, s.name, s.data->Clone())->GetElementId();
            });
    }
    // Ids first: shared geometry may refer to other shared geometry of the same file.
    std::vector<GenericElementImpl*> geometries;
    for (const FamilySharedGeometryData& g : data.sharedGeometries) {
        auto element = NewOwner<GenericElementImpl>(doc, doc->NewId());
        // The family name is put in front: geometry "Leaf" of family "Door" is named "Door/Leaf".
        element->Basic().Assign(familyName + L"/" + g.name, BuiltInCategoryUniIdentities::BICU_SHARED_GEOMETRY);
        element->SetOwnerFamilyId(family->GetElementId());
        GenericElementImpl* raw = doc->Add(std::move(element));
        m.geometries[g.localId.AsInt64()] = raw->GetElementId();
        m.geometryIds.push_back(raw->GetElementId());
        geometries.push_back(raw);
    }
    // The loop above adds one element per entry and skips none, so index i means the same geometry
    // in both lists. The shapes are not null, since reading the file refuses entries without one.
    for (std::size_t i = 0; i < geometries.size(); ++i) {
        OwnerPtr<IGraphicsElementShape> shape = data.sharedGeometries[i].shape->CloneShape();
        RemapNode(shape.get(), m.styles, m.materials, m.geometries);
        geometries[i]->SetModelShape(std::move(shape));
    }
    if (data.shape) {
        m.shape = data.shape->CloneShape();
        RemapNode(m.shape.get(), m.styles, m.materials, m.geometries);
    }
    return m;
}

// Adds a type that knows its family; the family learns of it only when the caller passes the id to
// SetTypeIds.
InstanceTypeImpl* NewType(DocumentImpl* doc, FamilyImpl* family, const FamilyInstanceTypeData& t, const UniIdentity& category)
{
    auto type = NewOwner<InstanceTypeImpl>(doc, doc->NewId());
    type->Basic().Assign(t.name, category);
    type->SetFamilyId(family->GetElementId());
    type->Parameters().ReplaceParameters(t.parameters);
    return doc->Add(std::move(type));
}

// Points an existing configuration of that name to the new path instead of adding a second one.
void SetConfig(DocumentImpl* doc, const std::wstring& name, const std::wstring& path)
{
    if (IFamilyConfigElement* config = IFamilyConfigElement::GetFamilyConfigElementByName(doc, name)) {
        config->SetFamilyDocumentPath(path);
        return;
    }
    auto config = NewOwner<FamilyConfigImpl>(doc, doc->NewId());
    config->Basic().Assign(name, BuiltInCategoryUniIdentities::BICU_FAMILY_CONFIG);
    config->SetFamilyDocumentPath(path);
    doc->Add(std::move(config));
}

FamilyImpl* CreateFamily(DocumentImpl* doc, const std::wstring& name, const FamilyFileData& data, const std::wstring& path)
{
    auto element = NewOwner<FamilyImpl>(doc, doc->NewId());
    element->Basic().Assign(name, data.category);
    // Added before its graphics, so the owner id given to the shared geometry already belongs to
    // an element of the document.
    FamilyImpl* family = doc->Add(std::move(element));
    Mapped m = BringInGraphics(doc, data, name, family);
    family->AssignFrom(data, std::move(m.shape));
    family->SetSharedGeometryIds(m.geometryIds);
    std::vector<ElementId> typeIds;
    for (const FamilyInstanceTypeData& t : data.instanceTypes)
        typeIds.push_back(NewType(doc, family, t, data.category)->GetElementId());
    family->SetTypeIds(typeIds);
    SetConfig(doc, name, path);
    return family;
}

// Values of different storage types are never equal, even Int 5 and Double 5.0. Doubles are
// compared exactly, which suits copies taken over unchanged from a type.
bool SameValue(const IParameter& p, const FamilyParameterData& d)
{
    if (p.GetStorageType() != d.storageType)
        return false;
    switch (d.storageType) {
    case ParameterStorageType::Int: return p.GetValueAsInt() == d.intValue;
    case ParameterStorageType::Double: return p.GetValueAsDouble() == d.doubleValue;
    case ParameterStorageType::String: return p.GetValueAsString() == d.stringValue;
    case ParameterStorageType::ElementId: return p.GetValueAsElementId() == d.elementIdValue;
    case ParameterStorageType::None: break;
    }
    return true;
}

// The instance's copies of the driven dimensions that showed its type's old value (and whose
// value the instance does not override) take the type's new value, so that they tell what the
// instance is drawn with. Values the instance was given apart stay.
void FollowTypeDimensions(InstanceImpl* instance, const std::vector<FamilyDrivenDimension>& dimensions,
                          const std::vector<FamilyParameterData>& oldTypeValues)
{
    const IInstanceType* type = instance->GetInstanceType();
    IElementParameters* own = instance->GetElementParameters();
    if (!type || dimensions.empty())
        return;
    for (const FamilyDrivenDimension& d : dimensions) {
        const auto* overrider = dynamic_cast<const cv::CvSimplifiedParameterOverrider*>(own->GetParameterOverride(d.parameter));
        // An overridden value is the instance's own choice and must not follow the type. No
        // overrider, or one of another class, counts as not overridden.
        if (overrider && overrider->IsValueOverridden())
            continue;
        OwnerPtr<IParameter> current = own->GetParameterByUid(d.parameter);
        // The type has its new parameters by now, so this is the new value. With an old value of
        // 900 and a new one of 1000, an instance showing 900 goes to 1000 and one showing 850
        // stays.
        OwnerPtr<IParameter> typeValue = type->GetElementParameters()->GetParameterByUid(d.parameter);
        const auto before = std::find_if(oldTypeValues.begin(), oldTypeValues.end(),
                                         [&](const FamilyParameterData& p) { return p.definition == d.parameter; });
        // A dimension is followed only if the instance has it and the type had it before and has
        // it still; otherwise there is nothing to compare or copy.
        if (!current || !typeValue || before == oldTypeValues.end())
            continue;
        if (SameValue(*current, *before))
            own->SetParameter(*typeValue, nullptr);
    }
}

// Updates the family in place, so its id and those of the types that stay remain valid for
// existing instances. The order matters: old values are saved before types change, and instances
// are updated after.
void OverwriteFamily(DocumentImpl* doc, FamilyImpl* family, const FamilyFileData& data, const std::wstring& path)
{
    const std::wstring name = family->GetName();
    // The old geometry goes before the new is made; otherwise it would stay in the document with
    // no family listing it. Styles and materials are kept, as other families may share them.
    for (const ElementId& id : family->SharedGeometryIds())
        doc->DeleteElement(id);
    Mapped m = BringInGraphics(doc, data, name, family);
    family->GetBasicInformation()->SetCategoryUid(data.category);
    family->AssignFrom(data, std::move(m.shape));
    family->SetSharedGeometryIds(m.geometryIds);

    // Types of the file's names are updated in place (their instances keep them); new names get
    // new types; types the file no longer has stay, after the file's, for their instances.
    std::vector<InstanceTypeImpl*> old;
    // GetInstanceTypes may return null entries, which are dropped here.
    for (IInstanceType* t : family->GetInstanceTypes()) {
        if (t)
            old.push_back(static_cast<InstanceTypeImpl*>(t));
    }
    // The driven dimensions' values of the types before the file's replace them: an instance's
    // copy that still shows its type's value follows the new one below.
    std::map<qint64, std::vector<FamilyParameterData>> oldValues;
    // Has to run before the loop below, which replaces these very parameters.
    for (InstanceTypeImpl* o : old)
        oldValues[o->GetElementId().AsInt64()] = o->Parameters().ToData();
    std::vector<ElementId> typeIds;
    for (const FamilyInstanceTypeData& t : data.instanceTypes) {
        InstanceTypeImpl* match = nullptr;
        // A reference to the slot, so that clearing it marks the type as taken. With old types A,
        // B, C and a file with B, D, the list becomes B, D, A, C: B is reused, D is new, and A and
        // C are left over.
        for (InstanceTypeImpl*& o : old) {
            if (o && o->GetBasicInformation()->GetName() == t.name) {
                match = o;
                o = nullptr;
                break;
            }
        }
        if (match) {
            match->GetBasicInformation()->SetCategoryUid(data.category);
            match->Parameters().ReplaceParameters(t.parameters);
        } else {
            match = NewType(doc, family, t, data.category);
        }
        typeIds.push_back(match->GetElementId());
    }
    for (InstanceTypeImpl* o : old) {
        if (o) {
            o->GetBasicInformation()->SetCategoryUid(data.category);
            typeIds.push_back(o->GetElementId());
        }
    }
    family->SetTypeIds(typeIds);
    SetConfig(doc, name, path);

    std::vector<InstanceImpl*> instances;
    // Instances are collected first and changed afterwards, so that nothing is altered during the
    // walk.
    doc->ForEachCore([&](ElementCore* core) {
        if (core->Kind() == ElementKind::Instance && static_cast<InstanceImpl*>(core)->GetFamily() == family)
            instances.push_back(static_cast<InstanceImpl*>(core));
    });
    for (InstanceImpl* instance : instances) {
        instance->GetBasicInformation()->SetCategoryUid(data.category);
        // The dimensions are already those of the new file. An instance whose type was not in the
        // family's list gets an empty list of old values here, so none of its dimensions follow.
        FollowTypeDimensions(instance, family->DrivenDimensions(), oldValues[instance->InstanceTypeId().AsInt64()]);
        // Comes last, once category and parameters have their final values.
        instance->Regenerate();
    }
}

// Counts up from 2 to the first free name: with "Door(2)" taken, "Door" gives "Door(3)".
// Configurations are checked too, because SetConfig would otherwise redirect one that already uses
// the name.
std::wstring FreeName(const IDocument* doc, const std::wstring& name)
{
    for (int n = 2;; ++n) {
        const std::wstring candidate = name + L"(" + std::to_wstring(n) + L")";
        if (!IFamily::GetFamilyByName(doc, candidate) && !IFamilyConfigElement::GetFamilyConfigElementByName(doc, candidate))
            return candidate;
    }
}

} // namespace

// Returns null without having changed the document, as all refusals come before the first element
// is made. Null with an empty errorText means the options declined the load. The document must be
// a project.
IFamily* FamilyUtils::LoadFamily(IDocument* document, const LoadFamilyInfos& infos, std::wstring& errorText,
                                 const IFamilyLoadOptions* options, LoadFamilyResult* result)
{
    errorText.clear();
    DocumentImpl* doc = Impl(document);
    if (!doc) {
        errorText = L"没有可载入族的项目";
        return nullptr;
    }
    if (doc->GetDocumentKind() != DocumentKind::Project) {
        errorText = L"族文档中不能载入族";
        return nullptr;
    }
    FamilyFileData data;
    if (!FamilyFile::Read(infos.FilePath, data, &errorText))
        return nullptr;
    const std::wstring name = FilePath(infos.FilePath).GetFileNameWithoutExtension();
    std::wstring reason;
    if (!cv::StructureFamilyUtils::IsFamilyNameValid(name, reason)) {
        errorText = L"族文件名不能作为族名称：" + reason;
        return nullptr;
    }
    // Made absolute, so the stored path does not depend on the current directory later on.
    const std::wstring path = model_detail::W(QFileInfo(model_detail::Q(infos.FilePath)).absoluteFilePath());

    FamilyImpl* family = static_cast<FamilyImpl*>(IFamily::GetFamilyByName(doc, name));
    bool overwritten = false;
    if (family) {
        FamilyLoadOptionsDefaultImpl fallback;
        // Stands when the options agree but set no strategy, so an existing family is overwritten
        // only on an explicit answer.
        FamilyFoundStrategy strategy = FamilyFoundStrategy::KeepBoth;
        if (!(options ? options : &fallback)->OnFamilyFound(name, &strategy))
            return nullptr;
        if (strategy == FamilyFoundStrategy::Overwrite) {
            OverwriteFamily(doc, family, data, path);
            overwritten = true;
        } else {
            family = CreateFamily(doc, FreeName(doc, name), data, path);
        }
    } else {
        family = CreateFamily(doc, name, data, path);
    }
    // Filled on success only. After a "keep both" load the name is the new one, such as "Door(2)".
    if (result) {
        result->overwritten = overwritten;
        result->familyName = family->GetName();
    }
    // The caller's callback runs before the observers, when the family is already complete.
    if (infos.Callback)
        infos.Callback(family);
    FamilyLoadEvents::Notify(doc, family->GetName());
    return family;
}

namespace FamilyLoadEvents {
namespace {
struct Observers {
    int next = 1;
    std::map<int, Observer> byHandle;
};
Observers& observers()
{
    static Observers o;
    return o;
}
} // namespace

int AddObserver(Observer observer)
{
    // Handles count up from 1 and are not reused, so removing an old handle twice cannot hit a
    // later observer.
    const int handle = observers().next++;
    observers().byHandle.emplace(handle, std::move(observer));
    return handle;
}

void RemoveObserver(int handle)
{
    observers().byHandle.erase(handle);
}

// Calls the observers in the order they were added. Those added or removed during the round count
// from the next one, since the copy is what is walked.
void Notify(IDocument* document, const std::wstring& familyName)
{
    const auto copy = observers().byHandle; // an observer may remove itself
    for (const auto& entry : copy)
        entry.second(document, familyName);
}
} // namespace FamilyLoadEvents

} // namespace qolt

namespace cv {

// Answers with the strategy it holds and ignores the name, like the default options.
bool FamilyLoadOptionsWithUI::OnFamilyFound(const std::wstring&, qolt::FamilyFoundStrategy* strategy) const
{
    if (strategy)
        *strategy = m_strategy;
    return true;
}

qolt::IFamily* CvFamilyUtils::LoadFamily(qolt::IDocument* document, const std::wstring& familyFilePath,
                                         std::wstring& errorText, const qolt::IFamilyLoadOptions* options)
{
    qolt::IFamily* family = qolt::FamilyUtils::LoadFamily(document, qolt::LoadFamilyInfos(familyFilePath, -1, -1, nullptr),
                                                          errorText, options, nullptr);
    // Done only for a family that was loaded, and after the observers have been told, so they run
    // before this external data is registered.
    if (family)
        RegisterExternalDataToInstanceType(family, false);
    return family;
}

} // namespace cv
