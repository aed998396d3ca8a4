// The pieces of element state the element kinds share, and their CBOR forms.
#pragma once
#include "DocumentImpl.h"
#include "ElementCore.h"

#include "qolt/FamilyFileData.h"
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
// The shape in `data` (one whole CBOR item) read straight from its bytes, when they are in the
// layout WriteShape gives and pass every check the graphics codec makes; null for anything else,
// which the codec then reads (or refuses) itself. LoadShape tries this first. With `length`, the
// shape is the item at the front of the `size` bytes, and length says where it ended.
OwnerPtr<IGraphicsElementShape> ReadShapeBytes(const char* data, qint64 size, qint64* length = nullptr);
// SaveShape's pair written out: how many pairs (0 or 1).
int WriteShape(CborWriter& out, const char* key, const IGraphicsElementShape* shape);

// Element ids <-> CBOR array of integers; a non-integer fails the reader.
QCborArray IdsToCbor(const std::vector<ElementId>& ids);
std::vector<ElementId> IdsFromCbor(CborReader& reader, const QCborArray& array);

// Driven dimensions <-> CBOR: an array of { "parameter": identity, "axis": 0..2, "node": index },
// "node" left out for the whole shape. The key is optional: written only for a list that is not
// empty, read as empty when absent; a malformed entry fails the reader.
void SaveDrivenDimensions(QCborMap& map, const char* key, const std::vector<FamilyDrivenDimension>& dimensions);
std::vector<FamilyDrivenDimension> LoadDrivenDimensions(CborReader& reader, const char* key);

// The document behind an interface pointer; null for a null or foreign document.
DocumentImpl* Impl(const IDocument* document);

// The first element of the kind named name in document, as its implementation T; null when
// there is none or no document.
template <typename T>
T* FirstNamedIn(const IDocument* document, ElementKind kind, const std::wstring& name)
{
    const DocumentImpl* doc = Impl(document);
    return doc ? static_cast<T*>(doc->FirstNamed(kind, name)) : nullptr;
}

// Every element of the kind in document, implemented by T (empty without a document).
template <typename Interface, typename T>
std::vector<Interface*> ElementsOfKindIn(const IDocument* document, ElementKind kind)
{
    const DocumentImpl* doc = Impl(document);
    return doc ? doc->ElementsOfKind<Interface, T>(kind) : std::vector<Interface*>();
}

} // namespace qolt::model_detail
