// qolt::InplaceEditSharedViewContent: the answer to a view-data request.
#pragma once
#include "qolt/ElementId.h"
#include "qolt/IGraphicsMaterialData.h"
#include "qolt/IGraphicsStyleData.h"
#include "qolt/InplaceEditSharedCameraInfo.h"
#include "qolt/InplaceEditSharedElementInfo.h"
#include "qolt/NdbObject.h"

#include <map>
#include <string>
#include <vector>

namespace qolt {

// The answer to a view-data request: the view's name, its camera (may be absent), the
// surrounding elements' graphics, and the styles and materials those graphics use, keyed by
// the id of the style or material element.
class InplaceEditSharedViewContent : public RpcSharedObject {
    QOLT_NDB_CLASS(InplaceEditSharedViewContent)
public:
    using StyleMap = std::map<ElementId, OwnerPtr<IGraphicsStyleData>>;
    using MaterialMap = std::map<ElementId, OwnerPtr<IGraphicsMaterialData>>;
    using ElementInfos = std::vector<OwnerPtr<InplaceEditSharedElementInfo>>;

    InplaceEditSharedViewContent() = default;

    const std::wstring& GetViewName() const { return m_viewName; }
    void SetViewName(const std::wstring& name) { m_viewName = name; }
    // Null when the view has no camera.
    const InplaceEditSharedCameraInfo* GetCameraInfo() const { return m_cameraInfo.get(); }
    void SetCameraInfo(OwnerPtr<InplaceEditSharedCameraInfo> camera) { m_cameraInfo = std::move(camera); }

    // Keeps a copy of the data under the id; a later call with the same id replaces it. False,
    // and nothing kept, for null data.
    bool AddStyleInfo(const ElementId& styleId, const IGraphicsStyleData* data);
    bool AddMaterialInfo(const ElementId& materialId, const IGraphicsMaterialData* data);
    const StyleMap& GetStyleInfos() const { return m_styles; }
    const MaterialMap& GetMaterialInfos() const { return m_materials; }

    // Null entries may be put in; they travel as absent and come back as null.
    ElementInfos& GetSharedElementInfosFW() { return m_elementInfos; }
    const ElementInfos& GetSharedElementInfos() const { return m_elementInfos; }

    void Serialize(QDataStream& out) const override;
    bool Deserialize(QDataStream& in) override;

private:
    std::wstring m_viewName;
    OwnerPtr<InplaceEditSharedCameraInfo> m_cameraInfo;
    StyleMap m_styles;
    MaterialMap m_materials;
    ElementInfos m_elementInfos;
};

} // namespace qolt
