// The command that asks the family editor for a new family.
#pragma once
#include "ProjectCommandSupport.h"

// Asks the family editor to create a new family for the current project: at once when one runs,
// else after starting one and waiting for its port.
class CmdNewFamilyCrossProcess : public ProjectEnvironmentCommand {
public:
    CmdNewFamilyCrossProcess();

    qolt::OwnerPtr<qolt::IAction> ExecuteCommand(const qolt::CommandParameters& parameters) override;
};
