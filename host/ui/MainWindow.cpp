// The host's main window: views as tabs, menus, toolbar, panels and status bar.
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

namespace {
// Looks the document up afresh on each call, so nothing here keeps a pointer to a project that has
// closed since. Null when no project is current, and callers have to allow for that.
IDocument* currentDocument()
{
    IUiDocument* uiDocument = IUiDocumentViewManager::Get()->GetCurrentUiDocument();
    return uiDocument ? uiDocument->GetDbDocument() : nullptr;
}

// One queue serves the whole process, because the functions that fill and clear it are static. As
// a local static it is built on first use, so a script may queue answers before a window exists.
std::deque<MainWindow::UnsavedAnswer>& scriptedUnsavedAnswers()
{
    static std::deque<MainWindow::UnsavedAnswer> answers;
    return answers;
}

// Two names of one file compare equal (symbolic links and "." resolved where the file exists).
QString comparablePath(const QString& path)
{
    const QFileInfo info(path);
    // The canonical path is empty when the file does not exist. The path is then tidied as text
    // alone: /p/./x/../a.cvproj becomes /p/a.cvproj, with links left as they are.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}
} // namespace

// Adds at the back while ConfirmDiscardChanges takes from the front: after pushing Save and then
// Discard, the first modified project asked about is saved and the second gives up its changes.
void MainWindow::PushUnsavedAnswer(UnsavedAnswer answer)
{
    scriptedUnsavedAnswers().push_back(answer);
}

// An answer left over from one script would otherwise settle the next unsaved-changes question
// without anyone being asked.
void MainWindow::ClearUnsavedAnswers()
{
    scriptedUnsavedAnswers().clear();
}

// The order of the steps matters: panels, menu actions and status labels are made first, because
// the observers and the update calls at the end use them without testing for null. Those closing
// calls draw the state that was there before the observers were added.
MainWindow::MainWindow()
{
    setObjectName(QStringLiteral("CorvidMainWindow"));
    resize(1200, 800);

    createViewsAndPanels();
    createMenus();
    createStatusBar();
    observeDocumentsAndActions();

    // Changes made outside the window's own menus (a family loaded by another process, a command,
    // a script) show once the events that made them are handled.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &MainWindow::SyncWithDocuments);

    // Registered once the status bar exists: from here on the platform can call SetPromptMessage
    // and SetStatusMessage, which write to its labels.
    IUiManager::Get()->SetMainWindow(this);
    rebuildTabs();
    UpdateCommandMenu();
    updateTitle();
    updateEditActions();
    updateStatusView();
    updateStatusSelection();
    updatePanels();
}

// The view tabs in the middle, the project browser and the property panel docked on the left.
void MainWindow::createViewsAndPanels()
{
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("ViewTabs"));
    m_tabs->setDocumentMode(true);
    m_tabs->setTabsClosable(true);
    setCentralWidget(m_tabs);
    // A closed tab closes its view; the project browser opens it again.
    connect(m_tabs, &QTabWidget::tabCloseRequested, this, [this](int index) {
        // The page of a tab is the canvas itself, so a cast leads to its view. The tab is not
        // removed here; rebuildTabs takes it out when the view observer runs.
        auto* canvas = dynamic_cast<ICanvas*>(m_tabs->widget(index));
        if (canvas && canvas->GetUiView())
            IUiDocumentViewManager::Get()->CloseUiView(canvas->GetUiView());
    });

    m_browser = new ProjectBrowser(this);
    connect(m_browser, &ProjectBrowser::InstanceMenuRequested, this, &MainWindow::showBrowserMenu);
    m_browserDock = new QDockWidget(UiText("项目浏览器"), this);
    m_browserDock->setObjectName(QStringLiteral("ProjectBrowserDock"));
    m_browserDock->setWidget(m_browser);
    addDockWidget(Qt::LeftDockWidgetArea, m_browserDock);
    m_properties = new PropertyPanel(this);
    m_propertyDock = new QDockWidget(UiText("属性"), this);
    m_propertyDock->setObjectName(QStringLiteral("PropertyDock"));
    m_propertyDock->setWidget(m_properties);
    addDockWidget(Qt::LeftDockWidgetArea, m_propertyDock);
    // Both docks share the left area, so this sets the width of one column: 300 of the window's
    // initial 1200 pixels.
    resizeDocks({m_browserDock, m_propertyDock}, {300, 300}, Qt::Horizontal);
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        // Adding and removing pages changes the current tab too. Without the flag, rebuildTabs
        // would activate views while it is still at work. The index is -1 when the last tab has
        // gone.
        if (m_rebuilding || index < 0)
            return;
        auto* canvas = dynamic_cast<ICanvas*>(m_tabs->widget(index));
        if (canvas && canvas->GetUiView())
            IUiDocumentViewManager::Get()->ActivateUiView(canvas->GetUiView());
    });
}

// The prompt, the coordinate field, and the outcome, selection and view of the status bar.
void MainWindow::createStatusBar()
{
    // The labels get their texts once they are in the bar: each addition lays the bar out again,
    // and the texts are then measured only when the bar is next laid out (a window that is never
    // shown never measures them).
    m_prompt = new QLabel(this);
    m_prompt->setObjectName(QStringLiteral("PromptLabel"));
    // The stretch of 1 hands the prompt the width that the fields after it leave over.
    statusBar()->addWidget(m_prompt, 1);
    m_coordinateLabel = new QLabel(this);
    m_coordinates = new QLineEdit(this);
    m_coordinates->setObjectName(QStringLiteral("CoordinateField"));
    m_coordinates->setPlaceholderText(QStringLiteral("x, y[, z]"));
    m_coordinates->setMinimumWidth(160);
    m_coordinates->setToolTip(UiText("输入点的坐标（x, y 或 x, y, z），按回车确认"));
    m_coordinateUnit = new QLabel(this);
    m_coordinateUnit->setObjectName(QStringLiteral("CoordinateUnit"));
    statusBar()->addWidget(m_coordinateLabel);
    statusBar()->addWidget(m_coordinates);
    statusBar()->addWidget(m_coordinateUnit);
    connect(m_coordinates, &QLineEdit::returnPressed, this, &MainWindow::takeCoordinates);
    // The filter sees a key before the field does, which lets eventFilter take Esc away from it.
    m_coordinates->installEventFilter(this);
    // textEdited comes from typing and not from setText. The red mark therefore goes with the
    // user's first correction, while code that sets the text has to clear the mark itself, as
    // startTypedInput does.
    connect(m_coordinates, &QLineEdit::textEdited, this, [this] { m_coordinates->setStyleSheet(QString()); });
    // Gives the three widgets their first visibility: with no action running they start hidden.
    updateCoordinateField();
    m_statusOutcome = new QLabel(this);
    m_statusOutcome->setObjectName(QStringLiteral("StatusOutcome"));
    m_statusSelection = new QLabel(this);
    m_statusSelection->setObjectName(QStringLiteral("StatusSelection"));
    m_statusView = new QLabel(this);
    m_statusView->setObjectName(QStringLiteral("StatusView"));
    for (QLabel* label : {m_statusOutcome, m_statusSelection, m_statusView}) {
        label->setContentsMargins(8, 0, 8, 0);
        // Permanent widgets sit at the right end and are not covered by temporary status bar
        // messages.
        statusBar()->addPermanentWidget(label);
    }
    m_coordinateLabel->setText(UiText("坐标"));
    m_coordinateUnit->setText(ProjectLengthUnit());
}

// What the window follows: the views, the selection, the highlights and the running action.
void MainWindow::observeDocumentsAndActions()
{
    // The returned number is kept for the destructor, which must remove the observer because the
    // lambda holds this window's pointer. The same goes for the three other observers below.
    m_viewObserver = IUiDocumentViewManager::Get()->AddObserver([this](IUiView*, IUiView*) {
        rebuildTabs();
        updateTitle();
        updateEditActions();
        updateStatusView();
        updateStatusSelection();
        updatePanels();
    });
    auto repaint = [this](const IDocument*) {
        RefreshAllViews();
    };
    // Of the panels just the properties are rebuilt, since the browser's content comes from the
    // project and not from this notice. The commands are checked again because some of them need
    // exactly one selected instance.
    m_selectionObserver = ISelection::Get()->AddObserver([this](const IDocument*) {
        RefreshAllViews();
        updateStatusSelection();
        m_properties->Rebuild(currentDocument());
        UpdateCommandMenu();
    });
    // The tracker reports through SetStatusOutcome, so its texts pass the same test for repeats
    // and raise the same signal as the window's own.
    m_outcomes = new OutcomeTracker([this](const QString& text) { SetStatusOutcome(text); }, this);
    m_highlightObserver = IHighlights::Get()->AddObserver(repaint);
    m_actionObserver = IActionManager::Get()->AddObserver([this](IActionManager::Event event, const IAction& action) {
        // Neither the event nor the action is looked at. The prompt and the number of running
        // actions are read from the manager instead, so starting and ending an action need no
        // separate handling.
        SetPromptMessage(ActionManagerImpl::Instance()->GetCurrentPrompt());
        updateCoordinateField();
    });
}

// Cuts the ties to the platform before the widgets go. An observer called later would reach
// deleted labels through its captured pointer.
MainWindow::~MainWindow()
{
    IUiDocumentViewManager::Get()->RemoveObserver(m_viewObserver);
    ISelection::Get()->RemoveObserver(m_selectionObserver);
    IHighlights::Get()->RemoveObserver(m_highlightObserver);
    IActionManager::Get()->RemoveObserver(m_actionObserver);
    // Deleted here and not left to the base class, because its callback writes to a label that is
    // destroyed there. The null pointer sends SetStatusMessage down its direct path.
    delete m_outcomes;
    m_outcomes = nullptr;
    // Another window may have registered itself in the meantime; its registration is left alone.
    if (IUiManager::Get()->GetMainWindow() == this)
        IUiManager::Get()->SetMainWindow(nullptr);
    // The canvases belong to their UI views, not to this window.
    m_rebuilding = true;
    // removeTab leaves the page alive but still a child of the tab widget. Clearing the parent
    // keeps Qt from deleting the canvas along with this window. The flag set above keeps the
    // changing current tab from activating views on the way.
    while (m_tabs->count() > 0) {
        QWidget* w = m_tabs->widget(0);
        m_tabs->removeTab(0);
        w->hide();
        w->setParent(nullptr);
    }
}

void MainWindow::ActivateWindow()
{
    // Clears just the minimized bit, so a window that was maximized before comes back maximized.
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

// Besides the label, the current view's widget is asked to repaint. update() queues that for the
// event loop, so several prompts in a row cost little.
void MainWindow::SetPromptMessage(const std::wstring& text)
{
    m_prompt->setText(QString::fromStdWString(text));
    if (IUiView* view = IUiDocumentViewManager::Get()->GetCurrentUiView())
        if (ICanvas* canvas = view->GetCanvas())
            canvas->GetWidget()->update();
}

QString MainWindow::GetPromptText() const
{
    return m_prompt->text();
}

QString MainWindow::ProjectLengthUnit()
{
    return QStringLiteral("m");
}

QString MainWindow::GetCoordinateUnitText() const
{
    return m_coordinateUnit->text();
}

// Shows the field while at least one action runs. When the last one ends, half-typed text and the
// red mark are dropped, so the next action starts with a clean field.
void MainWindow::updateCoordinateField()
{
    const bool running = IActionManager::Get()->GetActionCount() > 0;
    for (QWidget* w : {static_cast<QWidget*>(m_coordinateLabel), static_cast<QWidget*>(m_coordinates),
                       static_cast<QWidget*>(m_coordinateUnit)})
        w->setVisible(running);
    if (!running) {
        m_coordinates->clear();
        m_coordinates->setStyleSheet(QString());
    }
}

void MainWindow::takeCoordinates()
{
    const QString text = m_coordinates->text().trimmed();
    if (text.isEmpty())
        return;
    IUiView* view = IUiDocumentViewManager::Get()->GetCurrentUiView();
    // With no current view the input counts as refused, just as when the action turns the text
    // down, and the text stays in the field.
    if (view && IActionManager::Get()->OnReceiveViewInputData(view, text.toStdWString())) {
        m_coordinates->clear();
        m_coordinates->setStyleSheet(QString());
        return;
    }
    // Kept for correcting; the status bar says what is expected.
    m_coordinates->setStyleSheet(QStringLiteral("QLineEdit { background: #ffe0e0; }"));
    // Both values go in with one call, so a "%2" typed by the user is not taken for a placeholder.
    // Typing 1;2 gives “1;2” in the message and m as the unit.
    SetStatusOutcome(UiText("无法使用“%1”：请输入 x, y 或 x, y, z（%2）").arg(text, ProjectLengthUnit()));
}

// Takes over text whose typing began in a canvas and moves the focus, so that the following keys
// land in the field.
void MainWindow::startTypedInput(const QString& text)
{
    updateCoordinateField();
    // isHidden asks whether the field itself was hidden, that is, whether no action runs.
    // isVisible would also be false whenever the whole window is not shown.
    if (m_coordinates->isHidden())
        return;
    m_coordinates->setStyleSheet(QString());
    m_coordinates->setText(text);
    m_coordinates->setFocus(Qt::OtherFocusReason);
}

// The tracker gets the text first, so that it knows an add-in has spoken. Without a tracker,
// during construction or destruction, the text goes straight to the label.
void MainWindow::SetStatusMessage(const std::wstring& text)
{
    if (m_outcomes)
        m_outcomes->AddinSays(QString::fromStdWString(text));
    else
        SetStatusOutcome(QString::fromStdWString(text));
}

// A repeated text is dropped before the signal: undoing two steps of the same name in a row emits
// StatusOutcomeChanged once, not twice.
void MainWindow::SetStatusOutcome(const QString& text)
{
    if (m_statusOutcome->text() == text)
        return;
    m_statusOutcome->setText(text);
    emit StatusOutcomeChanged(text);
}

QString MainWindow::GetStatusViewText() const
{
    return m_statusView->text();
}

QString MainWindow::GetStatusSelectionText() const
{
    return m_statusSelection->text();
}

QString MainWindow::GetStatusOutcomeText() const
{
    return m_statusOutcome->text();
}

void MainWindow::updateStatusView()
{
    IUiView* view = IUiDocumentViewManager::Get()->GetCurrentUiView();
    m_statusView->setText(view ? UiText("视图：%1").arg(QString::fromStdWString(view->GetName())) : QString());
}

void MainWindow::updateStatusSelection()
{
    m_statusSelection->setText(SelectionSummary(currentDocument()));
}

// Compares the file with the open documents before loading, so one file does not end up as two
// documents with separate changes. The error pointer may be null.
IUiDocument* MainWindow::OpenProject(const QString& path, QString* error)
{
    IApplication* app = IApplication::Get();
    if (!app) {
        if (error)
            *error = QStringLiteral("no application");
        return nullptr;
    }
    const QString wanted = comparablePath(path);
    for (IDocument* open : app->GetDocuments()) {
        // A document without a path has not been saved to a file yet and cannot match.
        const QString openPath = QString::fromStdWString(open->GetFilePath());
        if (!openPath.isEmpty() && comparablePath(openPath) == wanted) {
            IUiDocumentViewManager* manager = IUiDocumentViewManager::Get();
            // A document can be open in the application without being shown. It then gets a UI
            // document instead of being loaded a second time.
            if (IUiDocument* shown = manager->GetUiDocumentByDbDocument(open)) {
                manager->SwitchCurrentUiDocument(shown->GetId(), -1);
                return shown;
            }
            return manager->OpenUiDocument(open);
        }
    }
    std::wstring errorText;
    IDocument* document = app->OpenDocument(path.toStdWString(), &errorText);
    if (!document) {
        if (error)
            *error = QString::fromStdWString(errorText);
        return nullptr;
    }
    return IUiDocumentViewManager::Get()->OpenUiDocument(document);
}

// An empty path saves to the document's own file; any other path goes to SaveAs. The error is
// written on failure alone, and a null pointer for it is allowed.
bool MainWindow::SaveCurrentProject(const QString& path, QString* error)
{
    IDocument* document = currentDocument();
    if (!document) {
        if (error)
            *error = QStringLiteral("no project is open");
        return false;
    }
    std::wstring errorText;
    const bool saved = path.isEmpty() ? document->Save(&errorText) : document->SaveAs(path.toStdWString(), &errorText);
    if (!saved && error)
        *error = QString::fromStdWString(errorText);
    // Runs after a failure as well: the title reads the name and the modified flag from the
    // document, so it shows whatever the attempt left behind.
    updateTitle();
    return saved;
}

// The question comes first, while everything is still open, so a refusal leaves the project
// untouched. After that the views are closed before the model document they show.
bool MainWindow::CloseCurrentProject()
{
    IUiDocumentViewManager* manager = IUiDocumentViewManager::Get();
    IUiDocument* uiDocument = manager->GetCurrentUiDocument();
    if (!uiDocument)
        return false;
    IDocument* document = uiDocument->GetDbDocument();
    if (!ConfirmDiscardChanges(document))
        return false;
    // The map is keyed by address. A document created later at the same address must not be
    // compared with the state of this one.
    m_shownState.erase(document);
    manager->CloseUiDocument(uiDocument->GetId());
    if (IApplication* app = IApplication::Get())
        app->CloseDocument(document);
    return true;
}

bool MainWindow::ConfirmDiscardChanges(IDocument* document)
{
    // An unmodified document uses up no scripted answer, so a script queues answers for modified
    // projects only.
    if (!document || !document->IsModified())
        return true;
    UnsavedAnswer answer = UnsavedAnswer::Cancel;
    auto& scripted = scriptedUnsavedAnswers();
    const QString name = QString::fromStdWString(DocumentPathUtils::GetProjectFileName(document));
    // A queued answer wins even where a dialog could be shown. Headless with an empty queue, the
    // answer stays at Cancel and the work is kept.
    if (!scripted.empty()) {
        answer = scripted.front();
        scripted.pop_front();
    } else if (!UiCommonDialog::IsHeadless()) {
        QMessageBox box(QMessageBox::Warning, UiText("未保存的修改"),
                        UiText("项目“%1”有未保存的修改。是否在关闭前保存？").arg(name),
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
        box.setObjectName(QStringLiteral("UnsavedChangesBox"));
        box.setDefaultButton(QMessageBox::Save);
        // Esc and closing the box count as Cancel, so dismissing the question loses nothing.
        box.setEscapeButton(QMessageBox::Cancel);
        const int clicked = box.exec();
        answer = clicked == QMessageBox::Save      ? UnsavedAnswer::Save
                 : clicked == QMessageBox::Discard ? UnsavedAnswer::Discard
                                                   : UnsavedAnswer::Cancel;
    }
    if (answer == UnsavedAnswer::Cancel) {
        SetStatusOutcome(UiText("“%1”有未保存的修改，未关闭").arg(name));
        return false;
    }
    if (answer == UnsavedAnswer::Discard)
        return true;
    std::wstring errorText;
    // A failed save returns false like a cancel, so the caller keeps the document open with its
    // changes. The reason goes to the status bar, and to a box when there is someone to read it.
    if (!document->Save(&errorText)) {
        const QString error = QString::fromStdWString(errorText);
        SetStatusOutcome(UiText("保存失败：%1").arg(error));
        if (!UiCommonDialog::IsHeadless())
            QMessageBox::warning(this, UiText("保存"), error);
        return false;
    }
    updateTitle();
    return true;
}

// Compares each document's change count and modified flag with what was last drawn and redraws on
// a difference. It runs before each wait of the event loop, so redrawing without that test would
// repeat the work on every pass.
void MainWindow::SyncWithDocuments()
{
    // Polled ahead of the early returns, because an outcome can arrive without any document having
    // changed.
    if (m_outcomes)
        m_outcomes->Poll();
    IApplication* app = IApplication::Get();
    if (!app)
        return;
    bool changed = false;
    std::map<const IDocument*, std::pair<std::uint64_t, bool>> now;
    for (IDocument* document : app->GetDocuments()) {
        // A document in mid-transaction is left out, so half-made changes do not trigger a redraw.
        // It is missing from the map afterwards and therefore counts as changed once the
        // transaction is over.
        if (document->IsInTransaction())
            continue;
        // Either half is enough: (12, true) against (12, false) counts as a change, so the star in
        // the title goes after a save that leaves the count alone.
        const auto state = std::make_pair(document->GetChangeCount(), document->IsModified());
        auto it = m_shownState.find(document);
        if (it == m_shownState.end() || it->second != state)
            changed = true;
        now.emplace(document, state);
    }
    // The loop finds new and altered documents but not closed ones. With two remembered and one
    // left, the sizes 1 and 2 differ and the window is redrawn.
    if (now.size() != m_shownState.size())
        changed = true;
    m_shownState = std::move(now);
    if (!changed)
        return;
    updateTitle();
    updateEditActions();
    updateStatusSelection();
    updatePanels();
    RefreshAllViews();
}

void MainWindow::updatePanels()
{
    m_browser->Rebuild(IUiDocumentViewManager::Get()->GetCurrentUiDocument());
    m_properties->Rebuild(currentDocument());
}

// Undo and Redo differ in the pair of document methods they pass; stepHistory does the rest for
// both.
bool MainWindow::Undo()
{
    return stepHistory(&IDocument::CanUndo, &IDocument::Undo);
}

bool MainWindow::Redo()
{
    return stepHistory(&IDocument::CanRedo, &IDocument::Redo);
}

// One step back or forward in the current document's history, and what that changes on screen.
bool MainWindow::stepHistory(bool (IDocument::*can)() const, bool (IDocument::*step)())
{
    IDocument* document = currentDocument();
    if (!document || !(document->*can)())
        return false;
    // A running action may hold elements that the step removes, so it is ended before the history
    // moves.
    IActionManager::Get()->CancelAllActions();
    const bool undo = step == &IDocument::Undo;
    // Read before the step, since afterwards the document names the next entry and not the one
    // just undone or redone.
    const QString name = QString::fromStdWString(undo ? document->GetUndoName() : document->GetRedoName());
    const bool done = (document->*step)();
    if (done)
        SetStatusOutcome((undo ? UiText("已撤销“%1”") : UiText("已重做“%1”")).arg(name));
    // Comes before the redraws below, so that the views and the property panel do not work with
    // references to removed elements.
    pruneSelection(document);
    RefreshAllViews();
    updateEditActions();
    updateTitle();
    updatePanels();
    return done;
}

// An undo may remove elements that are selected; the selection must not keep them.
void MainWindow::pruneSelection(IDocument* document)
{
    // Stale references are gathered first and deleted after the loop, so nothing is removed while
    // the selection is being walked. The set owns its entries, hence the clones.
    GraphicsNodeReferenceOwnerPtrSet stale;
    for (const auto& ref : ISelection::Get()->GetSelectedObjects(document))
        if (ref && !document->GetElement(ref->GetElementId()))
            stale.insert(ref->Clone());
    if (!stale.empty())
        ISelection::Get()->DeleteGraphicsNodeReferences(document, stale);
}

void MainWindow::RefreshAllViews()
{
    for (IUiDocument* uiDocument : IUiDocumentViewManager::Get()->GetAllUiDocuments())
        for (IUiView* view : uiDocument->GetAllUiViews())
            if (ICanvas* canvas = view->GetCanvas())
                canvas->Refresh();
}

// Ignores elements that are gone or are not instances; the cast gives null for both.
void MainWindow::editElement(qint64 elementId)
{
    IDocument* document = currentDocument();
    if (!document || !dynamic_cast<IInstance*>(document->GetElement(ElementId(elementId))))
        return;
    // The command works on the selection, so the element is made the sole selected object before
    // RunCommand checks for one instance.
    GraphicsNodeReferenceOwnerPtrSet set;
    set.insert(IGraphicsNodeReference::Create(ElementId(elementId), GraphicsNodeId(-1), 0));
    ISelection::Get()->ReplaceAll(document, set);
    RunCommand(L"cvEditFamilyCrossProcess");
}

// Matches the tabs to the current project's views instead of starting over: pages that stay keep
// their widget and place, and just the differences are removed or inserted.
void MainWindow::rebuildTabs()
{
    m_rebuilding = true;
    IUiDocumentViewManager* manager = IUiDocumentViewManager::Get();
    IUiDocument* uiDocument = manager->GetCurrentUiDocument();
    std::vector<QWidget*> wanted;
    if (uiDocument)
        for (IUiView* view : uiDocument->GetAllUiViews())
            if (ICanvas* canvas = view->GetCanvas())
                wanted.push_back(canvas->GetWidget());
    // Take out what no longer belongs (another project's views, closed views).
    for (int i = m_tabs->count() - 1; i >= 0; --i) {
        // Runs from the last tab down because removal shifts the later ones. Going up, removing
        // tab 1 of 3 would move tab 2 into its place and skip it.
        QWidget* w = m_tabs->widget(i);
        if (std::find(wanted.begin(), wanted.end(), w) == wanted.end()) {
            m_tabs->removeTab(i);
            w->hide();
            w->setParent(nullptr);
        }
    }
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        QWidget* w = wanted[i];
        auto* canvas = dynamic_cast<ICanvas*>(w);
        const QString name = QString::fromStdWString(canvas->GetUiView()->GetName());
        const int at = m_tabs->indexOf(w);
        // This runs again for the same canvas whenever the views change. Without UniqueConnection
        // each run would add a connection, and one right-click would open the menu several times.
        if (auto* view = qobject_cast<Canvas*>(w)) {
            connect(view, &Canvas::ContextMenuRequested, this, &MainWindow::showElementMenu, Qt::UniqueConnection);
            connect(view, &Canvas::EditRequested, this, &MainWindow::editElement, Qt::UniqueConnection);
            connect(view, &Canvas::TypedInputStarted, this, &MainWindow::startTypedInput, Qt::UniqueConnection);
        }
        if (at < 0)
            m_tabs->insertTab(int(i), w, name);
        else
            m_tabs->setTabText(at, name);
    }
    // Done while the flag is still set: the view is current already and must not be activated
    // again by its own tab.
    if (IUiView* view = manager->GetCurrentUiView())
        if (ICanvas* canvas = view->GetCanvas())
            m_tabs->setCurrentWidget(canvas->GetWidget());
    m_rebuilding = false;
}

// A modified project house.cvproj whose file name is given in full reads "house.cvproj* - Corvid";
// the star goes once the document is unmodified.
void MainWindow::updateTitle()
{
    IDocument* document = currentDocument();
    if (!document) {
        setWindowTitle(QStringLiteral("Corvid"));
        return;
    }
    const QString name = QString::fromStdWString(DocumentPathUtils::GetProjectFileName(document));
    setWindowTitle(name + (document->IsModified() ? QStringLiteral("*") : QString()) + QStringLiteral(" - Corvid"));
}

// The entries carry the name of the step they would take, so they are refreshed after each step
// and again when the edit menu opens.
void MainWindow::updateEditActions()
{
    IDocument* document = currentDocument();
    m_undo->setEnabled(document && document->CanUndo());
    m_redo->setEnabled(document && document->CanRedo());
    m_undo->setText(document && document->CanUndo()
                        ? UiText("撤销 %1").arg(QString::fromStdWString(document->GetUndoName()))
                        : UiText("撤销"));
    m_redo->setText(document && document->CanRedo()
                        ? UiText("重做 %1").arg(QString::fromStdWString(document->GetRedoName()))
                        : UiText("重做"));
    m_save->setEnabled(document != nullptr);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_coordinates && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Passed on as if pressed in the view, so the action decides what Esc means. The key is
        // swallowed even without a view, and the field itself never handles it.
        if (IUiView* view = IUiDocumentViewManager::Get()->GetCurrentUiView())
            IActionManager::Get()->OnKeyDown(view, Qt::Key_Escape);
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Asks about each modified project in turn, and one refusal keeps the window and all projects
// open. Nothing is closed here, so a project whose changes were given up earlier in the round
// still has them.
void MainWindow::closeEvent(QCloseEvent* event)
{
    for (IUiDocument* uiDocument : IUiDocumentViewManager::Get()->GetAllUiDocuments()) {
        IDocument* document = uiDocument->GetDbDocument();
        if (document && document->IsModified()) {
            // Brings the project to the front so that the user sees what the question is about.
            IUiDocumentViewManager::Get()->SwitchCurrentUiDocument(uiDocument->GetId(), -1);
            if (!ConfirmDiscardChanges(document)) {
                event->ignore();
                return;
            }
        }
    }
    // Waits until each project has agreed; a cancelled close leaves the running action alone.
    IActionManager::Get()->CancelAllActions();
    event->accept();
}

} // namespace qolt
