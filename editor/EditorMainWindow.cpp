/*
 * Shows the family held by the session as a plan and a table of parameters, with one column per
 * type and one row per parameter name. Refresh rebuilds everything from the session, at
 * construction and whenever the session emits Changed. Edits take the other way: a changed cell, a
 * new type or a new name goes to the session, which may refuse it with an error text. Saving,
 * loading into the project and closing are only passed on as signals for the owner to handle.
 */
#include "EditorMainWindow.h"

#include "FamilySession.h"
#include "FamilyShapeView.h"

#include "qolt/UiCommonDialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>

namespace cv {

namespace {
// Item data: the index of the parameter within its type's list.
constexpr int kParameterIndexRole = Qt::UserRole + 1;
} // namespace

// The session must not be null, because the Refresh at the end already reads it. The view and the
// table start without a parent and get one when the splitter takes them.
EditorMainWindow::EditorMainWindow(FamilySession* session, QWidget* parent)
    : QMainWindow(parent), m_session(session), m_view(new FamilyShapeView), m_table(new QTableWidget)
{
    setObjectName(QStringLiteral("AppComponentEditorMainWindow"));
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(m_view);
    splitter->addWidget(m_table);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    setCentralWidget(splitter);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    m_saveAction = new QAction(tr("保存"), this);
    m_saveAction->setShortcut(QKeySequence::Save);
    m_addTypeAction = new QAction(tr("新建类型"), this);
    m_renameAction = new QAction(tr("重命名族"), this);
    m_loadAction = new QAction(tr("载入到项目"), this);
    QToolBar* toolBar = addToolBar(tr("族"));
    QMenu* menu = menuBar()->addMenu(tr("族"));
    // Menu and toolbar share the same actions, so enabling or disabling one in Refresh covers both
    // places and the shortcut.
    for (QAction* a : {m_saveAction, m_addTypeAction, m_renameAction, m_loadAction}) {
        toolBar->addAction(a);
        menu->addAction(a);
    }
    connect(m_saveAction, &QAction::triggered, this, &EditorMainWindow::SaveRequested);
    connect(m_loadAction, &QAction::triggered, this, &EditorMainWindow::LoadIntoProjectRequested);
    connect(m_addTypeAction, &QAction::triggered, this, &EditorMainWindow::AddType);
    connect(m_renameAction, &QAction::triggered, this, &EditorMainWindow::RenameFamily);

    m_familyLabel = new QLabel;
    m_userLabel = new QLabel;
    statusBar()->addWidget(m_familyLabel, 1);
    statusBar()->addPermanentWidget(m_userLabel);

    connect(m_table, &QTableWidget::cellChanged, this, &EditorMainWindow::OnCellChanged);
    connect(m_session, &FamilySession::Changed, this, &EditorMainWindow::Refresh);
    resize(900, 560);
    // Comes last because it uses the actions, labels and table created above.
    Refresh();
}

void EditorMainWindow::SetUserAccount(const QString& account)
{
    m_userLabel->setText(account.isEmpty() ? QString() : tr("用户：%1").arg(account));
}

void EditorMainWindow::closeEvent(QCloseEvent* event)
{
    // The window never closes by itself, and a close() from code ends here too. Whoever receives
    // CloseRequested decides what happens.
    event->ignore();
    emit CloseRequested();
}

void EditorMainWindow::Refresh()
{
    // Placing items below emits cellChanged; without this flag OnCellChanged would write every
    // value straight back to the session.
    m_refreshing = true;
    const bool has = m_session->HasFamily();
    for (QAction* a : {m_saveAction, m_addTypeAction, m_renameAction, m_loadAction})
        a->setEnabled(has);
    setWindowTitle(has ? tr("构件编辑器 - %1").arg(m_session->Name()) : tr("构件编辑器"));
    m_familyLabel->setText(!has ? tr("没有打开的族")
                                : m_session->IsModified() ? tr("%1（已修改）").arg(m_session->Name())
                                                          : m_session->Name());
    m_view->SetPlan(has ? ProjectFamilyPlan(m_session->Data()) : FamilyPlan());

    m_table->clear();
    // The conditional yields a temporary vector, a copy when there is a family, and the const
    // reference keeps it alive to the end of the function. Without a family it is empty, which
    // gives a table of no rows and no columns.
    const auto& types = has ? m_session->Data().instanceTypes : std::vector<qolt::FamilyInstanceTypeData>();
    // One row per parameter name, in the order the types first name them.
    QStringList rows;
    // For example, type A with Width and Height and type B with Height and Depth give the rows
    // Width, Height, Depth.
    for (const auto& t : types)
        for (const auto& p : t.parameters)
            if (!rows.contains(ParameterName(p)))
                rows << ParameterName(p);
    m_table->setRowCount(rows.size());
    m_table->setColumnCount(int(types.size()));
    m_table->setVerticalHeaderLabels(rows);
    QStringList columns;
    for (int c = 0; c < int(types.size()); ++c) {
        columns << QString::fromStdWString(types[c].name);
        for (int r = 0; r < rows.size(); ++r) {
            auto* item = new QTableWidgetItem;
            // Stays this way, blank and disabled, when the type has no parameter of this row's
            // name.
            item->setFlags(Qt::ItemIsSelectable);
            const auto& parameters = types[c].parameters;
            for (int i = 0; i < int(parameters.size()); ++i) {
                if (ParameterName(parameters[i]) != rows[r])
                    continue;
                item->setText(ParameterValueText(parameters[i]));
                // The row number cannot stand in for this index: in the example above Height is
                // row 1, but index 0 in type B.
                item->setData(kParameterIndexRole, i);
                // Read-only and element id values stay enabled, so they look normal but cannot be
                // edited.
                const bool editable = !parameters[i].readOnly &&
                                      parameters[i].storageType != qolt::ParameterStorageType::ElementId;
                item->setFlags(editable ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable
                                        : Qt::ItemIsSelectable | Qt::ItemIsEnabled);
                // If a type repeats a name, only its first parameter is shown.
                break;
            }
            // The table takes ownership of the item.
            m_table->setItem(r, c, item);
        }
    }
    m_table->setHorizontalHeaderLabels(columns);
    m_refreshing = false;
}

void EditorMainWindow::OnCellChanged(int row, int column)
{
    if (m_refreshing)
        return;
    QTableWidgetItem* item = m_table->item(row, column);
    // Blank cells carry no index, so there is no parameter to set.
    if (!item || !item->data(kParameterIndexRole).isValid())
        return;
    QString error;
    // The column number is also the type's index, as Refresh adds the columns in type order. When
    // the session refuses the text, the cell still shows it, and Refresh puts the stored value
    // back.
    if (!m_session->SetParameterAt(column, item->data(kParameterIndexRole).toInt(), item->text(), &error)) {
        ShowError(tr("修改参数"), error);
        Refresh();
    }
}

void EditorMainWindow::AddType()
{
    bool ok = false;
    const QString name = QInputDialog::getText(this, tr("新建类型"), tr("类型名称："), QLineEdit::Normal, QString(), &ok);
    QString error;
    // Cancel leaves ok false and changes nothing. An empty name is passed on as well, leaving the
    // decision to the session. Nothing is redrawn here; the table follows the session's Changed
    // signal.
    if (ok && !m_session->AddType(name, &error))
        ShowError(tr("新建类型"), error);
}

void EditorMainWindow::RenameFamily()
{
    bool ok = false;
    // The box starts with the current name, so confirming it untouched calls Rename with the same
    // name.
    const QString name =
        QInputDialog::getText(this, tr("重命名族"), tr("族名称："), QLineEdit::Normal, m_session->Name(), &ok);
    QString error;
    if (ok && !m_session->Rename(name, &error))
        ShowError(tr("重命名族"), error);
}

void EditorMainWindow::ShowError(const QString& title, const QString& text)
{
    qolt::UiCommonDialog::ShowMessageBox(title.toStdWString(), text.toStdWString(), 1);
}

} // namespace cv
