// cv::YarvModelViewUtil: a model view's type and work level.
#include "cv/YarvModelViewUtil.h"

#include "qolt/IModelView.h"

using namespace qolt;

namespace cv {

std::wstring YarvModelViewUtil::GetModelViewType(const IModelView* view)
{
    return view ? view->GetViewTypeName() : std::wstring();
}

ElementId YarvModelViewUtil::GetWorkLevelId(const IModelView* view)
{
    return view ? view->GetWorkLevelId() : ElementId::InvalidID;
}

} // namespace cv
