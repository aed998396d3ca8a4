// The commands that create a new in-place family.
#pragma once
#include "ProjectCommandSupport.h"

// The commands that create a new in-place family. Each checks the current view and hands the
// host an ActionPickInplaceEditOrigin, which asks for what the command does not preset, lets the
// user pick the insertion point and starts the family editor. All three clear the selection
// before they run, so no element is left out of the picture the family editor gets.

// The usage records every command that creates a family through the new in-place family
// dialog writes when it runs.
void LogInplaceCreateUsage();

namespace qolt {
class IDocument;
class IModelView;
} // namespace qolt

// Where a create command may run: the current document and view (CurrentDocumentAndView), when
// the view is a plan or a 3D view; for a view of another kind a message box with the translated
// title and text, and null.
qolt::IDocument* CurrentDocumentForCreate(const wchar_t* title, const wchar_t* text, bool warnMissingDocument,
                                          qolt::IModelView** ppModelView);

// Name and category chosen in the new in-place family dialog.
class CmdEnterInplaceCreateMode : public ProjectCreateCommand {
public:
    CmdEnterInplaceCreateMode();
    qolt::OwnerPtr<qolt::IAction> ExecuteCommand(const qolt::CommandParameters& parameters) override;
};

// A customised independent foundation under a free name: straight to the pick.
class CvCreateCustomizedProfileIndependentFoundationCmd : public ProjectCreateCommand {
public:
    CvCreateCustomizedProfileIndependentFoundationCmd();
    qolt::OwnerPtr<qolt::IAction> ExecuteCommand(const qolt::CommandParameters& parameters) override;
};

// A customised pile cap under a free name: straight to the pick.
class CvCreateCustomizedProfilePileCapCmd : public ProjectCreateCommand {
public:
    CvCreateCustomizedProfilePileCapCmd();
    qolt::OwnerPtr<qolt::IAction> ExecuteCommand(const qolt::CommandParameters& parameters) override;
};
