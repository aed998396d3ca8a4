// qolt::InplaceEditSharedContent: the start of an in-place edit or creation.
#pragma once
#include "qolt/ElementId.h"
#include "qolt/InplaceEditSharedModelViewInfo.h"
#include "qolt/NdbObject.h"
#include "qolt/UniIdentity.h"
#include "qolt/Vector3d.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qolt {

// The start of an in-place edit or creation: the family (category, name, file), the edited
// instance (edit only), the insertion point, the project's views and current view, and the
// project's listening port.
class InplaceEditSharedContent : public RpcSharedObject {
    QOLT_NDB_CLASS(InplaceEditSharedContent)
public:
    InplaceEditSharedContent() = default;

    const UniIdentity& GetCategoryId() const { return m_categoryId; }
    void SetCategoryId(const UniIdentity& id) { m_categoryId = id; }
    const std::wstring& GetCurrentViewName() const { return m_currentViewName; }
    void SetCurrentViewName(const std::wstring& name) { m_currentViewName = name; }
    const std::wstring& GetEditFamilyFilePath() const { return m_editFamilyFilePath; }
    void SetEditFamilyFilePath(const std::wstring& path) { m_editFamilyFilePath = path; }
    // InvalidID when a new family is created.
    const ElementId& GetEditingElementId() const { return m_editingElementId; }
    void SetEditingElementId(const ElementId& id) { m_editingElementId = id; }
    const std::wstring& GetFamilyName() const { return m_familyName; }
    void SetFamilyName(const std::wstring& name) { m_familyName = name; }
    const Vector3d& GetInsertionPoint() const { return m_insertionPoint; }
    void SetInsertionPoint(const Vector3d& point) { m_insertionPoint = point; }
    // Takes the views over. Null entries are kept and travel as absent views.
    const std::vector<OwnerPtr<InplaceEditSharedModelViewInfo>>& GetViewInfos() const { return m_viewInfos; }
    void SetViewInfos(std::vector<OwnerPtr<InplaceEditSharedModelViewInfo>> views) { m_viewInfos = std::move(views); }
    std::uint16_t GetProjectAppPort() const { return m_projectAppPort; }
    void SetProjectAppPort(std::uint16_t port) { m_projectAppPort = port; }

    void Serialize(QDataStream& out) const override;
    bool Deserialize(QDataStream& in) override;

private:
    UniIdentity m_categoryId;
    std::wstring m_currentViewName;
    std::wstring m_editFamilyFilePath;
    ElementId m_editingElementId;
    std::wstring m_familyName;
    Vector3d m_insertionPoint;
    std::vector<OwnerPtr<InplaceEditSharedModelViewInfo>> m_viewInfos;
    std::uint16_t m_projectAppPort = 0;
};

} // namespace qolt
