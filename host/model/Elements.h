#pragma once
#include "DocumentImpl.h"
#include "ElementCore.h"
#include "ExternalDataImpl.h"
#include "ParameterImpl.h"

#include "qolt/FamilyFileData.h"
#include "qolt/IElementModelShape.h"
#include "qolt/IElementPosition.h"
#include "qolt/IFamily.h"
#include "qolt/IFamilyDefinition.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/IGraphicsMaterialData.h"
#include "qolt/IGraphicsStyle.h"
#include "qolt/IGraphicsStyleData.h"
#include "qolt/IInstance.h"
#include "qolt/ILevel.h"
#include "qolt/IModelView.h"
#include "qolt/IPlane.h"

#include <map>
#include <set>

namespace qolt::model_detail {

class ModelShapeHolder final : public IElementModelShape {
public:
    const IGraphicsElementShape* GetGraphicsElementShape() const override { return m_shape.get(); }
    OwnerPtr<IGraphicsElementShape> m_shape;
};

// Shape <-> CBOR for element state (null shapes are absent keys).
void SaveShape(QCborMap& map, const char* key, const IGraphicsElementShape* shape);
OwnerPtr<IGraphicsElementShape> LoadShape(CborReader& reader, const char* key);

class GenericElementImpl;

class LevelImpl final : public ILevel {
public:
    explicit LevelImpl(GenericElementImpl* owner) : m_owner(owner) {}
    double GetElevation() const override { return m_elevation; }
    void SetElevation(double elevation) override;
    bool IsStoreyLevel() const override { return m_storey; }
    void SetIsStoreyLevel(bool storey) override;
    IElement* GetOwnerElement() const override;

    double m_elevation = 0.0;
    bool m_storey = false;

private:
    GenericElementImpl* m_owner;
};

class GenericElementImpl final : public ElementImpl<IGenericElement> {
public:
    GenericElementImpl(DocumentImpl* document, ElementId id) : ElementImpl(document, id) {}

    ElementKind Kind() const override { return ElementKind::Generic; }
    const IElementModelShape* GetElementModelShape() const override { return m_holder.m_shape ? &m_holder : nullptr; }
    ILevel* GetLevel() override { return m_level.get(); }
    const ILevel* GetLevel() const override { return m_level.get(); }
    bool SetModelShape(OwnerPtr<IGraphicsElementShape> shape) override;
    ElementId GetOwnerFamilyId() const override { return m_ownerFamilyId; }

    void MakeLevel(double elevation, bool storey);
    void SetOwnerFamilyId(const ElementId& id)
    {
        Touch();
        m_ownerFamilyId = id;
    }

protected:
    void SaveState(QCborMap& map) const override;
    void LoadState(CborReader& reader) override;

private:
    OwnerPtr<LevelImpl> m_level;
    ModelShapeHolder m_holder;
    ElementId m_ownerFamilyId;
};

class ModelViewImpl final : public ElementImpl<IModelView> {
public:
    ModelViewImpl(DocumentImpl* document, ElementId id);

    ElementKind Kind() const override { return ElementKind::ModelView; }
    std::wstring GetName() const override { return Basic().GetName(); }
    const std::wstring& GetViewTypeName() const override { return m_typeName; }
    BuiltInViewType GetBuiltInViewType() const override { return m_builtIn; }
    Vector3d GetOrigin() const override { return m_origin; }
    Vector3d GetRightDirection() const override { return m_right; }
    Vector3d GetUpDirection() const override { return m_up; }
    Vector3d GetViewDirection() const override { return m_view; }
    void SetOrigin(const Vector3d& origin) override;
    void SetDirections(const Vector3d& right, const Vector3d& up, const Vector3d& view) override;
    OwnerPtr<IPlane> GetWorkPlane() const override { return m_workPlane ? m_workPlane->Clone() : nullptr; }
    void SetWorkPlane(OwnerPtr<IPlane> plane) override;
    ElementId GetWorkLevelId() const override { return m_workLevel; }
    void SetWorkLevelId(const ElementId& levelId) override;
    bool GetNumericProperty(const std::wstring& name, double& value) const override;
    void SetNumericProperty(const std::wstring& name, double value) override;
    std::vector<const IGraphicsElementShape*> GetVisibleElementShapes() const override;
    void SetElementHidden(const ElementId& id, bool hidden) override;
    bool IsElementHidden(const ElementId& id) const override { return m_hidden.count(id.AsInt64()) != 0; }

    void Init(const std::wstring& typeName, BuiltInViewType builtIn)
    {
        m_typeName = typeName;
        m_builtIn = builtIn;
    }

protected:
    void SaveState(QCborMap& map) const override;
    void LoadState(CborReader& reader) override;

private:
    void Reset();

    std::wstring m_typeName;
    BuiltInViewType m_builtIn = BuiltInViewType::Invalid;
    Vector3d m_origin;
    Vector3d m_right;
    Vector3d m_up;
    Vector3d m_view;
    OwnerPtr<IPlane> m_workPlane;
    ElementId m_workLevel;
    std::map<std::wstring, double> m_properties;
    std::set<qint64> m_hidden;
};

class GraphicsStyleImpl final : public ElementImpl<IGraphicsStyle> {
public:
    using ElementImpl::ElementImpl;
    ElementKind Kind() const override { return ElementKind::GraphicsStyle; }
    OwnerPtr<IGraphicsStyleData> GetStyleData() const override { return m_data ? m_data->Clone() : nullptr; }
    bool SetStyleData(OwnerPtr<IGraphicsStyleData> data) override;
    const IGraphicsStyleData* Data() const { return m_data.get(); }

protected:
    void SaveState(QCborMap& map) const override;
    void LoadState(CborReader& reader) override;

private:
    OwnerPtr<IGraphicsStyleData> m_data;
};

class GraphicsMaterialImpl final : public ElementImpl<IGraphicsMaterial> {
public:
    using ElementImpl::ElementImpl;
    ElementKind Kind() const override { return ElementKind::GraphicsMaterial; }
    OwnerPtr<IGraphicsMaterialData> GetMaterialData() const override { return m_data ? m_data->Clone() : nullptr; }
    bool SetMaterialData(OwnerPtr<IGraphicsMaterialData> data) override;
    const IGraphicsMaterialData* Data() const { return m_data.get(); }

protected:
    void SaveState(QCborMap& map) const override;
    void LoadState(CborReader& reader) override;

private:
    OwnerPtr<IGraphicsMaterialData> m_data;
};

class FamilyImpl final : public ElementImpl<IFamily> {
public:
    using ElementImpl::ElementImpl;
    ElementKind Kind() const override { return ElementKind::Family; }
    std::wstring GetName() const override { return Basic().GetName(); }
    std::vector<IInstanceType*> GetInstanceTypes() const override;
    std::vector<ElementId> GetInstanceTypeIds() const override { return m_typeIds; }
    bool IsFromPointFamilyTemplate() const override { return m_pointTemplate; }
    bool IsInplace() const override { return m_inplace; }
    UniIdentity GetInplaceCategory() const override { return m_inplaceCategory; }
    bool IsVisibleForEdit() const override { return m_visibleForEdit; }
    const IGraphicsElementShape* GetFamilyShape() const override { return m_shape.get(); }

    // Takes the file's flags and the (already remapped) shape.
    void AssignFrom(const FamilyFileData& data, OwnerPtr<IGraphicsElementShape> shape);
    void SetTypeIds(std::vector<ElementId> ids);
    const std::vector<ElementId>& SharedGeometryIds() const { return m_sharedGeometryIds; }
    void SetSharedGeometryIds(std::vector<ElementId> ids);

protected:
    void SaveState(QCborMap& map) const override;
    void LoadState(CborReader& reader) override;

private:
    std::vector<ElementId> m_typeIds;
    bool m_pointTemplate = false;
    bool m_inplace = false;
    UniIdentity m_inplaceCategory;
    bool m_visibleForEdit = true;
    OwnerPtr<IGraphicsElementShape> m_shape;
    std::vector<ElementId> m_sharedGeometryIds;
};

class FamilyConfigImpl final : public ElementImpl<IFamilyConfigElement> {
public:
    using ElementImpl::ElementImpl;
    ElementKind Kind() const override { return ElementKind::FamilyConfig; }
    std::wstring GetFamilyName() const override { return Basic().GetName(); }
    std::wstring GetFamilyDocumentPath(const IDocument* document) const override;
    const std::wstring& GetStoredFamilyDocumentPath() const override { return m_path; }
    void SetFamilyDocumentPath(const std::wstring& path) override;

protected:
    void SaveState(QCborMap& map) const override;
    void LoadState(CborReader& reader) override;

private:
    std::wstring m_path;
};

class InstanceTypeImpl final : public ElementImpl<IInstanceType> {
public:
    InstanceTypeImpl(DocumentImpl* document, ElementId id) : ElementImpl(document, id), m_parameters(this), m_external(this) {}
    ElementKind Kind() const override { return ElementKind::InstanceType; }
    IFamily* GetFamily() const override;
    ElementId GetFamilyId() const override { return m_familyId; }
    IElementParameters* GetElementParameters() override { return &m_parameters; }
    const IElementParameters* GetElementParameters() const override { return &m_parameters; }
    IExternalDataComponent* GetExternalDataComponent() override { return &m_external; }
    const IExternalDataComponent* GetExternalDataComponent() const override { return &m_external; }

    void SetFamilyId(const ElementId& id) { m_familyId = id; }
    ParameterSet& Parameters() { return m_parameters; }

protected:
    void SaveState(QCborMap& map) const override;
    void LoadState(CborReader& reader) override;

private:
    ElementId m_familyId;
    ParameterSet m_parameters;
    ExternalDataComponent m_external;
};

class InstanceImpl;

class PositionImpl final : public IElementPosition, public IPositionGeometry2d {
public:
    explicit PositionImpl(InstanceImpl* owner) : m_owner(owner) {}
    const IPositionGeometry2d* GetPositionGeometry2d() const override { return this; }
    void Translate(const Vector3d& offset) override;
    void SetLocationPoint(const Vector3d& point) override;
    Vector3d GetLocationPoint() const override { return m_point; }

    Vector3d m_point;

private:
    InstanceImpl* m_owner;
};

class InstanceImpl final : public ElementImpl<IInstance> {
public:
    InstanceImpl(DocumentImpl* document, ElementId id)
        : ElementImpl(document, id), m_position(this), m_parameters(this), m_external(this) {}

    ElementKind Kind() const override { return ElementKind::Instance; }
    ElementId InstanceTypeId() const override { return m_typeId; }
    const IElementModelShape* GetElementModelShape() const override { return m_holder.m_shape ? &m_holder : nullptr; }
    IElementPosition* GetElementPosition() override { return &m_position; }
    const IElementPosition* GetElementPosition() const override { return &m_position; }
    IElementParameters* GetElementParameters() override { return &m_parameters; }
    const IElementParameters* GetElementParameters() const override { return &m_parameters; }
    IExternalDataComponent* GetExternalDataComponent() override { return &m_external; }
    const IExternalDataComponent* GetExternalDataComponent() const override { return &m_external; }

    IInstanceType* GetInstanceType() const override;
    IFamily* GetFamily() const override;
    ElementId GetAssociatedLevelId() const override { return m_associatedLevel; }
    ElementId GetStoreyLevelId() const override { return m_storeyLevel; }
    void SetStoreyLevelId(const ElementId& levelId) override;

    // The family's shape placed at the location point (none without a family shape).
    void Regenerate() override;

    void InitPlacement(const ElementId& typeId, const ElementId& level, const Vector3d& point)
    {
        m_typeId = typeId;
        m_associatedLevel = level;
        m_storeyLevel = level;
        m_position.m_point = point;
    }
    void SetInstanceTypeId(const ElementId& typeId)
    {
        Touch();
        m_typeId = typeId;
    }
    ParameterSet& Parameters() { return m_parameters; }

protected:
    void SaveState(QCborMap& map) const override;
    void LoadState(CborReader& reader) override;

private:
    ElementId m_typeId;
    ElementId m_associatedLevel;
    ElementId m_storeyLevel;
    PositionImpl m_position;
    ParameterSet m_parameters;
    ExternalDataComponent m_external;
    ModelShapeHolder m_holder;
};

class FamilyDefinitionImpl final : public ElementImpl<IFamilyDefinition> {
public:
    using ElementImpl::ElementImpl;
    ElementKind Kind() const override { return ElementKind::FamilyDefinition; }
    const FamilyFileData& GetFamilyData() const override { return m_data; }
    void SetFamilyData(const FamilyFileData& data) override;
    void InitData(FamilyFileData data) { m_data = std::move(data); }

protected:
    void SaveState(QCborMap& map) const override;
    void LoadState(CborReader& reader) override;

private:
    FamilyFileData m_data;
};

// The document behind an interface pointer; null for a null or foreign document.
DocumentImpl* Impl(const IDocument* document);

// Family data <-> CBOR (the body of a family file and the state of a family definition).
QCborMap FamilyDataToCbor(const FamilyFileData& data);
bool FamilyDataFromCbor(const QCborMap& map, FamilyFileData& data, QString* error);

} // namespace qolt::model_detail
