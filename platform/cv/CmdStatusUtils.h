// cv::CmdStatusUtils: whether the host shows a project, for the commands' states.
#pragma once
#include <functional>

namespace cv {

class CmdStatusUtils {
public:
    // True while the host shows a project (not a family document). The UI layer installs the
    // answer with SetProjectEnvironmentProvider; without one the answer is false.
    static bool IsInProjectEnvironment();
    static void SetProjectEnvironmentProvider(std::function<bool()> provider);
};

} // namespace cv
