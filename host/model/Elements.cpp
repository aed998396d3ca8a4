#include "Elements.h"

#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/DebugMessageMgr.h"
#include "qolt/FilePath.h"
#include "qolt/GraphicsCodec.h"
#include "qolt/Matrix4d.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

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

namespace {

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

} // namespace

// --- levels and generic elements -------------------------------------------------------------

void LevelImpl::SetElevation(double elevation)
{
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
    m_level.reset();
    m_ownerFamilyId = reader.Id("ownerFamily");
    if (reader.Has("level")) {
        CborReader level(reader.Map("level"), QStringLiteral("标高"));
        const double elevation = level.Double("elevation");
        const bool storey = level.Bool("storey");
        if (!level.Ok()) {
            reader.Fail(level.Error());
            return;
        }
        m_level = NewOwner<LevelImpl>(this);
        m_level->m_elevation = elevation;
        m_level->m_storey = storey;
    }
    m_holder.m_shape = LoadShape(reader, "shape");
}

// --- model views -----------------------------------------------------------------------------

ModelViewImpl::ModelViewImpl(DocumentImpl* document, ElementId id) : ElementImpl(document, id) { Reset(); }

void ModelViewImpl::Reset()
{
    m_origin = Vector3d();
    m_right = Vector3d(1, 0, 0);
    m_up = Vector3d(0, 1, 0);
    m_view = Vector3d(0, 0, -1);
    m_workPlane = IPlane::Create(Vector3d(), Vector3d(0, 0, 1));
    m_workLevel = ElementId::InvalidID;
    m_properties.clear();
    m_hidden.clear();
}

void ModelViewImpl::SetOrigin(const Vector3d& origin)
{
    Touch();
    m_origin = origin;
}

void ModelViewImpl::SetDirections(const Vector3d& right, const Vector3d& up, const Vector3d& view)
{
    Touch();
    m_right = right;
    m_up = up;
    m_view = view;
}

void ModelViewImpl::SetWorkPlane(OwnerPtr<IPlane> plane)
{
    Touch();
    m_workPlane = std::move(plane);
}

void ModelViewImpl::SetWorkLevelId(const ElementId& levelId)
{
    Touch();
    m_workLevel = levelId;
}

bool ModelViewImpl::GetNumericProperty(const std::wstring& name, double& value) const
{
    const auto it = m_properties.find(name);
    if (it == m_properties.end())
        return false;
    value = it->second;
    return true;
}

void ModelViewImpl::SetNumericProperty(const std::wstring& name, double value)
{
    if (!std::isfinite(value))
        return;
    Touch();
    m_properties[name] = value;
}

void ModelViewImpl::SetElementHidden(const ElementId& id, bool hidden)
{
    if (hidden == IsElementHidden(id))
        return;
    Touch();
    if (hidden)
        m_hidden.insert(id.AsInt64());
    else
        m_hidden.erase(id.AsInt64());
}

std::vector<const IGraphicsElementShape*> ModelViewImpl::GetVisibleElementShapes() const
{
    std::vector<const IGraphicsElementShape*> shapes;
    Document()->ForEachCore([&](ElementCore* core) {
        if (core->Kind() != ElementKind::Instance && core->Kind() != ElementKind::Generic)
            return;
        if (core->Basic().GetCategoryUid() == BuiltInCategoryUniIdentities::BICU_SHARED_GEOMETRY)
            return;
        if (m_hidden.count(core->Id().AsInt64()))
            return;
        const IElementModelShape* holder = core->Element()->GetElementModelShape();
        if (holder && holder->GetGraphicsElementShape())
            shapes.push_back(holder->GetGraphicsElementShape());
    });
    return shapes;
}

void ModelViewImpl::SaveState(QCborMap& map) const
{
    map.insert(QLatin1String("viewType"), Q(m_typeName));
    map.insert(QLatin1String("builtInViewType"), int(m_builtIn));
    map.insert(QLatin1String("origin"), ToCbor(m_origin));
    map.insert(QLatin1String("right"), ToCbor(m_right));
    map.insert(QLatin1String("up"), ToCbor(m_up));
    map.insert(QLatin1String("viewDirection"), ToCbor(m_view));
    if (m_workPlane)
        map.insert(QLatin1String("workPlane"), GraphicsCodec::PlaneToCbor(*m_workPlane));
    map.insert(QLatin1String("workLevel"), ToCbor(m_workLevel));
    QCborMap properties;
    for (const auto& [name, value] : m_properties)
        properties.insert(Q(name), value);
    map.insert(QLatin1String("properties"), properties);
    QCborArray hidden;
    for (qint64 id : m_hidden)
        hidden.append(id);
    map.insert(QLatin1String("hidden"), hidden);
}

void ModelViewImpl::LoadState(CborReader& reader)
{
    Reset();
    m_typeName = reader.Str("viewType");
    const qint64 builtIn = reader.Int("builtInViewType");
    if (reader.Ok() && !IsKnownBuiltInViewType(std::int32_t(builtIn)))
        reader.Fail(QStringLiteral("视图类型%1未知").arg(builtIn));
    m_builtIn = static_cast<BuiltInViewType>(builtIn);
    m_origin = reader.Vec("origin");
    m_right = reader.Vec("right");
    m_up = reader.Vec("up");
    m_view = reader.Vec("viewDirection");
    m_workPlane.reset();
    if (reader.Ok() && reader.Has("workPlane")) {
        m_workPlane = GraphicsCodec::PlaneFromCbor(reader.Value("workPlane"));
        if (!m_workPlane)
            reader.Fail(QStringLiteral("工作平面无效"));
    }
    m_workLevel = reader.Id("workLevel");
    const QCborMap properties = reader.Map("properties");
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
        if (!it.value().isDouble() && !it.value().isInteger()) {
            reader.Fail(QStringLiteral("视图属性不是数"));
            break;
        }
        m_properties[W(it.key().toString())] = it.value().toDouble();
    }
    for (const ElementId& id : IdsFromCbor(reader, reader.Array("hidden")))
        m_hidden.insert(id.AsInt64());
}

// --- styles and materials --------------------------------------------------------------------

bool GraphicsStyleImpl::SetStyleData(OwnerPtr<IGraphicsStyleData> data)
{
    if (!data)
        return false;
    Touch();
    m_data = std::move(data);
    return true;
}

void GraphicsStyleImpl::SaveState(QCborMap& map) const
{
    if (m_data)
        map.insert(QLatin1String("style"), GraphicsCodec::StyleDataToCbor(*m_data));
}

void GraphicsStyleImpl::LoadState(CborReader& reader)
{
    m_data = GraphicsCodec::StyleDataFromCbor(reader.Value("style"));
    if (!m_data)
        reader.Fail(QStringLiteral("图形样式数据无效"));
}

bool GraphicsMaterialImpl::SetMaterialData(OwnerPtr<IGraphicsMaterialData> data)
{
    if (!data)
        return false;
    Touch();
    m_data = std::move(data);
    return true;
}

void GraphicsMaterialImpl::SaveState(QCborMap& map) const
{
    if (m_data)
        map.insert(QLatin1String("material"), GraphicsCodec::MaterialDataToCbor(*m_data));
}

void GraphicsMaterialImpl::LoadState(CborReader& reader)
{
    m_data = GraphicsCodec::MaterialDataFromCbor(reader.Value("material"));
    if (!m_data)
        reader.Fail(QStringLiteral("材质数据无效"));
}

// --- families --------------------------------------------------------------------------------

std::vector<IInstanceType*> FamilyImpl::GetInstanceTypes() const
{
    std::vector<IInstanceType*> types;
    for (const ElementId& id : m_typeIds)
        types.push_back(dynamic_cast<IInstanceType*>(Document()->GetElement(id)));
    return types;
}

void FamilyImpl::AssignFrom(const FamilyFileData& data, OwnerPtr<IGraphicsElementShape> shape)
{
    Touch();
    m_pointTemplate = data.fromPointFamilyTemplate;
    m_inplace = data.isInplace;
    m_inplaceCategory = data.inplaceCategory;
    m_visibleForEdit = data.visibleForEdit;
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
    map.insert(QLatin1String("sharedGeometry"), IdsToCbor(m_sharedGeometryIds));
}

void FamilyImpl::LoadState(CborReader& reader)
{
    m_typeIds = IdsFromCbor(reader, reader.Array("instanceTypes"));
    m_pointTemplate = reader.Bool("fromPointFamilyTemplate");
    m_inplace = reader.Bool("inplace");
    m_inplaceCategory = reader.Uid("inplaceCategory");
    m_visibleForEdit = reader.Bool("visibleForEdit");
    m_shape = LoadShape(reader, "shape");
    m_sharedGeometryIds = IdsFromCbor(reader, reader.Array("sharedGeometry"));
}

std::wstring FamilyConfigImpl::GetFamilyDocumentPath(const IDocument* document) const
{
    if (m_path.empty())
        return {};
    const QString stored = Q(m_path);
    if (QFileInfo(stored).isAbsolute())
        return m_path;
    const IDocument* base = document ? document : GetDocument();
    const std::wstring file = base ? base->GetFilePath() : std::wstring();
    const QString folder = file.empty() ? QDir::currentPath() : QFileInfo(Q(file)).absolutePath();
    return W(QDir::cleanPath(QDir(folder).absoluteFilePath(stored)));
}

void FamilyConfigImpl::SetFamilyDocumentPath(const std::wstring& path)
{
    if (path == m_path)
        return;
    Touch();
    m_path = path;
}

void FamilyConfigImpl::SaveState(QCborMap& map) const { map.insert(QLatin1String("familyFile"), Q(m_path)); }
void FamilyConfigImpl::LoadState(CborReader& reader) { m_path = reader.Str("familyFile"); }

IFamily* InstanceTypeImpl::GetFamily() const { return dynamic_cast<IFamily*>(Document()->GetElement(m_familyId)); }

void InstanceTypeImpl::SaveState(QCborMap& map) const
{
    map.insert(QLatin1String("family"), ToCbor(m_familyId));
    map.insert(QLatin1String("parameters"), m_parameters.Save());
    map.insert(QLatin1String("externalData"), m_external.Save());
}

void InstanceTypeImpl::LoadState(CborReader& reader)
{
    m_familyId = reader.Id("family");
    m_parameters.Load(reader, reader.Map("parameters"));
    m_external.Load(reader, reader.Array("externalData"), Document());
}

// --- instances -------------------------------------------------------------------------------

void PositionImpl::Translate(const Vector3d& offset) { SetLocationPoint(m_point + offset); }

void PositionImpl::SetLocationPoint(const Vector3d& point)
{
    if (point == m_point)
        return;
    m_owner->Touch();
    m_point = point;
}

IInstanceType* InstanceImpl::GetInstanceType() const
{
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

void InstanceImpl::Regenerate()
{
    const IFamily* family = GetFamily();
    const IGraphicsElementShape* source = family ? family->GetFamilyShape() : nullptr;
    OwnerPtr<IGraphicsElementShape> shape;
    if (source) {
        shape = source->CloneShape();
        shape->SetElementId(Id());
        if (m_position.m_point != Vector3d())
            shape->Transform(Matrix4d::MakeTranslate(m_position.m_point));
    }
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

void InstanceImpl::LoadState(CborReader& reader)
{
    m_typeId = reader.Id("instanceType");
    m_associatedLevel = reader.Id("associatedLevel");
    m_storeyLevel = reader.Id("storeyLevel");
    m_position.m_point = reader.Vec("location");
    m_parameters.Load(reader, reader.Map("parameters"));
    m_external.Load(reader, reader.Array("externalData"), Document());
    m_holder.m_shape = LoadShape(reader, "shape");
}

// --- family definitions ----------------------------------------------------------------------

void FamilyDefinitionImpl::SetFamilyData(const FamilyFileData& data)
{
    Touch();
    m_data = data;
}

void FamilyDefinitionImpl::SaveState(QCborMap& map) const { map.insert(QLatin1String("family"), FamilyDataToCbor(m_data)); }

void FamilyDefinitionImpl::LoadState(CborReader& reader)
{
    FamilyFileData data;
    QString error;
    if (!FamilyDataFromCbor(reader.Map("family"), data, &error)) {
        reader.Fail(error);
        return;
    }
    m_data = std::move(data);
}

OwnerPtr<ElementCore> CreateElementOfKind(ElementKind kind, DocumentImpl* document, ElementId id)
{
    switch (kind) {
    case ElementKind::Generic: return NewOwner<GenericElementImpl>(document, id);
    case ElementKind::ModelView: return NewOwner<ModelViewImpl>(document, id);
    case ElementKind::GraphicsStyle: return NewOwner<GraphicsStyleImpl>(document, id);
    case ElementKind::GraphicsMaterial: return NewOwner<GraphicsMaterialImpl>(document, id);
    case ElementKind::Family: return NewOwner<FamilyImpl>(document, id);
    case ElementKind::FamilyConfig: return NewOwner<FamilyConfigImpl>(document, id);
    case ElementKind::InstanceType: return NewOwner<InstanceTypeImpl>(document, id);
    case ElementKind::Instance: return NewOwner<InstanceImpl>(document, id);
    case ElementKind::FamilyDefinition: return NewOwner<FamilyDefinitionImpl>(document, id);
    }
    return nullptr;
}

} // namespace qolt::model_detail

// --- the interfaces' static operations ---------------------------------------------------------

namespace qolt {

using namespace model_detail;

IGenericElement* IGenericElement::CreateLevel(IDocument* document, const UniIdentity& category, const std::wstring& name,
                                              double elevation, bool isStorey)
{
    DocumentImpl* doc = Impl(document);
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
    raw->SetModelShape(std::move(shape));
    return raw;
}

IModelView* IModelView::Create(IDocument* document, const std::wstring& viewTypeName, const std::wstring& name,
                               BuiltInViewType builtInType)
{
    DocumentImpl* doc = Impl(document);
    if (!doc)
        return nullptr;
    auto view = NewOwner<ModelViewImpl>(doc, doc->NewId());
    view->Basic().Assign(name, BuiltInCategoryUniIdentities::BICU_MODEL_VIEW);
    view->Init(viewTypeName, builtInType);
    return doc->Add(std::move(view));
}

std::vector<IModelView*> IModelView::GetAllModelViews(const IDocument* document)
{
    std::vector<IModelView*> views;
    if (const DocumentImpl* doc = Impl(document)) {
        doc->ForEachCore([&](ElementCore* core) {
            if (core->Kind() == ElementKind::ModelView)
                views.push_back(static_cast<ModelViewImpl*>(core));
        });
    }
    return views;
}

IGraphicsStyle* IGraphicsStyle::Create(IDocument* document, const std::wstring& name, OwnerPtr<IGraphicsStyleData> data)
{
    DocumentImpl* doc = Impl(document);
    if (!doc || !data)
        return nullptr;
    auto style = NewOwner<GraphicsStyleImpl>(doc, doc->NewId());
    style->Basic().Assign(name, BuiltInCategoryUniIdentities::BICU_GRAPHICS_STYLE);
    GraphicsStyleImpl* raw = doc->Add(std::move(style));
    raw->SetStyleData(std::move(data));
    return raw;
}

IGraphicsMaterial* IGraphicsMaterial::Create(IDocument* document, const std::wstring& name,
                                             OwnerPtr<IGraphicsMaterialData> data)
{
    DocumentImpl* doc = Impl(document);
    if (!doc || !data)
        return nullptr;
    auto material = NewOwner<GraphicsMaterialImpl>(doc, doc->NewId());
    material->Basic().Assign(name, BuiltInCategoryUniIdentities::BICU_GRAPHICS_MATERIAL);
    GraphicsMaterialImpl* raw = doc->Add(std::move(material));
    raw->SetMaterialData(std::move(data));
    return raw;
}

IFamily* IFamily::GetFamilyByName(const IDocument* document, const std::wstring& name)
{
    IFamily* found = nullptr;
    if (const DocumentImpl* doc = Impl(document)) {
        doc->ForEachCore([&](ElementCore* core) {
            if (!found && core->Kind() == ElementKind::Family && core->Basic().GetName() == name)
                found = static_cast<FamilyImpl*>(core);
        });
    }
    return found;
}

std::vector<IFamily*> IFamily::GetAllFamilies(const IDocument* document)
{
    std::vector<IFamily*> families;
    if (const DocumentImpl* doc = Impl(document)) {
        doc->ForEachCore([&](ElementCore* core) {
            if (core->Kind() == ElementKind::Family)
                families.push_back(static_cast<FamilyImpl*>(core));
        });
    }
    return families;
}

IFamilyConfigElement* IFamilyConfigElement::GetFamilyConfigElementByName(const IDocument* document, const std::wstring& name)
{
    IFamilyConfigElement* found = nullptr;
    if (const DocumentImpl* doc = Impl(document)) {
        doc->ForEachCore([&](ElementCore* core) {
            if (!found && core->Kind() == ElementKind::FamilyConfig && core->Basic().GetName() == name)
                found = static_cast<FamilyConfigImpl*>(core);
        });
    }
    return found;
}

IFamilyDefinition* IFamilyDefinition::Get(const IDocument* document)
{
    const DocumentImpl* doc = Impl(document);
    if (!doc || doc->GetDocumentKind() != DocumentKind::Family)
        return nullptr;
    IFamilyDefinition* found = nullptr;
    doc->ForEachCore([&](ElementCore* core) {
        if (!found && core->Kind() == ElementKind::FamilyDefinition)
            found = static_cast<FamilyDefinitionImpl*>(core);
    });
    return found;
}

namespace {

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
        if (t && t->GetBasicInformation()->GetName() == input->GetInstanceTypeName()) {
            type = static_cast<InstanceTypeImpl*>(t);
            break;
        }
    }
    if (!type)
        return nullptr;
    if (checkLevel) {
        const auto* level = dynamic_cast<const IGenericElement*>(doc->GetElement(input->GetWorkLevelId()));
        if (!level || !level->GetLevel())
            return nullptr;
    }
    auto instance = NewOwner<InstanceImpl>(doc, doc->NewId());
    instance->Basic().Assign(family->GetName(), family->GetBasicInformation()->GetCategoryUid());
    instance->InitPlacement(type->GetElementId(), input->GetWorkLevelId(), input->GetPoint());
    instance->Parameters().ReplaceParameters(type->Parameters().ToData());
    InstanceImpl* raw = doc->Add(std::move(instance));
    if (regenerate)
        raw->Regenerate();
    return raw;
}

} // namespace qolt
