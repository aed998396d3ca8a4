// The command that sends the selected instance's family to the family editor.
#pragma once
#include "cv/YarvCommandBase.h"

namespace qolt {
class IInstance;
}

namespace cv {

// Sends the family of the selected instance (or of the parameter "FamilyName") to the family
// editor: at once to a running editor, else after starting one and waiting for its port. The
// edited family comes back through EditFamilyInProjectProcessEventHandler.
class CmdEditFamilyCrossProcess : public YarvCommandBase {
public:
    CmdEditFamilyCrossProcess();
    CmdEditFamilyCrossProcess(const std::wstring& commandId, bool flag);
    ~CmdEditFamilyCrossProcess() override = default;

    bool IsEnabled() const override;
    bool IsVisible() const override;
    // Does all the work before it returns; the action is always empty.
    qolt::OwnerPtr<qolt::IAction> ExecuteCommand(const qolt::CommandParameters& parameters) override;

    // False stops ExecuteCommand before it does anything.
    virtual bool OnExecuteCommand();
    // The single selected element viewed as an instance, or null.
    virtual qolt::IInstance* GetSelectedInstance() const;

protected:
    // The family name of the selected instance, or empty.
    std::wstring GetSelectedFamilyName() const;
};

// The same command under "cvEditFamilyCrossProcessNew", shown only for an instance whose family
// may be edited.
class CvCmdEditFamilyCrossProcess : public CmdEditFamilyCrossProcess {
public:
    CvCmdEditFamilyCrossProcess();

    bool IsEnabled() const override;
    bool IsVisible() const override;
    bool OnExecuteCommand() override;
};

} // namespace cv
