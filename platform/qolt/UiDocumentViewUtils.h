// qolt::UiDocumentViewUtils: short ways to the current UI document and view.
#pragma once

namespace qolt {

class IDocument;
class IModelView;
class IUiDocument;
class IUiView;

// Short ways to the current objects of qolt::IUiDocumentViewManager; each is null if missing.
class UiDocumentViewUtils {
public:
    static IUiDocument* GetCurrentUiDocument();
    static IDocument* GetCurrentDocument();
    static IUiView* GetCurrentUiView();
    static IModelView* GetCurrentModelView();
};

} // namespace qolt
