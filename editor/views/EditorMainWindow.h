// The family editor's window: the plan, the types and their parameters.
#pragma once
#include <QMainWindow>

#include <functional>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QTabWidget;
class QTableWidget;

namespace qolt {
struct FamilyInstanceTypeData;
}

namespace cv {

class FamilySession;
class FamilyShapeView;
class InplaceContextView;
class ModelTools;

// The editor's window: the family's plan, its types (columns) and parameters (rows, with their
// units) in a table whose values the user edits, the file menu (open, save, save as, recent
// files), undo and redo, and the actions add type, rename and load into project. The title
// marks unsaved changes. During an in-place edit the project's views come as tabs beside the
// plan, and finish and cancel take the place of load into project. Closing the window is only a request: the controller decides whether
// the editor ends or keeps running hidden.
class EditorMainWindow : public QMainWindow {
    Q_OBJECT
public:
    enum class UnsavedAnswer { Save, Discard, Cancel };

    explicit EditorMainWindow(FamilySession* session, QWidget* parent = nullptr);

    // Asks what to do with the family's unsaved changes before what the question names
    // (save / discard / cancel). Scripted or headless runs take the next queued answer, and
    // without one keep the work (Cancel).
    UnsavedAnswer AskUnsavedChanges(const QString& question);
    static void PushScriptedUnsavedAnswer(UnsavedAnswer answer);
    // Asks whether to restore the unsaved work an editor that ended left (restore / discard /
    // ask again at the next start). Headless runs answer Later.
    enum class RestoreAnswer { Restore, Discard, Later };
    RestoreAnswer AskRestore(const QString& question);
    // A line in the status bar that stays until the next one.
    void ShowNotice(const QString& text);
    QString Notice() const;
    // Who decides whether the family's changes may go (asks, saves): true to go on. The window
    // asks it before it opens another file.
    void SetDropChangesGuard(std::function<bool(const QString& what)> guard) { m_mayDropChanges = std::move(guard); }
    // Opens a family file on its own (no project): asks first about unsaved changes.
    bool OpenFamilyFile(const QString& path);
    QStringList RecentFiles() const;

    void SetUserAccount(const QString& account);
    QTableWidget* ParameterTable() const { return m_table; }
    ModelTools* Tools() const { return m_tools; }
    FamilyShapeView* ShapeView() const { return m_view; }
    FamilyShapeView* ShapeView3d() const { return m_view3d; }
    QAction* LoadIntoProjectAction() const { return m_loadAction; }

    void SetInplaceMode(bool on);
    // The tab of that project view, made on first use.
    InplaceContextView* InplaceView(const QString& viewName);
    InplaceContextView* FindInplaceView(const QString& viewName) const;
    QStringList InplaceViewNames() const;
    void ShowInplaceView(const QString& viewName);
    void RemoveInplaceViews();

signals:
    void SaveRequested();
    void LoadIntoProjectRequested();
    void CloseRequested();
    void FinishInplaceRequested();
    void CancelInplaceRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // One cell of the parameter table: a value of a type, or nothing (parameterIndex -1) when
    // the type has no such parameter.
    struct Cell {
        QString text;
        int parameterIndex = -1;
        bool editable = false;
    };
    static Qt::ItemFlags CellFlags(const Cell& cell);
    bool TableShows(const QStringList& headers, const QStringList& columns, const std::vector<Cell>& cells) const;
    // The constructor's steps.
    void CreateActionsAndMenus();
    void CreateStatusBar();
    void Refresh();
    // Refresh's steps.
    void RefreshActionsAndTitle(bool has);
    std::vector<Cell> TableCells(const std::vector<qolt::FamilyInstanceTypeData>& types, const QStringList& rows,
                                 double currentVolume, QStringList& columns) const;
    void FillTable(const QStringList& headers, const QStringList& columns, const std::vector<Cell>& cells);
    void OnCellChanged(int row, int column);
    void AddType();
    void RenameFamily();
    void OpenDialog();
    void SaveAsDialog();
    void RememberRecent(const QString& path);
    void RebuildRecentMenu();
    void ShowError(const QString& title, const QString& text);

    FamilySession* m_session;
    FamilyShapeView* m_view;
    FamilyShapeView* m_view3d;
    ModelTools* m_tools;
    QTabWidget* m_views;
    QTableWidget* m_table;
    QLabel* m_familyLabel;
    QLabel* m_userLabel;
    QAction* m_saveAction;
    QAction* m_addTypeAction;
    QAction* m_renameAction;
    QAction* m_loadAction;
    QAction* m_saveAsAction;
    QAction* m_undoAction;
    QAction* m_redoAction;
    QMenu* m_recentMenu;
    QLabel* m_noticeLabel;
    std::function<bool(const QString&)> m_mayDropChanges;
    QAction* m_finishAction;
    QAction* m_cancelInplaceAction;
    bool m_inplace = false;
    bool m_refreshing = false;
};

} // namespace cv
