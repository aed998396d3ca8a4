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
    static std::wstring GetModelViewType(const qolt::IModelView* modelView);
    // The level the view works on; InvalidID for a null view or a view without work level.
    static qolt::ElementId GetWorkLevelId(const qolt::IModelView* modelView);
};

} // namespace cv
