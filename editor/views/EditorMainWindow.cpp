// The family editor's window: the plan, the types and their parameters.
#include "EditorMainWindow.h"

#include "EditorLog.h"
#include "FamilySession.h"
#include "FamilyShapeView.h"
#include "InplaceContextView.h"
#include "InplaceScene.h"
#include "ModelTools.h"

#include "qolt/IParameter.h"
#include "qolt/UiCommonDialog.h"
#include "ui/ElementDescription.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>

#include <cmath>
#include <deque>

namespace cv {

namespace {
// Item data: the index of the parameter within its type's list.
constexpr int kParameterIndexRole = Qt::UserRole + 1;
// The family's plan and 3D view come first, the project's views after them.
constexpr int kFirstInplaceTab = 2;
} // namespace

// The order of the steps matters. Refresh() uses the actions, labels and table, so it runs last,
// after they are all made. The widgets are created without a parent and get one when they join the
// tabs, the splitter or the window. The session is only pointed to and must outlive the window's
// use of it.
EditorMainWindow::EditorMainWindow(FamilySession* session, QWidget* parent)
    : QMainWindow(parent), m_session(session), m_view(new FamilyShapeView),
      m_view3d(new FamilyShapeView(FamilyShapeView::Kind::ThreeD)), m_views(new QTabWidget),
      m_table(new QTableWidget)
{
    setObjectName(QStringLiteral("AppComponentEditorMainWindow"));
    m_views->setObjectName(QStringLiteral("EditorViews"));
    // These two tabs take indices 0 and 1, which kFirstInplaceTab relies on. Another fixed tab
    // would need that constant raised, or RemoveInplaceViews() would delete it.
    m_views->addTab(m_view, tr("族平面"));
    m_views->addTab(m_view3d, tr("族三维"));
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(m_views);
    splitter->addWidget(m_table);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    setCentralWidget(splitter);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    CreateActionsAndMenus();
    CreateStatusBar();

    m_tools = new ModelTools(this, m_session, m_views);
    m_tools->Attach(m_view);
    m_tools->Attach(m_view3d);

    // Filling the table also fires cellChanged; m_refreshing tells those calls from a person's
    // edits.
    connect(m_table, &QTableWidget::cellChanged, this, &EditorMainWindow::OnCellChanged);
    connect(m_session, &FamilySession::Changed, this, &EditorMainWindow::Refresh);
    resize(900, 560);
    Refresh();
}

// The file, edit and family menus, the family tool bar and what their actions do.
void EditorMainWindow::CreateActionsAndMenus()
{
    m_saveAction = new QAction(tr("保存"), this);
    m_saveAction->setShortcut(QKeySequence::Save);
    m_saveAsAction = new QAction(tr("另存为..."), this);
    m_saveAsAction->setShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_S));
    m_addTypeAction = new QAction(tr("新建类型"), this);
    m_renameAction = new QAction(tr("重命名族"), this);
    m_loadAction = new QAction(tr("载入到项目"), this);
    m_undoAction = new QAction(tr("撤销"), this);
    m_undoAction->setShortcut(QKeySequence::Undo);
    m_redoAction = new QAction(tr("重做"), this);
    m_redoAction->setShortcuts({QKeySequence(Qt::CTRL + Qt::Key_Y), QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_Z)});

    QMenu* file = menuBar()->addMenu(tr("文件(&F)"));
    QAction* open = file->addAction(tr("打开..."), this, &EditorMainWindow::OpenDialog);
    open->setShortcut(QKeySequence::Open);
    m_recentMenu = file->addMenu(tr("最近打开"));
    m_recentMenu->setObjectName(QStringLiteral("RecentMenu"));
    // Rebuilt each time it opens, so it shows files remembered or deleted since the last time.
    connect(m_recentMenu, &QMenu::aboutToShow, this, &EditorMainWindow::RebuildRecentMenu);
    file->addSeparator();
    file->addAction(m_saveAction);
    file->addAction(m_saveAsAction);
    file->addSeparator();
    // Takes the same way as the window's close button: closeEvent() turns it into a request.
    file->addAction(tr("关闭窗口"), this, &QWidget::close, QKeySequence::Close);
    QMenu* edit = menuBar()->addMenu(tr("编辑(&E)"));
    edit->addAction(m_undoAction);
    edit->addAction(m_redoAction);

    m_finishAction = new QAction(tr("完成"), this);
    m_finishAction->setObjectName(QStringLiteral("FinishInplaceAction"));
    m_cancelInplaceAction = new QAction(tr("取消"), this);
    m_cancelInplaceAction->setObjectName(QStringLiteral("CancelInplaceAction"));
    QToolBar* toolBar = addToolBar(tr("族"));
    QMenu* menu = menuBar()->addMenu(tr("族"));
    for (QAction* a : {m_saveAction, m_addTypeAction, m_renameAction, m_loadAction, m_finishAction, m_cancelInplaceAction}) {
        toolBar->addAction(a);
        // Save is already in the file menu, so here it goes on the tool bar only.
        if (a != m_saveAction)
            menu->addAction(a);
    }
    // Finish, cancel, save and load are only passed on as signals; whoever owns the window carries
    // them out. The other actions are handled in this class.
    connect(m_finishAction, &QAction::triggered, this, &EditorMainWindow::FinishInplaceRequested);
    connect(m_cancelInplaceAction, &QAction::triggered, this, &EditorMainWindow::CancelInplaceRequested);
    connect(m_saveAction, &QAction::triggered, this, &EditorMainWindow::SaveRequested);
    connect(m_saveAsAction, &QAction::triggered, this, &EditorMainWindow::SaveAsDialog);
    connect(m_loadAction, &QAction::triggered, this, &EditorMainWindow::LoadIntoProjectRequested);
    connect(m_addTypeAction, &QAction::triggered, this, &EditorMainWindow::AddType);
    connect(m_renameAction, &QAction::triggered, this, &EditorMainWindow::RenameFamily);
    connect(m_undoAction, &QAction::triggered, this, [this] { m_session->Undo(); });
    connect(m_redoAction, &QAction::triggered, this, [this] { m_session->Redo(); });
}

// The family's name, the notices and the signed-in user.
void EditorMainWindow::CreateStatusBar()
{
    m_familyLabel = new QLabel;
    m_noticeLabel = new QLabel;
    m_noticeLabel->setObjectName(QStringLiteral("NoticeLabel"));
    m_userLabel = new QLabel;
    statusBar()->addWidget(m_familyLabel);
    // The stretch gives the notice the free width between the family's name and the user.
    statusBar()->addWidget(m_noticeLabel, 1);
    statusBar()->addPermanentWidget(m_userLabel);
}

void EditorMainWindow::SetUserAccount(const QString& account)
{
    // Without an account the label is emptied, so that no bare prefix remains.
    m_userLabel->setText(account.isEmpty() ? QString() : tr("用户：%1").arg(account));
}

void EditorMainWindow::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open; it goes only if the receiver of the signal hides
    // or destroys it.
    event->ignore();
    emit CloseRequested();
}

namespace {

// One row per parameter name, in the order the types first name them; the row headers carry the
// unit the values are kept in.
void ParameterRows(const std::vector<qolt::FamilyInstanceTypeData>& types, QStringList& rows, QStringList& headers)
{
    // Types with (Width, Height) and (Height, Depth) give the rows Width, Height, Depth.
    for (const auto& t : types)
        for (const auto& p : t.parameters)
            if (!rows.contains(ParameterName(p)))
                rows << ParameterName(p);
    for (const QString& row : rows) {
        QString unit;
        // The first non-empty unit found among the Double parameters of this name stands for the
        // whole row; rows with no Double value get none.
        for (const auto& t : types)
            for (const auto& p : t.parameters)
                if (unit.isEmpty() && ParameterName(p) == row && p.storageType == qolt::ParameterStorageType::Double)
                    unit = qolt::ParameterUnit(p.definition);
        // The two-argument arg() replaces both places in one pass, so a "%2" inside a parameter's
        // name stays as it is.
        headers << (unit.isEmpty() ? row : QStringLiteral("%1 (%2)").arg(row, unit));
    }
}

// The volume the triangles of a closed shape hold.
double VolumeOf(const std::vector<SceneTriangle>& triangles)
{
    // Each triangle spans a signed tetrahedron with the origin, and the parts outside the shape
    // cancel out. For the corner (1,0,0), (0,1,0), (0,0,1) closed at the origin, the slanted face
    // gives 1/6 and the other three give 0. The triangles must all be wound the same way round;
    // fabs() then makes it irrelevant whether that is inwards or outwards.
    double volume = 0;
    for (const SceneTriangle& t : triangles)
        volume += t.p[0].Dot(t.p[1].Cross(t.p[2])) / 6.0;
    return std::fabs(volume);
}

} // namespace

// Rebuilds everything shown from the session: actions and title, both shape views, then the table.
// The flag must stay set until the table is filled, otherwise each item written would come back
// through OnCellChanged() as an edit of the session.
void EditorMainWindow::Refresh()
{
    m_refreshing = true;
    const bool has = m_session->HasFamily();
    RefreshActionsAndTitle(has);
    m_view->SetPlan(has ? ProjectFamilyPlan(m_session->Data(), m_session->Shape()) : FamilyPlan());
    const std::vector<SceneTriangle> family =
        has ? BuildFamilyTriangles(m_session->Data(), m_session->Shape()) : std::vector<SceneTriangle>();
    m_view->SetFamily(family);
    m_view3d->SetFamily(family);

    // The conditional yields a copy, as one side is a temporary; the reference keeps that copy
    // alive to the end of the method.
    const auto& types = has ? m_session->Data().instanceTypes : std::vector<qolt::FamilyInstanceTypeData>();
    QStringList rows;
    QStringList headers;
    ParameterRows(types, rows, headers);
    QStringList columns;
    // Rows are the plain names used for matching, headers the same names with units. Both have the
    // same order and length, which FillTable() and TableShows() depend on.
    const std::vector<Cell> cells = TableCells(types, rows, VolumeOf(family), columns);
    // A table that shows all this already is left alone, so that it does not repaint.
    if (!TableShows(headers, columns, cells))
        FillTable(headers, columns, cells);
    m_refreshing = false;
}

void EditorMainWindow::RefreshActionsAndTitle(bool has)
{
    // Cancel is left out on purpose of the loop: it stays enabled without a family, so an in-place
    // edit can still be left.
    for (QAction* a : {m_saveAction, m_saveAsAction, m_addTypeAction, m_renameAction, m_loadAction, m_finishAction})
        a->setEnabled(has);
    // Load into project and the pair finish and cancel exclude each other, switched by m_inplace
    // alone.
    m_loadAction->setVisible(!m_inplace);
    m_finishAction->setVisible(m_inplace);
    m_cancelInplaceAction->setVisible(m_inplace);
    m_undoAction->setEnabled(m_session->CanUndo());
    m_redoAction->setEnabled(m_session->CanRedo());
    // The unsaved mark after the name, as desktop programs show it.
    setWindowTitle(has ? tr("构件编辑器 - %1%2").arg(m_session->Name(), m_session->IsModified() ? QStringLiteral("*") : QString())
                       : tr("构件编辑器"));
    m_familyLabel->setText(!has ? tr("没有打开的族")
                                : m_session->IsModified() ? tr("%1（已修改）").arg(m_session->Name())
                                                          : m_session->Name());
}

// The cells column by column. The current type's volume is what its shape holds (in m³, the
// family's metres cubed): the stored value is only an output the project fills in.
std::vector<EditorMainWindow::Cell> EditorMainWindow::TableCells(const std::vector<qolt::FamilyInstanceTypeData>& types,
                                                                 const QStringList& rows, double currentVolume,
                                                                 QStringList& columns) const
{
    // The volume is recognised by its definition's identity, not its name, so another parameter
    // that happens to be called the same keeps its stored value.
    const qolt::UniIdentity& volumeUid = qolt::GetParamDef_VolumeBuiltInParameter()->GetUid();
    std::vector<Cell> cells;
    for (int c = 0; c < int(types.size()); ++c) {
        columns << QString::fromStdWString(types[c].name);
        for (int r = 0; r < rows.size(); ++r) {
            Cell cell;
            const auto& parameters = types[c].parameters;
            for (int i = 0; i < int(parameters.size()); ++i) {
                // The first parameter with the name wins; a second one of the same name in this
                // type does not show.
                if (ParameterName(parameters[i]) != rows[r])
                    continue;
                cell.text = ParameterValueText(parameters[i]);
                if (c == m_session->CurrentType() && parameters[i].definition == volumeUid
                    && parameters[i].storageType == qolt::ParameterStorageType::Double)
                    cell.text = QString::number(currentVolume, 'g', 10);
                cell.parameterIndex = i;
                // Element ids are shown but cannot be typed in, even when the parameter itself is
                // not read-only.
                cell.editable = !parameters[i].readOnly &&
                                parameters[i].storageType != qolt::ParameterStorageType::ElementId;
                break;
            }
            // Pushed even when the type lacks the parameter, so the list has no gaps: the cell of
            // column c and row r is at c * rows + r. With 3 rows, column 2 and row 1 is cell 7.
            cells.push_back(cell);
        }
    }
    return cells;
}

void EditorMainWindow::FillTable(const QStringList& headers, const QStringList& columns, const std::vector<Cell>& cells)
{
    const int rowCount = headers.size();
    // clear() removes items and header texts but keeps the size, so the counts are set anew before
    // the labels.
    m_table->clear();
    m_table->setRowCount(rowCount);
    m_table->setColumnCount(columns.size());
    m_table->setVerticalHeaderLabels(headers);
    std::size_t next = 0;
    // Columns outside and rows inside, the order TableCells() wrote the cells in.
    for (int c = 0; c < columns.size(); ++c) {
        for (int r = 0; r < rowCount; ++r) {
            const Cell& cell = cells[next++];
            auto* item = new QTableWidgetItem;
            item->setFlags(CellFlags(cell));
            if (cell.parameterIndex >= 0) {
                item->setText(cell.text);
                // The row says nothing about where the parameter stands in its type's list, as
                // types may order theirs differently. OnCellChanged() reads the index from here.
                item->setData(kParameterIndexRole, cell.parameterIndex);
                if (!cell.editable) {
                    item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
                    item->setToolTip(tr("只读"));
                }
            }
            // The table takes ownership of the item and deletes the one it replaces.
            m_table->setItem(r, c, item);
        }
    }
    m_table->setHorizontalHeaderLabels(columns);
}

Qt::ItemFlags EditorMainWindow::CellFlags(const Cell& cell)
{
    // A cell without a parameter is not enabled, so it can be told from a read-only value, which
    // is.
    if (cell.parameterIndex < 0)
        return Qt::ItemIsSelectable;
    return cell.editable ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable
                         : Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

// Whether the table holds exactly these headers and cells (what a person typed into a cell
// counts: a value shown otherwise than the family keeps it is written anew).
bool EditorMainWindow::TableShows(const QStringList& headers, const QStringList& columns,
                                  const std::vector<Cell>& cells) const
{
    // Comparing the sizes first keeps the running index below within the cells given.
    if (m_table->rowCount() != headers.size() || m_table->columnCount() != columns.size())
        return false;
    for (int r = 0; r < headers.size(); ++r)
        if (!m_table->verticalHeaderItem(r) || m_table->verticalHeaderItem(r)->text() != headers[r])
            return false;
    std::size_t next = 0;
    for (int c = 0; c < columns.size(); ++c) {
        if (!m_table->horizontalHeaderItem(c) || m_table->horizontalHeaderItem(c)->text() != columns[c])
            return false;
        for (int r = 0; r < headers.size(); ++r) {
            const Cell& cell = cells[next++];
            const QTableWidgetItem* item = m_table->item(r, c);
            // Catches a parameter that turned read-only or editable while its text stayed the
            // same.
            if (!item || item->flags() != CellFlags(cell))
                return false;
            const QVariant index = item->data(kParameterIndexRole);
            // An empty cell must carry neither index nor text; a filled one must match in both. If
            // a person typed "2.50" and the family gives "2.5", the texts differ and the table is
            // filled again.
            if (cell.parameterIndex < 0 ? index.isValid() || !item->text().isEmpty()
                                        : index != QVariant(cell.parameterIndex) || item->text() != cell.text)
                return false;
        }
    }
    return true;
}

// Switching on makes no tabs; InplaceView() does that as views are asked for. Switching off
// deletes them.
void EditorMainWindow::SetInplaceMode(bool on)
{
    m_inplace = on;
    if (!on)
        RemoveInplaceViews();
    // Needed in both directions, since the visible actions depend on m_inplace.
    Refresh();
}

// The search skips the family's own tabs and compares the "viewName" property set by
// InplaceView(). Null if no such tab exists.
InplaceContextView* EditorMainWindow::FindInplaceView(const QString& viewName) const
{
    for (int i = kFirstInplaceTab; i < m_views->count(); ++i)
        if (m_views->widget(i)->property("viewName").toString() == viewName)
            return qobject_cast<InplaceContextView*>(m_views->widget(i));
    return nullptr;
}

// A new tab is added without being brought to the front; ShowInplaceView() does that. The tab
// widget owns the view, so the pointer is good only until RemoveInplaceViews().
InplaceContextView* EditorMainWindow::InplaceView(const QString& viewName)
{
    if (InplaceContextView* view = FindInplaceView(viewName))
        return view;
    auto* view = new InplaceContextView;
    view->setProperty("viewName", viewName);
    view->setObjectName(QStringLiteral("InplaceView"));
    // Attached like the two family views, so the model tools work in this tab as well.
    m_tools->Attach(view);
    m_views->addTab(view, viewName);
    return view;
}

QStringList EditorMainWindow::InplaceViewNames() const
{
    QStringList names;
    for (int i = kFirstInplaceTab; i < m_views->count(); ++i)
        names << m_views->widget(i)->property("viewName").toString();
    return names;
}

void EditorMainWindow::ShowInplaceView(const QString& viewName)
{
    // An unknown name leaves the current tab as it is.
    if (InplaceContextView* view = FindInplaceView(viewName))
        m_views->setCurrentWidget(view);
}

void EditorMainWindow::RemoveInplaceViews()
{
    // The tabs behind move down after each removal, so the same index is taken again: with 5 tabs,
    // index 2 is removed three times.
    while (m_views->count() > kFirstInplaceTab) {
        QWidget* w = m_views->widget(kFirstInplaceTab);
        m_views->removeTab(kFirstInplaceTab);
        // removeTab() only takes the page out and does not delete it.
        delete w;
    }
}

// Hands a typed value to the session. The column is the index of the type, and the item's data
// gives the parameter's index within it.
void EditorMainWindow::OnCellChanged(int row, int column)
{
    if (m_refreshing)
        return;
    QTableWidgetItem* item = m_table->item(row, column);
    // Cells without a parameter carry no index and have nothing to write to.
    if (!item || !item->data(kParameterIndexRole).isValid())
        return;
    QString error;
    if (!m_session->SetParameterAt(column, item->data(kParameterIndexRole).toInt(), item->text(), &error)) {
        ShowError(tr("修改参数"), error);
        // The refused text is still in the cell. Refresh() finds it differs from the family's
        // value and puts that value back.
        Refresh();
    }
}

void EditorMainWindow::AddType()
{
    bool ok = false;
    const QString name = QInputDialog::getText(this, tr("新建类型"), tr("类型名称："), QLineEdit::Normal, QString(), &ok);
    QString error;
    // Cancelling the dialog leaves ok false and does nothing. An empty name confirmed with OK
    // still goes to the session, and its error text is shown if it fails.
    if (ok && !m_session->AddType(name, &error))
        ShowError(tr("新建类型"), error);
}

void EditorMainWindow::RenameFamily()
{
    bool ok = false;
    const QString name =
        QInputDialog::getText(this, tr("重命名族"), tr("族名称："), QLineEdit::Normal, m_session->Name(), &ok);
    QString error;
    // As in AddType(), the session decides whether the name will do; the dialog starts with the
    // current one.
    if (ok && !m_session->Rename(name, &error))
        ShowError(tr("重命名族"), error);
}

namespace {
// One queue for the whole process, not per window, created on first use. Answers are taken in the
// order they were pushed.
std::deque<EditorMainWindow::UnsavedAnswer>& scriptedAnswers()
{
    static std::deque<EditorMainWindow::UnsavedAnswer> answers;
    return answers;
}
const QString kRecentKey = QStringLiteral("recentFiles");
constexpr int kRecentCount = 8;
} // namespace

void EditorMainWindow::PushScriptedUnsavedAnswer(UnsavedAnswer answer)
{
    scriptedAnswers().push_back(answer);
}

// A queued answer comes first, even when the run is not headless, and each call uses up one. Only
// with an empty queue and a user present does the box appear.
EditorMainWindow::UnsavedAnswer EditorMainWindow::AskUnsavedChanges(const QString& question)
{
    auto& queued = scriptedAnswers();
    if (!queued.empty()) {
        const UnsavedAnswer answer = queued.front();
        queued.pop_front();
        return answer;
    }
    if (qolt::UiCommonDialog::IsHeadless())
        return UnsavedAnswer::Cancel;
    QMessageBox box(QMessageBox::Warning, tr("未保存的修改"), question,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("UnsavedChangesBox"));
    box.setDefaultButton(QMessageBox::Save);
    // Escape or closing the box counts as Cancel, so the work is not lost by a stray key.
    box.setEscapeButton(QMessageBox::Cancel);
    const int clicked = box.exec();
    return clicked == QMessageBox::Save ? UnsavedAnswer::Save
           : clicked == QMessageBox::Discard ? UnsavedAnswer::Discard
                                             : UnsavedAnswer::Cancel;
}

// Does not look at the queue of scripted answers; that one serves AskUnsavedChanges() only.
EditorMainWindow::RestoreAnswer EditorMainWindow::AskRestore(const QString& question)
{
    if (qolt::UiCommonDialog::IsHeadless())
        return RestoreAnswer::Later;
    QMessageBox box(QMessageBox::Question, tr("恢复未保存的修改"), question, QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("RestoreRecoveryBox"));
    QPushButton* restore = box.addButton(tr("恢复"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(tr("放弃"), QMessageBox::DestructiveRole);
    QPushButton* later = box.addButton(tr("以后再说"), QMessageBox::RejectRole);
    box.setDefaultButton(restore);
    box.setEscapeButton(later);
    box.exec();
    // For buttons added with their own text, exec() returns no standard button value, so the
    // clicked one is compared by pointer.
    return box.clickedButton() == restore   ? RestoreAnswer::Restore
           : box.clickedButton() == discard ? RestoreAnswer::Discard
                                            : RestoreAnswer::Later;
}

void EditorMainWindow::ShowNotice(const QString& text)
{
    // The text stays until the next call, and Notice() reads it back from the label, which is its
    // only store.
    m_noticeLabel->setText(text);
    EditorLog::Event(QStringLiteral("notice"), {{QStringLiteral("text"), text}});
}

QString EditorMainWindow::Notice() const
{
    return m_noticeLabel->text();
}

bool EditorMainWindow::OpenFamilyFile(const QString& path)
{
    // Asked before the session is touched, so a refusal leaves the open family as it was. Without
    // a guard the file is opened straight away. False means either a refusal or a failed open;
    // only the latter shows an error.
    if (m_mayDropChanges && !m_mayDropChanges(tr("打开“%1”").arg(QFileInfo(path).fileName())))
        return false;
    QString error;
    if (!m_session->Open(path, &error)) {
        ShowError(tr("打开族"), error);
        return false;
    }
    // A family opened here belongs to no project: a load asks which one.
    m_session->SetProject(QString(), QString());
    // The path is read back from the session, so the list and the notice name the file as the
    // session holds it.
    RememberRecent(m_session->FilePath());
    ShowNotice(tr("已打开 %1").arg(QDir::toNativeSeparators(m_session->FilePath())));
    return true;
}

QStringList EditorMainWindow::RecentFiles() const
{
    // A default QSettings depends on the organisation and application names set for the program; a
    // missing key gives an empty list.
    return QSettings().value(kRecentKey).toStringList();
}

void EditorMainWindow::RememberRecent(const QString& path)
{
    if (path.isEmpty())
        return;
    QStringList recent = RecentFiles();
    // Removing before prepending moves a known file to the front without listing it twice. Paths
    // are compared as plain text, so another spelling of the same file makes a second entry.
    recent.removeAll(path);
    recent.prepend(path);
    // With 8 files remembered, a ninth pushes out the oldest.
    while (recent.size() > kRecentCount)
        recent.removeLast();
    QSettings().setValue(kRecentKey, recent);
}

void EditorMainWindow::RebuildRecentMenu()
{
    m_recentMenu->clear();
    const QStringList recent = RecentFiles();
    for (const QString& path : recent) {
        QAction* a = m_recentMenu->addAction(QDir::toNativeSeparators(path));
        // A file that is gone stays listed but greyed out; it may lie on a drive that is not
        // connected now.
        a->setEnabled(QFileInfo::exists(path));
        // The path is captured by value, because the list it comes from ends with this method
        // while the action lives on.
        connect(a, &QAction::triggered, this, [this, path] { OpenFamilyFile(path); });
    }
    if (recent.isEmpty())
        m_recentMenu->addAction(tr("（无）"))->setEnabled(false);
}

void EditorMainWindow::OpenDialog()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("打开族"), QString(), tr("族文件 (*.cvfam)"));
    // An empty path means the dialog was cancelled. The question about unsaved changes comes only
    // after a file is chosen, inside OpenFamilyFile().
    if (!path.isEmpty())
        OpenFamilyFile(path);
}

void EditorMainWindow::SaveAsDialog()
{
    // A family that has no file yet is offered its own name with the ending; otherwise the dialog
    // starts at the present file.
    const QString start = m_session->FilePath().isEmpty() ? m_session->Name() + QStringLiteral(".cvfam") : m_session->FilePath();
    const QString path = QFileDialog::getSaveFileName(this, tr("另存为"), start, tr("族文件 (*.cvfam)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!m_session->SaveAs(path, &error)) {
        ShowError(tr("另存为"), error);
        return;
    }
    // Reached only after a successful save, so a failed one leaves neither a recent entry nor a
    // notice.
    RememberRecent(m_session->FilePath());
    ShowNotice(tr("已保存到 %1").arg(QDir::toNativeSeparators(m_session->FilePath())));
}

void EditorMainWindow::ShowError(const QString& title, const QString& text)
{
    // Goes through UiCommonDialog, the class whose headless state the questions above check as
    // well, and not through a QMessageBox of its own.
    qolt::UiCommonDialog::ShowMessageBox(title.toStdWString(), text.toStdWString(), 1);
}

} // namespace cv
