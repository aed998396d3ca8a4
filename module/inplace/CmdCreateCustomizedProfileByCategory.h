// The command that creates a line-type component with a customised profile.
#pragma once
#include "ProjectCommandSupport.h"

// Creates a line-type component with a customised profile: asks for its name and one of the
// line-type categories in the new in-place family dialog, then runs the application's command
// that creates a family document of that category, with the name as "FamilyName". Starts no
// in-place edit and returns no action.
class CmdCreateCustomizedProfileByCategory : public ProjectCreateCommand {
public:
    CmdCreateCustomizedProfileByCategory();

    qolt::OwnerPtr<qolt::IAction> ExecuteCommand(const qolt::CommandParameters& parameters) override;
};
