// qolt::ISelection: what the user has selected, per document.
#pragma once
#include "qolt/IGraphicsNodeReference.h"

#include <functional>

namespace qolt {

class IDocument;

// What the user has selected, per document: a set of graphics-node references. The answers
// without a document are about the current UI document's selection (empty when there is none).
// Changes notify the observers (the views redraw). GUI thread only.
class ISelection {
public:
    virtual ~ISelection() = default;

    // The process-wide selection service; never null while the UI library is loaded.
    static ISelection* Get();

    // The current UI document's selection. The reference stays valid until the next change.
    virtual const GraphicsNodeReferenceOwnerPtrSet& GetSelectedObjects() const = 0;
    virtual const GraphicsNodeReferenceOwnerPtrSet& GetSelectedObjects(const IDocument* document) const = 0;

    // Each returns whether the selection changed. A null document or reference changes nothing.
    virtual bool Add(const IDocument* document, const IGraphicsNodeReference& reference) = 0;
    virtual bool Delete(const IDocument* document, const IGraphicsNodeReference& reference) = 0;
    // Takes every reference of the set (those that are selected) out of the selection.
    virtual bool DeleteGraphicsNodeReferences(const IDocument* document,
                                              const GraphicsNodeReferenceOwnerPtrSet& references) = 0;
    // The selection becomes a copy of the set.
    virtual bool ReplaceAll(const IDocument* document, const GraphicsNodeReferenceOwnerPtrSet& references) = 0;
    virtual bool Clear(const IDocument* document) = 0;
    virtual bool IsSelected(const IDocument* document, const ElementId& elementId) const = 0;

    // Forgets everything about a document (it is closing).
    virtual void ForgetDocument(const IDocument* document) = 0;

    // Called after every change with the document whose selection changed. Returns a handle.
    virtual int AddObserver(std::function<void(const IDocument*)> observer) = 0;
    virtual void RemoveObserver(int handle) = 0;
};

} // namespace qolt
