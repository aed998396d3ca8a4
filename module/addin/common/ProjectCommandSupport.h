// What the module's commands share: command bases and the current document and view.
#pragma once
// What the module's commands share: their bases for the project environment, and the steps
// several of them take.
#include "cv/YarvCommandBase.h"

#include <string>

namespace qolt {
class IDocument;
class IInstance;
class IModelView;
} // namespace qolt

// The instance that is the whole selection of the current document; null when no document is
// open or the selection holds anything else.
qolt::IInstance* GetSingleSelectedInstance();

// The debug warning for each thing the current-document-and-view step may find missing, each
// caller its own texts; a null text gives no warning for that one.
struct CurrentDocumentAndViewWarnings {
    const wchar_t* noManager = nullptr;    // no document-and-view manager
    const wchar_t* noUiDocument = nullptr; // no current project window
    const wchar_t* noDocument = nullptr;   // the project window holds no document
    const wchar_t* noUiView = nullptr;     // no current view
    const wchar_t* noModelView = nullptr;  // the current view shows no model view
};

// The current document in pDocument and, when ppModelView is given, the model view of the current
// view in *ppModelView; each null when missing (the view is not looked for without a document),
// after the warning for the first thing found missing. True when all that was asked for is there.
bool CurrentDocumentAndView(const CurrentDocumentAndViewWarnings& warnings, qolt::IDocument*& pDocument,
                            qolt::IModelView** ppModelView);

// The same for a command: the current document, with the current view in ppModelView; null when
// there is no document (a debug warning when warnMissingDocument is set) or no view (a debug
// warning).
qolt::IDocument* CurrentDocumentAndView(bool warnMissingDocument, qolt::IModelView** ppModelView);

// Repaints the canvas of the current view; a debug warning when there is none.
void RefreshCurrentView();

// The file of the project's family of that name, for a command that hands it to the family
// editor; false when the command stops: the file is missing (the message box "族文件已丢失" with
// the reason) or the family has no configuration element (a debug warning).
bool GetFamilyFileForEdit(qolt::IDocument* pDoc, const std::wstring& familyName, std::wstring& familyFilePath);

// A command of the project environment: enabled and visible there only, on top of what the
// command base says.
class ProjectEnvironmentCommand : public cv::YarvCommandBase {
public:
    using cv::YarvCommandBase::YarvCommandBase;
    bool IsEnabled() const override;
    bool IsVisible() const override;
};

// One that also clears the selection before it runs: the commands that create a family, so that
// no element is left out of the picture the family editor gets.
class ProjectCreateCommand : public ProjectEnvironmentCommand {
public:
    using ProjectEnvironmentCommand::ProjectEnvironmentCommand;
    bool ShouldClearSelectionBeforeExecution() const override;
};
