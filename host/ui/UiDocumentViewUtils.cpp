// qolt::UiDocumentViewUtils: short ways to the current UI document and view.
#include "qolt/IModelView.h"
#include "qolt/IUiDocument.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/IUiView.h"
#include "qolt/UiDocumentViewUtils.h"

namespace qolt {

IUiDocument* UiDocumentViewUtils::GetCurrentUiDocument()
{
    return IUiDocumentViewManager::Get()->GetCurrentUiDocument();
}

IDocument* UiDocumentViewUtils::GetCurrentDocument()
{
    IUiDocument* uiDocument = GetCurrentUiDocument();
    return uiDocument ? uiDocument->GetDbDocument() : nullptr;
}

IUiView* UiDocumentViewUtils::GetCurrentUiView()
{
    return IUiDocumentViewManager::Get()->GetCurrentUiView();
}

IModelView* UiDocumentViewUtils::GetCurrentModelView()
{
    IUiView* view = GetCurrentUiView();
    return view ? view->GetModelView() : nullptr;
}

} // namespace qolt
