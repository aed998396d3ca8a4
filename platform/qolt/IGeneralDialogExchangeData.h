// qolt::IGeneralDialogExchangeData: a dialog's result in a one-line text form.
#pragma once
#include <string>

namespace qolt {

// The result of a dialog in a one-line text form, so that the platform can keep and replay a
// dialog's answer (journal, scripted runs) without knowing the dialog.
class IGeneralDialogExchangeData {
public:
    virtual ~IGeneralDialogExchangeData() = default;
    // Appends the text form to *text, keeping what it holds; does nothing for null.
    virtual void SaveToString(std::wstring* text) const = 0;
    // Reads a text form written by SaveToString.
    virtual void LoadFromString(const std::wstring& text) = 0;
};

} // namespace qolt
