// The family element: its types, shape and flags.
#pragma once
#include "ElementState.h"

#include "qolt/FamilyFileData.h"
#include "qolt/IFamily.h"

namespace qolt::model_detail {

// A family in a project: its name is the element's name, its types and shared geometry are
// separate elements known by id, and its shape is owned here. AssignFrom takes what belongs to the
// family alone, while the id lists are set once the elements behind them exist.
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
    // Replaces the whole list, whose order is the order GetInstanceTypes returns. Types dropped
    // from it are not deleted from the document.
    void SetTypeIds(std::vector<ElementId> ids);
    const std::vector<ElementId>& SharedGeometryIds() const { return m_sharedGeometryIds; }
    // The former geometry elements are not deleted here; a caller that replaces them does that
    // first.
    void SetSharedGeometryIds(std::vector<ElementId> ids);
    // Which type or instance parameters drive which dimensions of the family shape.
    const std::vector<FamilyDrivenDimension>& DrivenDimensions() const { return m_drivenDimensions; }

protected:
    void SaveState(QCborMap& map) const override;
    void LoadState(CborReader& reader) override;

private:
    // Ids rather than pointers, so an element that is gone is noticed at lookup.
    std::vector<ElementId> m_typeIds;
    bool m_pointTemplate = false;
    bool m_inplace = false;
    UniIdentity m_inplaceCategory;
    bool m_visibleForEdit = true;
    OwnerPtr<IGraphicsElementShape> m_shape;
    std::vector<ElementId> m_sharedGeometryIds;
    std::vector<FamilyDrivenDimension> m_drivenDimensions;
};

} // namespace qolt::model_detail
