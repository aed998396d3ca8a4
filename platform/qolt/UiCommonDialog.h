// qolt::UiCommonDialog: message boxes.
#pragma once
#include <functional>
#include <string>

namespace qolt {

// Message boxes. In a GUI run they are modal Qt boxes; in tests and headless runs the answer
// comes from the script (PushScriptedAnswer) or, without one, is the box's default answer.
// Thread: GUI thread only.
class UiCommonDialog {
public:
    // Answers. A button set is the sum of the buttons it shows.
    enum class ButtonType : int {
        Invalid = 0,
        Ok = 1,
        Yes = 2,       // set 14: "覆盖" - overwrite the family of the same name
        No = 4,        // set 14: "不载入" - load nothing; also Esc and closing the box
        KeepBoth = 8,  // set 14: "保留两者" - keep the project's family, load the new one beside it
        Cancel = 16,
    };

    struct Record {
        std::wstring title;
        std::wstring text;
        int buttons = 0;
        bool mini = false;
        int icon = 0; // 1 information, 2 question, 3 error, 4 warning
        ButtonType answer = ButtonType::Invalid;
        bool scripted = false;
        std::wstring detail; // the box's informative text, under the text; may be empty
    };

    // Modal box with the button set (1: "确定"; 14: see ButtonType). Returns the answer.
    static ButtonType ShowMessageBox(const std::wstring& title, const std::wstring& text, int buttons);
    // The same with an informative text under the question (what it is about).
    static ButtonType ShowMessageBox(const std::wstring& title, const std::wstring& text, int buttons,
                                     const std::wstring& detail);
    // Modal box with a single acknowledgement and the error icon, for a failure the user is to know of.
    static ButtonType ShowErrorBox(const std::wstring& title, const std::wstring& text);
    // Small box of the given size; icon 1 information ... 4 warning. Returns the answer.
    static ButtonType ShowMiniMessageBox(const std::wstring& title, const std::wstring& text, int buttons,
                                         int icon, int width, int height);

    // Script: the next box answers with this value instead of asking (first in, first out).
    static void PushScriptedAnswer(ButtonType answer);
    static void ClearScriptedAnswers();
    // Headless: boxes never show; without a scripted answer the default answer is taken
    // (Ok, or No for a set that has it). On by default without a GUI platform.
    static void SetHeadless(bool headless);
    static bool IsHeadless();
    // Observers see every box after it is answered. Returns a handle for RemoveObserver. An
    // observer may add or remove observers (itself too) while it runs: one removed is not called
    // again, one added is first called by the next box.
    static int AddObserver(std::function<void(const Record&)> observer);
    static void RemoveObserver(int handle);
};

} // namespace qolt
