#pragma once
#include "cv/YarvCommandBase.h"

// The commands that create a new in-place family. Each checks the current view and hands the
// host an ActionPickInplaceEditOrigin, which asks for what the command does not preset, lets the
// user pick the insertion point and starts the family editor. All three clear the selection
// before they run, so no element is left out of the picture the family editor gets.

// The usage records every command that creates a family through the new in-place family
// dialog writes when it runs.
void LogInplaceCreateUsage();

// Name and category chosen in the new in-place family dialog.
class CmdEnterInplaceCreateMode : public cv::YarvCommandBase {
public:
    CmdEnterInplaceCreateMode();
    bool IsEnabled() const override;
    bool IsVisible() const override;
    qolt::OwnerPtr<qolt::IAction> ExecuteCommand(const qolt::CommandParameters& parameters) override;
    bool ShouldClearSelectionBeforeExecution() const override;
};

// A customised independent foundation under a free name: straight to the pick.
class CvCreateCustomizedProfileIndependentFoundationCmd : public cv::YarvCommandBase {
public:
    CvCreateCustomizedProfileIndependentFoundationCmd();
    bool IsEnabled() const override;
    bool IsVisible() const override;
    qolt::OwnerPtr<qolt::IAction> ExecuteCommand(const qolt::CommandParameters& parameters) override;
    bool ShouldClearSelectionBeforeExecution() const override;
};

// A customised pile cap under a free name: straight to the pick.
class CvCreateCustomizedProfilePileCapCmd : public cv::YarvCommandBase {
public:
    CvCreateCustomizedProfilePileCapCmd();
    bool IsEnabled() const override;
    bool IsVisible() const override;
    qolt::OwnerPtr<qolt::IAction> ExecuteCommand(const qolt::CommandParameters& parameters) override;
    bool ShouldClearSelectionBeforeExecution() const override;
};
