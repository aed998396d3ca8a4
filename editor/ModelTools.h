#pragma once
#include <QObject>

class QAction;
class QLabel;
class QMainWindow;
class QTabWidget;

namespace cv {

class FamilySession;
class InplaceContextView;

// The modelling tools of the editor's views: 长方体 (draw a box), 移动 (move the selected part),
// 删除 (delete it) and 尺寸驱动参数 (a box drawn from now on is the one 宽度, 深度 and 高度 drive),
// on a tool bar of their own, for the view of the current tab. What a view asks for becomes an
// edit of the family (undone and redone as every edit), and the tool's prompt stands in the
// status bar.
class ModelTools : public QObject {
    Q_OBJECT
public:
    ModelTools(QMainWindow* window, FamilySession* session, QTabWidget* views);

    // Every view of the window is attached once, when it is made.
    void Attach(InplaceContextView* view);

    QAction* BoxAction() const { return m_box; }
    QAction* MoveAction() const { return m_move; }
    QAction* DeleteAction() const { return m_delete; }
    QAction* DriveAction() const { return m_drive; }
    QLabel* PromptLabel() const { return m_prompt; }

private:
    InplaceContextView* CurrentView() const;
    void Sync();
    void Refuse(const QString& title, const QString& error);

    QMainWindow* m_window;
    FamilySession* m_session;
    QTabWidget* m_views;
    QAction* m_box;
    QAction* m_move;
    QAction* m_delete;
    QAction* m_drive;
    QLabel* m_prompt;
};

} // namespace cv
