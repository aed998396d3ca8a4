// What a command or a road through the family editor came to, from what happened meanwhile.
#include "OutcomeTracker.h"

#include "CommandCatalog.h"
#include "UiText.h"
#include "model/FamilyLoadEvents.h"
#include "model/TransactionEvents.h"
#include "qolt/DebugMessageMgr.h"
#include "qolt/DocumentPathUtils.h"
#include "qolt/IActionManager.h"
#include "qolt/ICommandManager.h"
#include "qolt/IJournalClient.h"
#include "qolt/UiCommonDialog.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>

namespace qolt {

namespace {
// The conversations and operations whose handling ends a road (docs/wire-contents.md).
constexpr std::int32_t kEditFamily = 3;
constexpr std::int32_t kInplaceEdit = 2;
constexpr std::int32_t kEndEdit = 4;
constexpr std::int32_t kFinishEdit = 8;
constexpr std::int32_t kCancelEdit = 9;

QString Q(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

// The first line of a box's text: the status bar has one line.
QString firstLine(const std::wstring& text)
{
    // The text is trimmed before the search, so blank lines at the top of a box don't produce an
    // empty result. The part before the newline is trimmed again, which also drops a carriage
    // return: " Cannot join\r\nDetails" gives "Cannot join".
    const QString all = Q(text).trimmed();
    const int newline = all.indexOf(QLatin1Char('\n'));
    return newline < 0 ? all : all.left(newline).trimmed();
}
} // namespace

// Subscribes to each source of events. The callbacks mostly just set flags on the innermost open
// scope, and the wording is chosen later, in end(). Each callback captures this, so the handles
// are kept for the destructor to unregister.
OutcomeTracker::OutcomeTracker(std::function<void(const QString&)> tell, QObject* parent)
    : QObject(parent), m_tell(std::move(tell))
{
    m_commandObserver = ICommandManager::Get()->AddExecuteObserver([this](const ICommandManager::ExecuteEvent& e) {
        using Phase = ICommandManager::ExecutePhase;
        // A refused command is told at once and opens no scope.
        if (e.phase == Phase::Refused) {
            m_tell(UiText("“%1”现在不能运行").arg(CommandCatalogEntry(e.commandId).displayName));
        } else if (e.phase == Phase::Begin) {
            // A command started while another is still open goes on top of it, and events then
            // count for the newer one. A later phase closes a scope only if the innermost one
            // belongs to the same command id.
            begin(Kind::Command, e.commandId);
        } else if (Scope* s = current(); s && s->kind == Kind::Command && s->commandId == e.commandId) {
            // A command that handed an action on ends with that action.
            if (e.actionReturned && IActionManager::Get()->GetActionCount() > 0)
                s->waitsForAction = true;
            else
                end(m_scopes.size() - 1);
        }
    });
    m_boxObserver = UiCommonDialog::AddObserver([this](const UiCommonDialog::Record& r) {
        Scope* s = current();
        // Boxes shown while nothing is being tracked are ignored.
        if (!s)
            return;
        // A single button leaves no choice, so the text is what matters; the latest such box
        // replaces an earlier one. With more buttons only the answer counts.
        if (r.buttons == 1)
            s->ackBoxText = r.text;
        else if (r.answer == UiCommonDialog::ButtonType::No || r.answer == UiCommonDialog::ButtonType::Cancel)
            s->declined = true;
    });
    // Only the first warning of a scope is kept; later ones do not replace it.
    m_warningListener = DebugMessageMgr::GetDebugMessageMgr()->AddListener([this](const DebugWarning& w) {
        if (Scope* s = current(); s && s->firstWarning.empty())
            s->firstWarning = w.message;
    });
    m_transactionObserver = TransactionEvents::AddObserver([this](IDocument*, const std::wstring& name, bool committed) {
        Scope* s = current();
        if (!s) {
            // With no scope open, only a family noted by the load observer is worth telling. This
            // relies on the load event coming before the end of its transaction.
            if (!m_looseFamily.empty())
                m_tell(committed ? UiText("已载入 %1").arg(Q(m_looseFamily))
                                 : UiText("未载入 %1，项目未改变").arg(Q(m_looseFamily)));
            m_looseFamily.clear();
            return;
        }
        (committed ? s->committed : s->rolledBack) = true;
        // One scope may see several transactions, so both flags can be set, while the name is that
        // of the latest one.
        s->transactionName = name;
    });
    m_familyLoadObserver = FamilyLoadEvents::AddObserver([this](IDocument* document, const std::wstring& family) {
        // Within a scope, the latest family loaded replaces an earlier one, together with its
        // document.
        if (Scope* s = current()) {
            s->loadedFamily = family;
            s->loadedInto = document;
        } else {
            m_looseFamily = family;
        }
    });
    m_actionObserver = IActionManager::Get()->AddObserver([this](IActionManager::Event event, const IAction& action) {
        // An action belongs to the command still waiting for it, even while a later command runs
        // (which cancels it before it starts); otherwise to what runs now.
        std::size_t index = m_scopes.size();
        // Searches from the top for a waiting scope; index stays one past the candidate so that 0
        // can mean none. With a waiting command at 0 and a later one at 1, index goes from 2 to 1
        // and selects m_scopes[0].
        while (index > 0 && !m_scopes[index - 1].waitsForAction)
            --index;
        // Nobody waits, so the event counts for the innermost scope, if there is one.
        if (index == 0)
            index = m_scopes.size();
        if (index == 0)
            return;
        Scope& s = m_scopes[index - 1];
        const bool finished = event == IActionManager::Event::Finished;
        const bool cancelled = event == IActionManager::Event::Cancelled;
        // Cancelling shows up either as its own event or as a finished action whose output says
        // cancelled; both count alike.
        if (cancelled || (finished && action.GetActionOutput().finishStatus == ActionFinishStatus::Cancelled))
            s.cancelled = true;
        // The scope stays open while other actions remain, so a chain of actions gives one
        // outcome. end() erases the scope that s refers to, so s must not be used after it.
        if ((finished || cancelled) && s.waitsForAction && IActionManager::Get()->GetActionCount() == 0)
            end(index - 1);
    });
    // A filter on the application object sees the events of widgets throughout the interface, so
    // dialogs need no registration of their own.
    qApp->installEventFilter(this);
}

OutcomeTracker::~OutcomeTracker()
{
    // The filter and the observers all call into this object, so they must be gone before its
    // members are destroyed.
    qApp->removeEventFilter(this);
    ICommandManager::Get()->RemoveExecuteObserver(m_commandObserver);
    UiCommonDialog::RemoveObserver(m_boxObserver);
    DebugMessageMgr::GetDebugMessageMgr()->RemoveListener(m_warningListener);
    TransactionEvents::RemoveObserver(m_transactionObserver);
    FamilyLoadEvents::RemoveObserver(m_familyLoadObserver);
    IActionManager::Get()->RemoveObserver(m_actionObserver);
}

bool OutcomeTracker::eventFilter(QObject* watched, QEvent* event)
{
    // A modal dialog closing: rejected means the user (or the script) said no.
    if (event->type() == QEvent::Hide) {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (dialog && dialog->isModal() && dialog->result() == QDialog::Rejected)
            if (Scope* s = current())
                s->declined = true;
    }
    // The event is only watched: the base class result lets it go on to its receiver.
    return QObject::eventFilter(watched, event);
}

// Opens and closes a scope around the handling of three messages: 3 with 4 ends a family edit, 2
// with 8 finishes an in-place edit, 2 with 9 cancels it. Other pairs return before kind is read.
// The call made after handling must carry the same pair as the one before it.
void OutcomeTracker::OnChannelDispatch(bool beginning, std::int32_t functionType, std::int32_t operationType)
{
    Kind kind;
    if (functionType == kEditFamily && operationType == kEndEdit)
        kind = Kind::EndEdit;
    else if (functionType == kInplaceEdit && operationType == kFinishEdit)
        kind = Kind::InplaceFinish;
    else if (functionType == kInplaceEdit && operationType == kCancelEdit)
        kind = Kind::InplaceCancel;
    else
        return;
    if (beginning) {
        begin(kind, std::wstring());
    } else if (Scope* s = current(); s && s->kind == kind) {
        // Reached only if the innermost scope has the same kind, so a road cannot close a command
        // that is still open above it.
        end(m_scopes.size() - 1);
    }
}

void OutcomeTracker::OnChannelSent(std::int32_t functionType, bool written)
{
    Scope* s = current();
    // Only function types 2 to 4 count as messages of a command or road; others leave the scope
    // unchanged.
    if (!s || functionType < 2 || functionType > 4)
        return;
    (written ? s->sentToEditor : s->sendFailed) = true;
}

void OutcomeTracker::Poll()
{
    IJournalClient* journal = IJournalClient::Get();
    const bool running = journal && journal->IsChildProcessRunning();
    // Only the change from stopped to running counts, so an editor that was already up is not
    // credited to a later command.
    if (running && !m_childWasRunning)
        if (Scope* s = current())
            s->childStarted = true;
    // Updated even with no scope open; otherwise an old start would be noticed again inside the
    // next command.
    m_childWasRunning = running;
}

void OutcomeTracker::AddinSays(const QString& text)
{
    say(text);
}

void OutcomeTracker::say(const QString& text)
{
    // The scope keeps the text before it is told, so its own end repeats these words instead of
    // working out an outcome.
    if (Scope* s = current())
        s->lastWord = text;
    m_tell(text);
}

void OutcomeTracker::begin(Kind kind, const std::wstring& commandId)
{
    Scope scope;
    scope.kind = kind;
    scope.commandId = commandId;
    m_scopes.push_back(std::move(scope));
}

// Removes the scope first and tells afterwards, so that say() reaches the scope around it and not
// the one that is ending.
void OutcomeTracker::end(std::size_t index)
{
    // A last look for a newly started editor, taken while the scope is still on the stack and can
    // receive the flag.
    Poll();
    Scope done = std::move(m_scopes[index]);
    // After the erase, index equals the size only if the innermost scope was removed. Of two
    // scopes, removing 1 leaves size 1, and the outer one keeps the text; removing 0 also leaves
    // size 1, and the text is only told.
    m_scopes.erase(m_scopes.begin() + std::ptrdiff_t(index));
    IJournalClient* journal = IJournalClient::Get();
    // An editor that started and has already gone must not be reported as being edited in.
    done.childStarted = done.childStarted && journal && journal->IsChildProcessRunning();
    // Words kept from inside the scope take precedence over everything its flags say.
    QString text = done.lastWord;
    if (text.isEmpty())
        text = done.kind == Kind::Command ? commandOutcome(done) : roadOutcome(done);
    if (text.isEmpty())
        return;
    // A scope that ended under a later one (an action a new command cancelled) is only told.
    if (index == m_scopes.size())
        say(text);
    else
        m_tell(text);
}

// The order of the tests is the rule: the first one that fits decides. A commit overrides a
// rollback, a refusal or a box in the same command, and the weaker signs count only when no
// transaction ended at all.
QString OutcomeTracker::commandOutcome(const Scope& s) const
{
    const QString name = CommandCatalogEntry(s.commandId).displayName;
    // The box text is preferred because it gives a reason; the transaction name alone only says
    // what was undone.
    if (s.rolledBack && !s.committed)
        return UiText("“%1”未完成：%2")
            .arg(name, s.ackBoxText.empty() ? UiText("“%1”已撤回，项目未改变").arg(Q(s.transactionName))
                                            : firstLine(s.ackBoxText));
    // After a commit a box with one button is taken as a notice, not a failure. Passing both texts
    // to one arg() call fills them in a single pass, so a "%1" inside a name stays as it is.
    if (!s.committed && !s.ackBoxText.empty())
        return UiText("“%1”未完成：%2").arg(name, firstLine(s.ackBoxText));
    if (!s.committed && (s.declined || s.cancelled))
        return UiText("已取消“%1”").arg(name);
    if (s.committed && !s.loadedFamily.empty())
        return UiText("已载入 %1").arg(Q(s.loadedFamily));
    if (s.committed)
        return UiText("已完成“%1”").arg(name);
    // From here on no transaction was committed or rolled back. A failed send is tested before a
    // successful one, so one lost message is enough to report failure.
    if (s.sendFailed)
        return UiText("“%1”未完成：构件编辑器没有收到消息").arg(name);
    if (s.childStarted)
        return UiText("“%1”：构件编辑器已启动，编辑中").arg(name);
    if (s.sentToEditor)
        return UiText("“%1”已交给构件编辑器").arg(name);
    // A warning is used only when nothing else explains why the command had no effect.
    if (!s.firstWarning.empty())
        return UiText("“%1”未能执行（%2）").arg(name, Q(s.firstWarning));
    // The selection is checked when the command ends, not as it was at the start.
    if (CommandCatalogEntry(s.commandId).needsOneInstance && !OneInstanceSelected())
        return UiText("“%1”没有执行：请先选中一个构件").arg(name);
    return UiText("“%1”没有执行任何操作").arg(name);
}

// Words the outcome of a road; an empty result means nothing is told.
QString OutcomeTracker::roadOutcome(const Scope& s) const
{
    // A cancel that still committed something is passed over, since it could not be said that the
    // project is unchanged.
    if (s.kind == Kind::InplaceCancel)
        return s.committed ? QString() : UiText("在位编辑已取消，项目未改变");
    const bool inplace = s.kind == Kind::InplaceFinish;
    if (s.committed) {
        const QString family = Q(s.loadedFamily);
        if (inplace)
            return family.isEmpty() ? UiText("在位编辑已完成") : UiText("在位编辑已完成，已载入 %1").arg(family);
        // The project is named only if its document yields a file name.
        const QString project = Q(DocumentPathUtils::GetProjectFileName(s.loadedInto));
        return project.isEmpty() ? UiText("已载入 %1").arg(family) : UiText("已载入 %1 到 %2").arg(family, project);
    }
    // Looks for the reason from the most specific source down: box, rollback, refusal, warning. A
    // refusal returns its own sentence because it was a choice, not a failure. With no reason at
    // all the road ends silently.
    QString why;
    if (!s.ackBoxText.empty())
        why = firstLine(s.ackBoxText);
    else if (s.rolledBack)
        why = UiText("“%1”已撤回，项目未改变").arg(Q(s.transactionName));
    else if (s.declined)
        return inplace ? UiText("在位编辑未完成，项目未改变") : UiText("未载入编辑后的族：已选择不载入，项目未改变");
    else if (!s.firstWarning.empty())
        why = Q(s.firstWarning);
    else
        return QString();
    return inplace ? UiText("在位编辑未能完成：%1").arg(why) : UiText("未载入编辑后的族：%1").arg(why);
}

} // namespace qolt
