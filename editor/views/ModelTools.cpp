// The modelling tools of the editor's views: box, move, delete and the driven box.
#include "ModelTools.h"

#include "FamilySession.h"
#include "InplaceContextView.h"

#include "qolt/UiCommonDialog.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMainWindow>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>

namespace cv {

// The actions are children of this object, and this object is a child of the window. The prompt
// label starts without a parent and gets one when the status bar takes it in.
ModelTools::ModelTools(QMainWindow* window, FamilySession* session, QTabWidget* views)
    : QObject(window), m_window(window), m_session(session), m_views(views), m_box(new QAction(tr("长方体"), this)),
      m_move(new QAction(tr("移动"), this)), m_delete(new QAction(tr("删除"), this)),
      m_drive(new QAction(tr("尺寸驱动参数"), this)), m_prompt(new QLabel)
{
    m_box->setObjectName(QStringLiteral("BoxToolAction"));
    m_box->setCheckable(true);
    m_box->setToolTip(tr("画长方体：两个角点，然后高度"));
    m_move->setObjectName(QStringLiteral("MoveToolAction"));
    m_move->setCheckable(true);
    m_move->setToolTip(tr("移动选中的长方体：基点，然后目标点"));
    m_delete->setObjectName(QStringLiteral("DeleteShapeAction"));
    m_delete->setToolTip(tr("删除选中的长方体 (Delete)"));
    m_drive->setObjectName(QStringLiteral("BoxDrivesAction"));
    m_drive->setCheckable(true);
    m_drive->setToolTip(tr("新画的长方体由宽度、深度、高度驱动"));
    m_prompt->setObjectName(QStringLiteral("ToolPromptLabel"));

    QToolBar* bar = window->addToolBar(tr("建模"));
    bar->setObjectName(QStringLiteral("ModelToolBar"));
    for (QAction* a : {m_box, m_move, m_delete, m_drive})
        bar->addAction(a);
    // Beside the family's name, before the notices.
    window->statusBar()->insertWidget(1, m_prompt);

    // Listens to `triggered`, which only a user's activation emits. Sync calls setChecked, which
    // emits `toggled` at most, so it cannot start a tool again. If no view is current, Sync takes
    // back the check mark the click has just set.
    connect(m_box, &QAction::triggered, this, [this](bool on) {
        if (InplaceContextView* view = CurrentView())
            view->SetTool(on ? InplaceContextView::Tool::Box : InplaceContextView::Tool::Select);
        Sync();
    });
    connect(m_move, &QAction::triggered, this, [this](bool on) {
        if (InplaceContextView* view = CurrentView())
            view->SetTool(on ? InplaceContextView::Tool::Move : InplaceContextView::Tool::Select);
        Sync();
    });
    // The action can only delete what the current view has selected; DeleteRequested in Attach
    // brings its own node instead.
    connect(m_delete, &QAction::triggered, this, [this] {
        InplaceContextView* view = CurrentView();
        if (!view || view->SelectedNode() < 0)
            return;
        // Read before the selection is cleared, since afterwards the view no longer knows the
        // node. Clearing first also keeps the selection from pointing at a part that the edit
        // removes.
        const int node = view->SelectedNode();
        view->SelectNode(-1);
        QString error;
        if (!m_session->DeleteNode(node, &error))
            Refuse(tr("删除"), error);
    });
    // Uses `toggled`, so a change made by code reaches the views as well. It goes to every open
    // view, not just the current one, and Attach gives the same state to views made later.
    connect(m_drive, &QAction::toggled, this, [this](bool on) {
        for (int i = 0; i < m_views->count(); ++i)
            if (auto* view = qobject_cast<InplaceContextView*>(m_views->widget(i)))
                view->SetBoxDrivesDimensions(on);
    });
    connect(m_views, &QTabWidget::currentChanged, this, [this] {
        // A tool belongs to the view it was started in.
        for (int i = 0; i < m_views->count(); ++i)
            if (auto* view = qobject_cast<InplaceContextView*>(m_views->widget(i)))
                if (view != CurrentView() && view->CurrentTool() != InplaceContextView::Tool::Select)
                    view->SetTool(InplaceContextView::Tool::Select);
        Sync();
    });
    // Edits, undo and opening or closing a family can change which tools are usable, so the bar is
    // refreshed on each change the session reports.
    connect(m_session, &FamilySession::Changed, this, &ModelTools::Sync);
    Sync();
}

// Turns a view's requests into session edits and its state changes into a refresh of the bar. A
// second call for the same view would connect everything twice, and each request would then edit
// the family twice.
void ModelTools::Attach(InplaceContextView* view)
{
    // The view may be made long after the action was toggled, so it takes over the present state
    // here.
    view->SetBoxDrivesDimensions(m_drive->isChecked());
    connect(view, &InplaceContextView::BoxRequested, this,
            [this](const qolt::Vector3d& corner, const qolt::Vector3d& opposite, bool drive) {
                QString error;
                if (!m_session->AddBoxBetween(corner, opposite, drive, &error))
                    Refuse(tr("长方体"), error);
            });
    connect(view, &InplaceContextView::MoveRequested, this, [this](int node, const qolt::Vector3d& offset) {
        QString error;
        if (!m_session->MoveNode(node, offset, &error))
            Refuse(tr("移动"), error);
    });
    // The node comes with the signal, so the edit does not depend on which tab is current or on
    // what is selected by then.
    connect(view, &InplaceContextView::DeleteRequested, this, [this](int node) {
        QString error;
        if (!m_session->DeleteNode(node, &error))
            Refuse(tr("删除"), error);
    });
    connect(view, &InplaceContextView::ToolChanged, this, &ModelTools::Sync);
    connect(view, &InplaceContextView::PromptChanged, this, &ModelTools::Sync);
    connect(view, &InplaceContextView::FamilySelectionChanged, this, &ModelTools::Sync);
}

// Null when there is no tab or when the current tab holds another kind of widget; callers have to
// check.
InplaceContextView* ModelTools::CurrentView() const
{
    return qobject_cast<InplaceContextView*>(m_views->currentWidget());
}

// Derives the whole state of the bar from the current view and the session, keeping none of its
// own. That makes it harmless to call after any change, in any order.
void ModelTools::Sync()
{
    InplaceContextView* view = CurrentView();
    // `has` implies a view, so the `has && view->...` tests below cannot dereference null.
    const bool has = view && m_session->HasFamily();
    const InplaceContextView::Tool tool = view ? view->CurrentTool() : InplaceContextView::Tool::Select;
    m_box->setEnabled(has);
    m_box->setChecked(tool == InplaceContextView::Tool::Box);
    // Stays enabled while the move tool is running even if nothing is selected, so that the user
    // can still switch the tool off.
    m_move->setEnabled(has && (view->SelectedNode() >= 0 || tool == InplaceContextView::Tool::Move));
    m_move->setChecked(tool == InplaceContextView::Tool::Move);
    m_delete->setEnabled(has && view->SelectedNode() >= 0);
    // Needs a family but no view, because the setting applies to all views.
    m_drive->setEnabled(m_session->HasFamily());
    m_prompt->setText(view ? view->Prompt() : QString());
}

// Sets the tool on the view directly instead of triggering the action, and therefore checks family
// and selection itself. On failure the tool is left as it was; `errorText` must not be null.
bool ModelTools::ScriptTool(const QString& tool, QString* errorText)
{
    InplaceContextView* view = CurrentView();
    if (!view || !m_session->HasFamily()) {
        *errorText = QStringLiteral("no view of a family to draw in");
        return false;
    }
    if (tool == QLatin1String("box")) {
        view->SetTool(InplaceContextView::Tool::Box);
    } else if (tool == QLatin1String("move")) {
        if (view->SelectedNode() < 0) {
            *errorText = QStringLiteral("nothing selected to move");
            return false;
        }
        view->SetTool(InplaceContextView::Tool::Move);
    } else if (tool == QLatin1String("select")) {
        view->SetTool(InplaceContextView::Tool::Select);
    } else {
        *errorText = QStringLiteral("no tool \"%1\" (box, move or select)").arg(tool);
        return false;
    }
    // Brings the check marks and the prompt in line with the tool just set.
    Sync();
    return true;
}

// True means that the events were delivered, not that the tool did something with them: an edit
// the session refuses is reported through Refuse.
bool ModelTools::ScriptPoint(const qolt::Vector3d& point, bool click, QString* errorText)
{
    InplaceContextView* view = CurrentView();
    QPointF pixel;
    // The order matters: PixelOf has to fill `pixel` before the rectangle is tested. toPoint
    // rounds, so in a view 800 pixels wide x = 799.6 becomes 800 and counts as out of sight.
    if (!view || !view->PixelOf(point, &pixel) || !view->rect().contains(pixel.toPoint())) {
        *errorText = QStringLiteral("the point is not in sight in the current view");
        return false;
    }
    // The move goes first even for a click, so the view sees the pointer arrive as it would with a
    // real mouse. sendEvent delivers at once, which is why the events can live on the stack.
    QMouseEvent move(QEvent::MouseMove, pixel, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    if (click) {
        QMouseEvent press(QEvent::MouseButtonPress, pixel, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &press);
        // By Qt's convention the held buttons describe the state after the event: the press lists
        // the left button, the release no longer does.
        QMouseEvent release(QEvent::MouseButtonRelease, pixel, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &release);
    }
    return true;
}

// Hands the text straight to the view without writing it into the field. A missing view and a
// refused text give the same message.
bool ModelTools::ScriptType(const QString& text, QString* errorText)
{
    InplaceContextView* view = CurrentView();
    if (!view || !view->ApplyTyped(text)) {
        *errorText = QStringLiteral("the tool does not take \"%1\" now").arg(text);
        return false;
    }
    // Cleared only once the text is taken, so nothing left in the field is mistaken for the next
    // length.
    view->TypedField()->clear();
    return true;
}

void ModelTools::Refuse(const QString& title, const QString& error)
{
    qolt::UiCommonDialog::ShowMessageBox(title.toStdWString(), error.toStdWString(), 1);
}

} // namespace cv
