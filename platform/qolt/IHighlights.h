// qolt::IHighlights: the references the views draw emphasised.
#pragma once
#include "qolt/IGraphicsNodeReference.h"

#include <functional>

namespace qolt {

class IDocument;

// References the views draw emphasised (for example what an operation has just created),
// independent of the selection. They belong to the document that was current when they were
// set. GUI thread only.
class IHighlights {
public:
    virtual ~IHighlights() = default;

    // The process-wide highlights; never null while the UI library is loaded.
    static IHighlights* Get();

    // The highlights become copies of the list, for the current UI document (none: nothing is
    // kept). Null entries are skipped.
    virtual void ReplaceHighlights(const GraphicsNodeReferenceOwnerPtrVector& references) = 0;
    virtual void ReplaceHighlights(const IDocument* document, const GraphicsNodeReferenceOwnerPtrVector& references) = 0;
    virtual void Clear() = 0;
    // The highlighted references of a document (empty for any other document).
    virtual GraphicsNodeReferenceOwnerPtrVector GetHighlights(const IDocument* document) const = 0;
    virtual bool IsHighlighted(const IDocument* document, const ElementId& elementId) const = 0;

    virtual int AddObserver(std::function<void(const IDocument*)> observer) = 0;
    virtual void RemoveObserver(int handle) = 0;
};

} // namespace qolt
