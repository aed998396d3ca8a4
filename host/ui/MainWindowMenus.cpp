// The main window's menus and commands: the menus and tool bar, the command and context menus,
// running a command, the window and view menus, and the open and save-as dialogs.
#include "MainWindow.h"

#include "qolt/DocumentPathUtils.h"
#include "qolt/IActionManager.h"
#include "qolt/IApplication.h"
#include "qolt/ICanvas.h"
#include "qolt/ICommandManager.h"
#include "qolt/IDocument.h"
#include "qolt/IGraphicsNodeReference.h"
#include "qolt/IHighlights.h"
#include "qolt/IInstance.h"
#include "qolt/IModelView.h"
#include "qolt/ISelection.h"
#include "qolt/IUiDocument.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/IUiView.h"
#include "qolt/UiCommonDialog.h"
#include "ActionManagerImpl.h"
#include "DeferredIcon.h"
#include "Canvas.h"
#include "CommandCatalog.h"
#include "ElementDescription.h"
#include "ProjectBrowser.h"
#include "PropertyPanel.h"
#include "UiText.h"
#include "OutcomeTracker.h"

#include <QAbstractEventDispatcher>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QDockWidget>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>

#include <deque>
#include <map>
#include <memory>


namespace qolt {

// File, edit, view, command and window menus, and the command tool bar.
void MainWindow::createMenus()
{
    QMenu* file = menuBar()->addMenu(UiText("文件(&F)"));
    file->addAction(UiText("打开..."), this, &MainWindow::openDialog, QKeySequence::Open);
    // Kept in a member because updateEditActions greys it when no project is open. The empty path
    // passed below means the document's own file.
    m_save = file->addAction(UiText("保存"), this, [this] {
        QString error;
        if (!SaveCurrentProject(QString(), &error))
            QMessageBox::warning(this, UiText("保存"), error);
    }, QKeySequence::Save);
    file->addAction(UiText("另存为..."), this, &MainWindow::saveAsDialog, QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_S));
    file->addAction(UiText("关闭项目"), this, [this] { CloseCurrentProject(); });
    file->addSeparator();
    // Goes through closeEvent, so quitting asks about unsaved changes just like the window's close
    // button.
    file->addAction(UiText("退出"), this, &QWidget::close, QKeySequence::Quit);

    QMenu* edit = menuBar()->addMenu(UiText("编辑(&E)"));
    m_undo = edit->addAction(UiText("撤销"), this, [this] { Undo(); }, QKeySequence::Undo);
    m_redo = edit->addAction(UiText("重做"), this, [this] { Redo(); });
    m_redo->setShortcuts({QKeySequence(Qt::CTRL + Qt::Key_Y), QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_Z)});
    // The window, view and command menus below are likewise brought up to date as they open, so
    // they need no notice of what changed while they were closed.
    connect(edit, &QMenu::aboutToShow, this, &MainWindow::updateEditActions);

    m_viewMenu = menuBar()->addMenu(UiText("视图(&V)"));
    connect(m_viewMenu, &QMenu::aboutToShow, this, &MainWindow::rebuildViewMenu);
    m_commandMenu = menuBar()->addMenu(UiText("命令(&C)"));
    m_commandMenu->setObjectName(QStringLiteral("CommandMenu"));
    connect(m_commandMenu, &QMenu::aboutToShow, this, &MainWindow::UpdateCommandMenu);
    m_commandToolBar = addToolBar(UiText("族命令"));
    m_commandToolBar->setObjectName(QStringLiteral("CommandToolBar"));
    m_commandToolBar->setIconSize(QSize(24, 24));
    m_windowMenu = menuBar()->addMenu(UiText("窗口(&W)"));
    connect(m_windowMenu, &QMenu::aboutToShow, this, &MainWindow::rebuildWindowMenu);
}

// The menu has this window as its parent, but the pointer deletes it on return, so used menus do
// not pile up. Its actions belong to the window and survive.
void MainWindow::showElementMenu(const QPoint& globalPos)
{
    std::unique_ptr<QMenu> menu(CreateElementMenu(this));
    if (!menu->isEmpty())
        menu->exec(globalPos);
}

// The browser's menu on a family or a type: what may be done with its instances, now selected.
void MainWindow::showBrowserMenu(const QPoint& globalPos)
{
    std::unique_ptr<QMenu> menu(CreateElementMenu(this));
    // Walks a copy of the list, so removing is harmless to the loop. An action is taken out of
    // this menu alone and keeps its greyed place in the command menu.
    for (QAction* action : menu->actions())
        if (!action->isEnabled())
            menu->removeAction(action);
    if (!menu->isEmpty())
        menu->exec(globalPos);
}

void MainWindow::UpdateCommandMenu()
{
    ICommandManager* commands = ICommandManager::Get();
    const std::vector<std::wstring> ids = commands->GetCommandIds();
    // Rebuilding throws away all actions, so it happens only when the registered commands differ
    // from last time. Otherwise just the states and tips are refreshed.
    if (ids != m_commandIds)
        rebuildCommands();
    // Every command keeps its place; one that cannot run now is greyed.
    const bool oneInstance = OneInstanceSelected();
    for (const auto& [id, action] : m_commandActions) {
        // The actions come from the catalog, so an entry may have no registered command. The
        // pointer is then null and the entry stays greyed.
        ICommand* command = commands->GetCommand(id);
        const CommandEntry entry = CommandCatalogEntry(id);
        const bool lacksInstance = entry.needsOneInstance && !oneInstance;
        action->setEnabled(command && command->IsEnabled() && command->IsVisible() && !lacksInstance);
        // The name a person knows it by, and its shortcut when it has one.
        const QString shortcut = action->shortcut().toString(QKeySequence::NativeText);
        // An entry named Edit with the shortcut Ctrl+E gets the tip "Edit (Ctrl+E)"; without a
        // shortcut the name stands alone. A second line is added when an instance has to be
        // selected first.
        const QString tip = shortcut.isEmpty() ? entry.displayName : QStringLiteral("%1 (%2)").arg(entry.displayName, shortcut);
        action->setToolTip(lacksInstance ? tip + QLatin1Char('\n') + UiText("请先选中一个构件") : tip);
    }
}

// The id list is stored first, so that UpdateCommandMenu does not rebuild again until it changes.
// The old menus and actions are then dismantled before new ones are made from the catalog.
void MainWindow::rebuildCommands()
{
    m_commandIds = ICommandManager::Get()->GetCommandIds();
    m_commandMenu->clear();
    // clear() leaves the group submenus alive as children; they go with their actions.
    for (QMenu* old : m_commandMenu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        delete old;
    m_commandToolBar->clear();
    // Later: one of them may be the action whose trigger got us here.
    for (auto& entry : m_commandActions) {
        // The old action lives on until the event loop deletes it. Without its name, a search by
        // object name finds the new action and not this one.
        entry.second->setObjectName(QString());
        entry.second->deleteLater();
    }
    m_commandActions.clear();

    std::map<QString, QMenu*> groups;
    QString lastToolGroup;
    for (const CommandEntry& entry : CommandCatalog()) {
        // A reference into the map: a group seen for the first time yields null, and the submenu
        // made below is stored through it for the group's later entries.
        QMenu*& menu = groups[entry.group];
        if (!menu) {
            menu = m_commandMenu->addMenu(entry.group);
            menu->setObjectName(entry.group);
        }
        // Owned by the window and not by a menu, since the command menu, the tool bar and the
        // context menus share it. Clearing a menu therefore does not delete it.
        auto* action = new QAction(entry.displayName, this);
        action->setObjectName(QString::fromStdWString(entry.id));
        action->setData(QString::fromStdWString(entry.id));
        if (!entry.iconPath.isEmpty())
            action->setIcon(DeferredIcon(entry.iconPath));
        menu->addAction(action);
        if (!entry.iconPath.isEmpty()) {
            // Separates groups and not entries: tools of groups A, A, B get one separator, before
            // B. Entries without an icon are not on the tool bar and do not count.
            if (!lastToolGroup.isEmpty() && lastToolGroup != entry.group)
                m_commandToolBar->addSeparator();
            m_commandToolBar->addAction(action);
            lastToolGroup = entry.group;
        }
        // The lambda keeps its own copy of the id, because the entry is just a reference within
        // this loop.
        const std::wstring id = entry.id;
        connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
        m_commandActions.emplace(id, action);
    }
}

// Checks the command again although its menu entry may be greyed: states can have changed since
// the last update, and editElement comes here without a menu.
bool MainWindow::RunCommand(const std::wstring& id)
{
    ICommandManager* commands = ICommandManager::Get();
    ICommand* command = commands->GetCommand(id);
    const CommandEntry entry = CommandCatalogEntry(id);
    if (!command || !command->IsEnabled() || !command->IsVisible()) {
        SetStatusOutcome(UiText("“%1”现在不能运行").arg(entry.displayName));
        return false;
    }
    // Told apart from the refusal above so that the status bar can say what the user has to do
    // first.
    if (entry.needsOneInstance && !OneInstanceSelected()) {
        SetStatusOutcome(UiText("“%1”没有执行：请先选中一个构件").arg(entry.displayName));
        return false;
    }
    const QString busy = UiText("正在启动构件编辑器…");
    const bool waits = entry.startsEditor;
    if (waits) {
        // The command may block while the family editor starts: show it before it does.
        QApplication::setOverrideCursor(Qt::BusyCursor);
        // The text has to be on screen before the call below blocks. repaint() draws at once,
        // whereas update() would wait for an event loop that is not running.
        SetStatusOutcome(busy);
        statusBar()->repaint();
        repaint();
    }
    // The outcome tracker tells what the command came to once it (or its action) ended.
    const bool ran = commands->ExecuteCommand(id, CommandParameters());
    // Override cursors form a stack, so this must match the set call above one for one. It tests
    // the same flag for that reason.
    if (waits)
        QApplication::restoreOverrideCursor();
    // Still busy: the command goes on in its action (a dialog, a pick).
    if (GetStatusOutcomeText() == busy)
        SetStatusOutcome(UiText("“%1”进行中").arg(entry.displayName));
    // A command may have changed the model, the history or the selection, so views, edit entries,
    // title and commands are all refreshed, whether it succeeded or not.
    RefreshAllViews();
    updateEditActions();
    updateTitle();
    UpdateCommandMenu();
    return ran;
}

// The update comes first because it may replace the actions looked up below. The menu borrows the
// command menu's own actions, so state, tip and trigger are the same in both.
QMenu* MainWindow::CreateElementMenu(QWidget* parent)
{
    UpdateCommandMenu();
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("ElementMenu"));
    for (const wchar_t* id : {L"cvEditFamilyCrossProcess", L"cvEnterInplaceEditMode"}) {
        // A command missing from the catalog is skipped, so the menu can come out empty;
        // showElementMenu and showBrowserMenu then show nothing.
        auto it = m_commandActions.find(id);
        if (it != m_commandActions.end())
            menu->addAction(it->second);
    }
    return menu;
}

void MainWindow::rebuildWindowMenu()
{
    m_windowMenu->clear();
    auto* group = new QActionGroup(m_windowMenu);
    IUiDocumentViewManager* manager = IUiDocumentViewManager::Get();
    for (IUiDocument* uiDocument : manager->GetAllUiDocuments()) {
        QAction* action = m_windowMenu->addAction(
            QString::fromStdWString(DocumentPathUtils::GetProjectFileName(uiDocument->GetDbDocument())));
        action->setCheckable(true);
        action->setChecked(uiDocument == manager->GetCurrentUiDocument());
        group->addAction(action);
        // The number is captured instead of the pointer, and the project is looked up when the
        // entry is clicked.
        const int id = uiDocument->GetId();
        connect(action, &QAction::triggered, this, [id] { IUiDocumentViewManager::Get()->SwitchCurrentUiDocument(id, -1); });
    }
}

// Built for the current project each time the menu opens. Without a project it ends after the
// fixed entries.
void MainWindow::rebuildViewMenu()
{
    m_viewMenu->clear();
    m_viewMenu->addAction(UiText("缩放到适合"), this, [] {
        if (IUiView* view = IUiDocumentViewManager::Get()->GetCurrentUiView())
            if (ICanvas* canvas = view->GetCanvas())
                canvas->ZoomToFit();
    }, QKeySequence(Qt::Key_Home));
    // These actions belong to the docks, so clearing the menu leaves them alive and they can be
    // added again.
    m_viewMenu->addAction(m_browserDock->toggleViewAction());
    m_viewMenu->addAction(m_propertyDock->toggleViewAction());
    m_viewMenu->addSeparator();
    IUiDocument* uiDocument = IUiDocumentViewManager::Get()->GetCurrentUiDocument();
    if (!uiDocument)
        return;
    for (IModelView* view : IModelView::GetAllModelViews(uiDocument->GetDbDocument())) {
        if (!view)
            continue;
        QAction* action = m_viewMenu->addAction(QString::fromStdWString(view->GetName()));
        action->setCheckable(true);
        // A check mark means that the view has a tab open. Closed views are listed as well, which
        // makes this a way to open them again.
        action->setChecked(uiDocument->GetUiViewByModelViewId(view->GetElementId()) != nullptr);
        const ElementId id = view->GetElementId();
        const int docId = uiDocument->GetId();
        connect(action, &QAction::triggered, this, [id, docId] {
            IUiDocumentViewManager* manager = IUiDocumentViewManager::Get();
            manager->OpenUiView(manager->GetUiDocumentById(docId), id);
        });
    }
}

void MainWindow::openDialog()
{
    const QString path = QFileDialog::getOpenFileName(this, UiText("打开项目"), QString(),
                                                      QStringLiteral("Corvid (*.cvproj *.cvfam)"));
    // The path is empty when the dialog was cancelled, which is no error and needs no message.
    if (path.isEmpty())
        return;
    QString error;
    if (!OpenProject(path, &error))
        QMessageBox::warning(this, UiText("打开文件"), error);
}

void MainWindow::saveAsDialog()
{
    const QString path = QFileDialog::getSaveFileName(this, UiText("另存为"), QString(),
                                                      QStringLiteral("Corvid (*.cvproj)"));
    // This return matters on cancel: SaveCurrentProject takes an empty path as a plain save and
    // would overwrite the project's own file.
    if (path.isEmpty())
        return;
    QString error;
    if (!SaveCurrentProject(path, &error))
        QMessageBox::warning(this, UiText("保存"), error);
}

} // namespace qolt
