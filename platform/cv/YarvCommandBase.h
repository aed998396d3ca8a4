// cv::YarvCommandBase: the application's command base.
#pragma once
#include "qolt/ICommand.h"

namespace cv {

// The application's command base. flag marks a command that may run while the host shows a
// modal in-place context (the host lets such commands through its action stack).
class YarvCommandBase : public qolt::CommandBase {
public:
    YarvCommandBase(const std::wstring& commandId, bool flag) : qolt::CommandBase(commandId), m_flag(flag) {}
    bool GetFlag() const { return m_flag; }

private:
    bool m_flag;
};

} // namespace cv
