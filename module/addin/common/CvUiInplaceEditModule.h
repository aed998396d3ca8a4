// The module's name, its text translation, its debug warnings and its message box buttons.
#pragma once
#include "qolt/UiCommonDialog.h"

#include <string>

// The module's name: the key of its commands and UI edit-mode behaviours, and the context of
// every text it translates.
extern const wchar_t* const CV_UI_INPLACE_EDIT_MODULE_NAME;

// Translates a user-facing text of this module.
std::wstring CvUiInplaceEditTr(const std::wstring& text);

// Debug warning from inside the module, with the call site.
#define CV_INPLACE_DEBUG_WARN(message) QOLT_DEBUG_WARN(message)

// The button sets of the module's message boxes.
constexpr int CV_OK_BUTTON = int(qolt::UiCommonDialog::ButtonType::Ok);
// Yes / cancel, for a question whose yes acts.
constexpr int CV_YES_CANCEL_BUTTONS = int(qolt::UiCommonDialog::ButtonType::Yes) |
                                      int(qolt::UiCommonDialog::ButtonType::Cancel);
// Overwrite / load nothing / keep both, for a family that is already in the project.
constexpr int CV_OVERWRITE_SKIP_KEEPBOTH_BUTTONS = int(qolt::UiCommonDialog::ButtonType::Yes) |
                                                   int(qolt::UiCommonDialog::ButtonType::No) |
                                                   int(qolt::UiCommonDialog::ButtonType::KeepBoth);
