// qolt::IUiManager: the host's UI shell and its main window.
#pragma once
#include <string>

class QWidget;

namespace qolt {

// The application's main window as the platform sees it.
class IMainWindow {
public:
    virtual ~IMainWindow() = default;
    // Brings the window to the front and gives it the focus; restores it when minimised.
    virtual void ActivateWindow() = 0;
    virtual QWidget* GetQWidget() = 0;
    // The status-bar prompt (the running action's prompt).
    virtual void SetPromptMessage(const std::wstring& text) = 0;
    // The status bar's outcome line: what the last command or event came to, until the next.
    virtual void SetStatusMessage(const std::wstring& text) = 0;
};

// The host's UI shell. GUI thread only.
class IUiManager {
public:
    virtual ~IUiManager() = default;

    // Never null while the UI library is loaded.
    static IUiManager* Get();

    // Null until a main window registers itself (headless tests without a window).
    virtual IMainWindow* GetMainWindow() const = 0;
    // The main window registers at construction and unregisters at destruction.
    virtual void SetMainWindow(IMainWindow* mainWindow) = 0;
};

} // namespace qolt
