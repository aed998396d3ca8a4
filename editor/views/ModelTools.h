// The modelling tools of the editor's views: box, move, delete and the driven box.
#pragma once
#include "qolt/Vector3d.h"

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

    // The tools as a script drives them, in the view of the current tab, as a person would:
    // Tool("box" | "move" | "select"); Hover and Click at a point (family coordinates, metres)
    // where the view draws it; Type text into the view's length field and take it. False with
    // *errorText when there is no such tool or view, the point is not in sight, or the tool does
    // not take the text.
    bool ScriptTool(const QString& tool, QString* errorText);
    bool ScriptPoint(const qolt::Vector3d& point, bool click, QString* errorText);
    bool ScriptType(const QString& text, QString* errorText);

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
