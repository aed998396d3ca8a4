// Every command of the module, registered in this order when the library loads and removed in
// the reverse order when it unloads.
#include "CommandRegistration.h"
#include "CvUiInplaceEditModule.h"

#include "CmdCreateCustomizedProfileByCategory.h"
#include "CmdEditFamilyCrossProcess.h"
#include "CmdEnterInplaceEditMode.h"
#include "CmdNewFamilyCrossProcess.h"
#include "CmdOpenFamilyCrossProcess.h"
#include "InplaceCreateCommands.h"

namespace {
CV_REGISTER_COMMAND(s_cvEditFamilyCrossProcessNew, cv::CvCmdEditFamilyCrossProcess);
CV_REGISTER_COMMAND(s_cvCreateCustomizedProfileIndependentFoundation, CvCreateCustomizedProfileIndependentFoundationCmd);
CV_REGISTER_COMMAND(s_cvCreateCustomizedProfilePileCap, CvCreateCustomizedProfilePileCapCmd);
CV_REGISTER_COMMAND(s_CmdCreateCustomizedProfileByCategory, CmdCreateCustomizedProfileByCategory);
CV_REGISTER_COMMAND(s_cvEditFamilyCrossProcess, cv::CmdEditFamilyCrossProcess);
CV_REGISTER_COMMAND(s_cvEnterInplaceCreateMode, CmdEnterInplaceCreateMode);
CV_REGISTER_COMMAND(s_cvEnterInplaceEditMode, cv::CmdEnterInplaceEditMode);
CV_REGISTER_COMMAND(s_cvNewFamilyProcess, CmdNewFamilyCrossProcess);
CV_REGISTER_COMMAND(s_cvOpenFamilyProcess, CmdOpenFamilyCrossProcess);
} // namespace
