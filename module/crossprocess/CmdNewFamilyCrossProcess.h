#pragma once
#include "cv/YarvCommandBase.h"

// Asks the family editor to create a new family for the current project: at once when one runs,
// else after starting one and waiting for its port.
class CmdNewFamilyCrossProcess : public cv::YarvCommandBase {
public:
    CmdNewFamilyCrossProcess();

    bool IsEnabled() const override;
    bool IsVisible() const override;
    qolt::OwnerPtr<qolt::IAction> ExecuteCommand(const qolt::CommandParameters& parameters) override;
};
