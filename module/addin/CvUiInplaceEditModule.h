#pragma once
#include <string>

// The module's name: the key of its commands and UI edit-mode behaviours, and the context of
// every text it translates.
extern const wchar_t* const CV_UI_INPLACE_EDIT_MODULE_NAME;

// Translates a user-facing text of this module.
std::wstring CvUiInplaceEditTr(const std::wstring& text);

// Debug warning from inside the module, with the call site.
#define CV_INPLACE_DEBUG_WARN(message) QOLT_DEBUG_WARN(message)
