#pragma once
#include "qolt/IUiManager.h"

#include <QMainWindow>

#include <string>

class QActionGroup;
class QLabel;
class QMenu;
class QTabWidget;

namespace qolt {

class IDocument;
class IUiDocument;

// The host's main window: the current project's open views as tabs, a menu of the registered
// commands (enabled and shown as the commands say), undo and redo, several projects with a
// Window menu to switch between them, open and save. It registers itself as the platform's
// main window (qolt::IUiManager) while it lives. GUI thread only.
class MainWindow final : public QMainWindow, public IMainWindow {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    void ActivateWindow() override;
    QWidget* GetQWidget() override { return this; }
    void SetPromptMessage(const std::wstring& text) override;

    // Opens a project file and shows it; null with the error text on failure.
    IUiDocument* OpenProject(const QString& path, QString* error);
    // Saves the current project (to path when given: "save as"). False with the error text.
    bool SaveCurrentProject(const QString& path, QString* error);
    // Closes the current project (its model document too). False when none is open.
    bool CloseCurrentProject();
    bool Undo();
    bool Redo();
    // Repaints every view of every project (after the model changed).
    void RefreshAllViews();
    // Brings the command menu up to date with the commands' IsEnabled / IsVisible.
    void UpdateCommandMenu();

    QMenu* GetCommandMenu() const { return m_commandMenu; }
    QTabWidget* GetViewTabs() const { return m_tabs; }
    QString GetPromptText() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void rebuildTabs();
    void rebuildWindowMenu();
    void rebuildViewMenu();
    void updateTitle();
    void updateEditActions();
    void pruneSelection(IDocument* document);
    void openDialog();
    void saveAsDialog();

    QTabWidget* m_tabs = nullptr;
    QMenu* m_commandMenu = nullptr;
    QMenu* m_windowMenu = nullptr;
    QMenu* m_viewMenu = nullptr;
    QAction* m_undo = nullptr;
    QAction* m_redo = nullptr;
    QAction* m_save = nullptr;
    QLabel* m_prompt = nullptr;
    bool m_rebuilding = false;
    int m_viewObserver = 0;
    int m_selectionObserver = 0;
    int m_highlightObserver = 0;
    int m_actionObserver = 0;
};

} // namespace qolt
