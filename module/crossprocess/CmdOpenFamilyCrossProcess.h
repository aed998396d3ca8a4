// The command that asks the family editor to open a family file.
#pragma once
#include "ProjectCommandSupport.h"

// Asks the family editor to open the family file given as the parameter "FamilyPath": at once
// when one runs, else after starting one and waiting for its port.
class CmdOpenFamilyCrossProcess : public ProjectEnvironmentCommand {
public:
    CmdOpenFamilyCrossProcess();

    qolt::OwnerPtr<qolt::IAction> ExecuteCommand(const qolt::CommandParameters& parameters) override;
};
