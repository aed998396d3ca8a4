// Making an element of a stored kind.
#include "Elements.h"

namespace qolt::model_detail {

// Turns a stored element kind into a new element of the class that implements it, built with the
// given document and id. The caller owns the result; nothing here adds it to the document or loads
// its state.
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
    // Reached for a kind without a case above, so callers must be ready for null.
    return nullptr;
}

} // namespace qolt::model_detail
