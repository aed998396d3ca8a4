// Model views: plans and 3D views, their cameras and work levels.
#pragma once
#include "ElementState.h"

#include "qolt/IModelView.h"
#include "qolt/IPlane.h"

#include <map>
#include <set>

namespace qolt::model_detail {

// Declares the view element: getters return the stored camera, level and property state, while
// setters that change it are in the source file. The type name and built-in type have no public
// setter in the interface part and come from Init or LoadState. The other fields get their
// defaults from Reset.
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
    // Hands out a copy, so changing it does not alter the view; pass it back through SetWorkPlane
    // for that.
    OwnerPtr<IPlane> GetWorkPlane() const override { return m_workPlane ? m_workPlane->Clone() : nullptr; }
    void SetWorkPlane(OwnerPtr<IPlane> plane) override;
    ElementId GetWorkLevelId() const override { return m_workLevel; }
    void SetWorkLevelId(const ElementId& levelId) override;
    bool GetNumericProperty(const std::wstring& name, double& value) const override;
    void SetNumericProperty(const std::wstring& name, double value) override;
    std::vector<const IGraphicsElementShape*> GetVisibleElementShapes() const override;
    void SetElementHidden(const ElementId& id, bool hidden) override;
    bool IsElementHidden(const ElementId& id) const override { return m_hidden.count(id.AsInt64()) != 0; }

    // Calls no Touch, unlike the setters; IModelView::Create runs it before the view joins the
    // document.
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
    // May be null, after SetWorkPlane with null or after loading a view without one.
    OwnerPtr<IPlane> m_workPlane;
    ElementId m_workLevel;
    // Keyed by name; a plan reads its range from here as offsets from the work level's elevation.
    std::map<std::wstring, double> m_properties;
    // Element ids as integers. Being a set, it holds no duplicates and is saved in ascending
    // order.
    std::set<qint64> m_hidden;
};

} // namespace qolt::model_detail
