// The host's main window: views as tabs, menus, toolbar, panels and status bar.
#pragma once
#include "qolt/IUiManager.h"

#include <QMainWindow>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class QActionGroup;
class QDockWidget;
class QLabel;
class QLineEdit;
class QMenu;
class QTabWidget;
class QToolBar;

namespace qolt {

class IAction;
class IDocument;
class IUiDocument;
class OutcomeTracker;
class ProjectBrowser;
class PropertyPanel;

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
    void SetStatusMessage(const std::wstring& text) override;

    // What to do with a project's unsaved changes before it closes.
    enum class UnsavedAnswer { Save, Discard, Cancel };
    // Scripts: the next unsaved-changes questions take these answers instead of asking (first
    // in, first out). Headless runs with none queued keep the work (Cancel).
    static void PushUnsavedAnswer(UnsavedAnswer answer);
    static void ClearUnsavedAnswers();

    // Opens a project file and shows it; null with the error text on failure. A file that is
    // open already is not opened again: its project becomes current and is returned.
    IUiDocument* OpenProject(const QString& path, QString* error);
    // Saves the current project (to path when given: "save as"). False with the error text.
    bool SaveCurrentProject(const QString& path, QString* error);
    // Closes the current project (its model document too), asking first when it has unsaved
    // changes. False when none is open or the user (or script) keeps it open.
    bool CloseCurrentProject();
    // Asks whether to save the document's unsaved changes (save / discard / cancel) and saves
    // when told to. True when the document may close: it was saved, its changes are given up,
    // or it had none. False keeps it open (cancelled, or the save failed).
    bool ConfirmDiscardChanges(IDocument* document);
    // Brings the title, the undo and redo entries and the document's panels up to date when a
    // document changed since they were last drawn (a load from another process, a command).
    // Runs by itself whenever the event loop is about to wait.
    void SyncWithDocuments();
    bool Undo();
    bool Redo();
    // Repaints every view of every project (after the model changed).
    void RefreshAllViews();
    // Brings the command menu and toolbar up to date: every registered command in a fixed
    // place (grouped by kind, translated names), greyed when its IsEnabled or IsVisible is false.
    void UpdateCommandMenu();
    // Runs a command as its menu entry does: a busy cursor and "正在启动构件编辑器…" while a
    // family editor command runs, the outcome in the status bar. False when it could not run.
    bool RunCommand(const std::wstring& id);
    // The context menu of the selected element (edit family, edit in place); owned by parent.
    QMenu* CreateElementMenu(QWidget* parent);

    // The status bar's last field: the outcome of the last command, road through the family
    // editor, undo, redo, load or close (emits StatusOutcomeChanged).
    void SetStatusOutcome(const QString& text);
    // Tells the outcomes of commands and roads to the status bar; the host application feeds it
    // the channel's events.
    OutcomeTracker* GetOutcomeTracker() const { return m_outcomes; }
    // The status bar's fields: current view, selection, outcome.
    QString GetStatusViewText() const;
    QString GetStatusSelectionText() const;
    QString GetStatusOutcomeText() const;

    ProjectBrowser* GetProjectBrowser() const { return m_browser; }
    PropertyPanel* GetPropertyPanel() const { return m_properties; }
    QMenu* GetCommandMenu() const { return m_commandMenu; }
    QToolBar* GetCommandToolBar() const { return m_commandToolBar; }
    QTabWidget* GetViewTabs() const { return m_tabs; }
    QString GetPromptText() const;
    // The field in the status bar where a running action takes typed input (a pick: "x,y" or
    // "x,y,z" in the project's unit, which the label beside it names); shown while an action
    // runs. Return hands the text to the action; text the action refuses stays, marked.
    QLineEdit* GetCoordinateField() const { return m_coordinates; }
    QString GetCoordinateUnitText() const;
    // The unit of lengths and coordinates in a project: the file format's.
    static QString ProjectLengthUnit();

signals:
    void StatusOutcomeChanged(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Esc in the coordinate field cancels the running action as Esc in the view does.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The constructor's steps.
    void createViewsAndPanels();
    void createMenus();
    void createStatusBar();
    void observeDocumentsAndActions();

    void rebuildTabs();
    void rebuildWindowMenu();
    void rebuildViewMenu();
    void updateTitle();
    void updateEditActions();
    void updateStatusView();
    void updateStatusSelection();
    void updatePanels();
    void rebuildCommands();
    void showElementMenu(const QPoint& globalPos);
    void showBrowserMenu(const QPoint& globalPos);
    void updateCoordinateField();
    void takeCoordinates();
    void startTypedInput(const QString& text);

    void editElement(qint64 elementId);
    bool stepHistory(bool (IDocument::*can)() const, bool (IDocument::*step)());
    void pruneSelection(IDocument* document);
    void openDialog();
    void saveAsDialog();

    QTabWidget* m_tabs = nullptr;
    QMenu* m_commandMenu = nullptr;
    QToolBar* m_commandToolBar = nullptr;
    std::vector<std::wstring> m_commandIds;
    std::map<std::wstring, QAction*> m_commandActions;
    QMenu* m_windowMenu = nullptr;
    QMenu* m_viewMenu = nullptr;
    QAction* m_undo = nullptr;
    QAction* m_redo = nullptr;
    QAction* m_save = nullptr;
    ProjectBrowser* m_browser = nullptr;
    PropertyPanel* m_properties = nullptr;
    QDockWidget* m_browserDock = nullptr;
    QDockWidget* m_propertyDock = nullptr;
    QLabel* m_prompt = nullptr;
    QLabel* m_coordinateLabel = nullptr;
    QLineEdit* m_coordinates = nullptr;
    QLabel* m_coordinateUnit = nullptr;

    QLabel* m_statusView = nullptr;
    QLabel* m_statusSelection = nullptr;
    QLabel* m_statusOutcome = nullptr;
    OutcomeTracker* m_outcomes = nullptr;
    bool m_rebuilding = false;
    int m_viewObserver = 0;
    int m_selectionObserver = 0;
    int m_highlightObserver = 0;
    int m_actionObserver = 0;
    // What the window last showed of each document: its change count and modified flag.
    std::map<const IDocument*, std::pair<std::uint64_t, bool>> m_shownState;
};

} // namespace qolt
