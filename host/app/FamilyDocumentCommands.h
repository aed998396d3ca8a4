// corvid's commands that open a new line-type family document with a customised profile.
#pragma once

namespace corvid {

// corvid's commands that create a new line-type family document with a customised profile, one
// per category: "cvCreateCustomizedProfileLineFamilyDocumentCmd" (customised-profile line
// component), "CmdCreateStructureCustomizedProfilePressureTopFamilyDocument" (coping),
// "cvCmdCreateStructureCustomizedProfileAprollFamilyDocument" (apron). Each takes the family's
// name in the parameter "FamilyName", writes the new family to
// <runtime folder>/editor-families/<name>.cvfam (the family editor's folder for new families)
// and opens it in the family editor through "cvOpenFamilyProcess", from where it comes back into
// the project like every family edited there. Registered under the module "corvid".
void RegisterFamilyDocumentCommands();

} // namespace corvid
