// cv::WrenUiUtils: the host's main window as a widget.
#pragma once

class QWidget;

namespace cv {

class WrenUiUtils {
public:
    // The host's main window (qolt::IUiManager); null when none exists.
    static QWidget* GetWrenMainWindow();
};

} // namespace cv
