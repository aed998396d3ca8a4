// The command that opens the selected in-place instance in the family editor.
#pragma once
#include "cv/YarvCommandBase.h"

namespace qolt {
class IInstance;
}

namespace cv {

// Opens the one selected in-place component instance in the family editor in in-place mode:
// the family, the instance's category, id and insertion point, the project's views and the
// current view go to the in-place launch, and the instance's storey level into the editing
// state. Shown only while a qualifying instance is selected; creates no action.
class CmdEnterInplaceEditMode : public YarvCommandBase {
public:
    CmdEnterInplaceEditMode();
    ~CmdEnterInplaceEditMode() override = default;

    bool IsEnabled() const override;
    bool IsVisible() const override;
    qolt::OwnerPtr<qolt::IAction> ExecuteCommand(const qolt::CommandParameters& parameters) override;

    // The single selected instance when it was made from the point-family template and its
    // category may be edited in place; else null.
    qolt::IInstance* GetSelectedInstance() const;
};

} // namespace cv
