// cv::YarvMoveUtils: moving an element from one point to another.
#include "cv/YarvMoveUtils.h"

#include "qolt/IDocument.h"
#include "qolt/IElement.h"
#include "qolt/IElementPosition.h"
#include "qolt/IRegenerator.h"

using namespace qolt;

namespace cv {

bool YarvMoveUtils::MoveElement(IElement* element, const Vector3d& from, const Vector3d& to, const IModelView*)
{
    IElementPosition* position = element ? element->GetElementPosition() : nullptr;
    if (!position)
        return false;
    position->Translate(to - from);
    if (IDocument* doc = element->GetDocument())
        doc->GetRegenerator()->RegenerateElement(element->GetElementId());
    return true;
}

} // namespace cv
