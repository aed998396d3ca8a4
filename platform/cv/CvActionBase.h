// cv::CvActionBase: the application's action base.
#pragma once
#include "qolt/ActionBase.h"

namespace cv {

// The application's action base: picks with a cross-hair cursor.
class CvActionBase : public qolt::ActionBase {
public:
    CvActionBase() { SetCursorType(qolt::CursorType::Crosshair); }
};

} // namespace cv
