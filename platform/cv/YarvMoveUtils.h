// cv::YarvMoveUtils: moving an element from one point to another.
#pragma once
#include "qolt/Vector3d.h"

namespace qolt {
class IElement;
class IModelView;
}

namespace cv {

class YarvMoveUtils {
public:
    // Moves the element by to - from and regenerates it. False for a null element or one without
    // a position. The view is the one the move is made in; it may be null.
    static bool MoveElement(qolt::IElement* element, const qolt::Vector3d& from, const qolt::Vector3d& to,
                            const qolt::IModelView* modelView);
};

} // namespace cv
