#pragma once
#include <QMainWindow>

class QAction;
class QLabel;
class QTableWidget;

namespace cv {

class FamilySession;
class FamilyShapeView;

// The editor's window: the family's plan, its types (columns) and parameters (rows) in a table
// whose values the user edits, and the actions save, add type, rename and load into project.
// Closing the window is only a request: the controller decides whether the editor ends or keeps
// running hidden.
class EditorMainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit EditorMainWindow(FamilySession* session, QWidget* parent = nullptr);

    void SetUserAccount(const QString& account);
    QTableWidget* ParameterTable() const { return m_table; }
    FamilyShapeView* ShapeView() const { return m_view; }
    QAction* LoadIntoProjectAction() const { return m_loadAction; }

signals:
    void SaveRequested();
    void LoadIntoProjectRequested();
    void CloseRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Refresh();
    void OnCellChanged(int row, int column);
    void AddType();
    void RenameFamily();
    void ShowError(const QString& title, const QString& text);

    FamilySession* m_session;
    FamilyShapeView* m_view;
    QTableWidget* m_table;
    QLabel* m_familyLabel;
    QLabel* m_userLabel;
    QAction* m_saveAction;
    QAction* m_addTypeAction;
    QAction* m_renameAction;
    QAction* m_loadAction;
    bool m_refreshing = false;
};

} // namespace cv
