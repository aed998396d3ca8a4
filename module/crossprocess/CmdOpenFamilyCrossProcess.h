#pragma once
#include "cv/YarvCommandBase.h"

// Asks the family editor to open the family file given as the parameter "FamilyPath": at once
// when one runs, else after starting one and waiting for its port.
class CmdOpenFamilyCrossProcess : public cv::YarvCommandBase {
public:
    CmdOpenFamilyCrossProcess();

    bool IsEnabled() const override;
    bool IsVisible() const override;
    qolt::OwnerPtr<qolt::IAction> ExecuteCommand(const qolt::CommandParameters& parameters) override;
};
