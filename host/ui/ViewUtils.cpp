// Small utilities over the current UI objects and model views.
#include "cv/YarvModelViewUtil.h"
#include "cv/YarvMoveUtils.h"
#include "qolt/IDocument.h"
#include "qolt/IElementPosition.h"
#include "qolt/IModelView.h"
#include "qolt/IRegenerator.h"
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

namespace cv {

std::wstring YarvModelViewUtil::GetModelViewType(const qolt::IModelView* view)
{
    // An empty name stands for "no view", so callers may pass the current model view without
    // testing it first.
    return view ? view->GetViewTypeName() : std::wstring();
}

qolt::ElementId YarvModelViewUtil::GetWorkLevelId(const qolt::IModelView* view)
{
    // Without a view the answer is InvalidID, which callers have to expect before they look up a
    // level with it.
    return view ? view->GetWorkLevelId() : qolt::ElementId::InvalidID;
}

// Moves by the difference of the two points, so from need not be the element's own position: from
// (1,0,0) to (4,2,0) shifts it by (3,2,0). False means nothing was moved, because the element or
// its position is missing.
bool YarvMoveUtils::MoveElement(qolt::IElement* element, const qolt::Vector3d& from, const qolt::Vector3d& to,
                                const qolt::IModelView* /*modelView*/)
{
    if (!element)
        return false;
    qolt::IElementPosition* position = element->GetElementPosition();
    if (!position)
        return false;
    position->Translate(to - from);
    // Regeneration comes after the shift so that it works from the new position. It is optional:
    // without a document or regenerator the element has still moved and the result stays true.
    if (qolt::IDocument* document = element->GetDocument())
        if (qolt::IRegenerator* regenerator = document->GetRegenerator())
            regenerator->RegenerateElement(element->GetElementId());
    return true;
}

} // namespace cv
