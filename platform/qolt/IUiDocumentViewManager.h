// qolt::IUiDocumentViewManager: the UI documents and views, and which are current.
#pragma once
#include "qolt/ElementId.h"

#include <functional>
#include <string>
#include <vector>

namespace qolt {

class IDocument;
class IUiDocument;
class IUiView;

// The UI documents and their views, and which of them is current. Opening a UI document does
// not open a model document: it shows one that qolt::IApplication holds. GUI thread only.
class IUiDocumentViewManager {
public:
    virtual ~IUiDocumentViewManager() = default;

    // The process-wide manager; never null while the UI library is loaded.
    static IUiDocumentViewManager* Get();

    // Null when no UI document is open.
    virtual IUiDocument* GetCurrentUiDocument() const = 0;
    // The current UI document's active view; null when none.
    virtual IUiView* GetCurrentUiView() const = 0;
    // Open UI documents, oldest first.
    virtual std::vector<IUiDocument*> GetAllUiDocuments() const = 0;
    virtual IUiDocument* GetUiDocumentById(int uiDocumentId) const = 0;
    // The UI document that shows a model document, looked up by the model document's runtime
    // id (qolt::IDocument::GetRuntimeId); null when none does.
    virtual IUiDocument* GetUiDocumentByRuntimeId(const std::wstring& documentRuntimeId) const = 0;
    virtual IUiDocument* GetUiDocumentByDbDocument(const IDocument* document) const = 0;

    // Makes the UI document current, and in it the view with uiViewId (-1: keep the document's
    // active view). False when there is no such document or view; nothing changes then.
    virtual bool SwitchCurrentUiDocument(int uiDocumentId, int uiViewId) = 0;
    // Makes the view and its document current.
    virtual bool ActivateUiView(IUiView* uiView) = 0;
    // Repaints a view: at once when immediately is true, else at the next paint event. False
    // for a view that is not open.
    virtual bool UpdateUiView(IUiView* uiView, bool immediately) = 0;

    // Shows a model document: a new UI document with views on the given model views (none
    // given: the first plan view and the first 3D view, else the first view). An existing UI
    // document of that document is returned as it is. Becomes current. Null for a null document.
    virtual IUiDocument* OpenUiDocument(IDocument* document, const std::vector<ElementId>& modelViewIds = {}) = 0;
    // Opens a view on a model view of the document (or returns the open one) and activates it.
    virtual IUiView* OpenUiView(IUiDocument* uiDocument, const ElementId& modelViewId) = 0;
    virtual bool CloseUiView(IUiView* uiView) = 0;
    // Closes the UI document and its views; the model document stays open. The next open UI
    // document (if any) becomes current.
    virtual bool CloseUiDocument(int uiDocumentId) = 0;
    virtual void CloseAllUiDocuments() = 0;

    // Called after the current UI document or view changed (old and new view; either may be
    // null), and after documents or views were opened or closed (both null). Returns a handle.
    using Observer = std::function<void(IUiView* previousView, IUiView* currentView)>;
    virtual int AddObserver(Observer observer) = 0;
    virtual void RemoveObserver(int handle) = 0;
};

} // namespace qolt
