// qolt::IUiView: a window onto one model view.
#pragma once
#include "qolt/ElementId.h"

#include <string>

namespace qolt {

class ICanvas;
class IModelView;
class IUiDocument;

// A window onto one model view of a UI document. Owned by its UI document; valid until the
// view or the document is closed. GUI thread only.
class IUiView {
public:
    virtual ~IUiView() = default;

    // Unique in the process, never reused.
    virtual int GetId() const = 0;
    // Null when the model view was deleted from the document (the view then shows nothing).
    virtual IModelView* GetModelView() const = 0;
    virtual ElementId GetModelViewId() const = 0;
    virtual IUiDocument* GetUiDocument() const = 0;
    // Never null.
    virtual ICanvas* GetCanvas() const = 0;
    // The model view's name (kept from when the view was opened if the model view is gone).
    virtual std::wstring GetName() const = 0;
};

} // namespace qolt
