// cv::YarvModelViewUtil: a model view's type and work level.
#pragma once
#include "qolt/ElementId.h"

#include <string>

namespace qolt {
class IModelView;
}

namespace cv {

class YarvModelViewUtil {
public:
    // The view's type name ("PlanViewType", "View3DViewType", ...); empty for a null view.
    static std::wstring GetModelViewType(const qolt::IModelView* view);
    // The view's work level; InvalidID for a null view or a view without one.
    static qolt::ElementId GetWorkLevelId(const qolt::IModelView* view);
};

} // namespace cv
