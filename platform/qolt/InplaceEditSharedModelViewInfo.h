// qolt::InplaceEditSharedModelViewInfo: one project view as the family editor sees it.
#pragma once
#include "qolt/BuiltInViewType.h"
#include "qolt/IPlane.h"
#include "qolt/NdbObject.h"
#include "qolt/Vector3d.h"

#include <string>

namespace qolt {

// One model view of the project as the family editor sees it: its type name (such as
// "PlanViewType"), its name, its built-in type, its frame and its work plane, all in project
// coordinates. As the content of a view-data request it names the wanted view by type name
// and name.
class InplaceEditSharedModelViewInfo : public RpcSharedObject {
    QOLT_NDB_CLASS(InplaceEditSharedModelViewInfo)
public:
    // For the class registry; the decoder fills it.
    InplaceEditSharedModelViewInfo() = default;
    InplaceEditSharedModelViewInfo(const std::wstring& viewTypeName, const std::wstring& viewName,
                                   BuiltInViewType builtInViewType)
        : m_viewTypeName(viewTypeName), m_viewName(viewName), m_builtInViewType(builtInViewType)
    {
    }

    const std::wstring& GetViewTypeName() const { return m_viewTypeName; }
    const std::wstring& GetViewName() const { return m_viewName; }
    BuiltInViewType GetBuiltInViewType() const { return m_builtInViewType; }

    const Vector3d& GetOrigin() const { return m_origin; }
    void SetOrigin(const Vector3d& origin) { m_origin = origin; }
    const Vector3d& GetRightDirection() const { return m_rightDirection; }
    void SetRightDirection(const Vector3d& direction) { m_rightDirection = direction; }
    const Vector3d& GetUpDirection() const { return m_upDirection; }
    void SetUpDirection(const Vector3d& direction) { m_upDirection = direction; }
    const Vector3d& GetViewDirection() const { return m_viewDirection; }
    void SetViewDirection(const Vector3d& direction) { m_viewDirection = direction; }
    // Null when the view has no work plane.
    const IPlane* GetWorkPlane() const { return m_workPlane.get(); }
    void SetWorkPlane(OwnerPtr<IPlane> plane) { m_workPlane = std::move(plane); }

    void Serialize(QDataStream& out) const override;
    bool Deserialize(QDataStream& in) override;

private:
    std::wstring m_viewTypeName;
    std::wstring m_viewName;
    BuiltInViewType m_builtInViewType = BuiltInViewType::Invalid;
    Vector3d m_origin;
    Vector3d m_rightDirection;
    Vector3d m_upDirection;
    Vector3d m_viewDirection;
    OwnerPtr<IPlane> m_workPlane;
};

} // namespace qolt
