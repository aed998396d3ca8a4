#pragma once
#include "DocumentImpl.h"
#include "ElementCore.h"

#include "qolt/IElementModelShape.h"
#include "qolt/IGraphicsElementShape.h"

#include <vector>

// What the element kinds share: the shape an element holds, and the pieces of element state
// that several kinds keep (a shape, a list of ids).
namespace qolt::model_detail {

class ModelShapeHolder final : public IElementModelShape {
public:
    const IGraphicsElementShape* GetGraphicsElementShape() const override { return m_shape.get(); }
    OwnerPtr<IGraphicsElementShape> m_shape;
};

// Shape <-> CBOR for element state (null shapes are absent keys).
void SaveShape(QCborMap& map, const char* key, const IGraphicsElementShape* shape);
OwnerPtr<IGraphicsElementShape> LoadShape(CborReader& reader, const char* key);

// Element ids <-> CBOR array of integers; a non-integer fails the reader.
QCborArray IdsToCbor(const std::vector<ElementId>& ids);
std::vector<ElementId> IdsFromCbor(CborReader& reader, const QCborArray& array);

// The document behind an interface pointer; null for a null or foreign document.
DocumentImpl* Impl(const IDocument* document);

} // namespace qolt::model_detail
