// qolt::IUiDocument: a document as the UI shows it.
#pragma once
#include "qolt/ElementId.h"

#include <string>
#include <vector>

namespace qolt {

class IDocument;
class IUiView;

// A document as the UI shows it: the model document and the views open on it. Owned by the
// UI document-view manager. GUI thread only.
class IUiDocument {
public:
    virtual ~IUiDocument() = default;

    // Unique in the process, never reused; the id the manager switches by.
    virtual int GetId() const = 0;
    // The model document; owned by qolt::IApplication, never null while the UI document lives.
    virtual IDocument* GetDbDocument() const = 0;
    // Open views in the order they were opened.
    virtual std::vector<IUiView*> GetAllUiViews() const = 0;
    // Null when no open view shows that model view.
    virtual IUiView* GetUiViewByModelViewId(const ElementId& modelViewId) const = 0;
    // The view last made current in this document; null when none is open.
    virtual IUiView* GetActiveUiView() const = 0;
};

} // namespace qolt
