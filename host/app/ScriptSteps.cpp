// The steps of corvid's scripts (docs/scripting.md), one member each, and their table.
#include "ScriptRunner.h"

#include "ScriptSupport.h"
#include "qolt/IActionManager.h"
#include "qolt/ICommandManager.h"
#include "qolt/IDocument.h"
#include "qolt/IGraphicsNodeReference.h"
#include "qolt/IJournalClient.h"
#include "qolt/IModelView.h"
#include "qolt/IPickPointAction.h"
#include "qolt/ISelection.h"
#include "qolt/IUiDocument.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/IUiView.h"
#include "qolt/UiCommonDialog.h"
#include "ui/Canvas.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

#include <cmath>

namespace corvid {

namespace {
using script::documentName;
using script::out;

// Used by wait-log and wait-until when a script names no timeout of its own.
constexpr int kDefaultTimeoutMs = 30000;

// On failure *value is overwritten with 0, as toInt returns that, so a caller that keeps a default
// in the same variable must set it again. stepWaitLog does so.
bool parseInt(const QString& text, int* value)
{
    bool ok = false;
    *value = text.toInt(&ok);
    return ok;
}

bool parseDouble(const QString& text, double* value)
{
    bool ok = false;
    *value = text.toDouble(&ok);
    return ok && std::isfinite(*value);
}

struct NamedKey {
    const char* name;
    Qt::Key key;
    char text; // what the key types
};

// The names are in lower case because keyOf lowers the script's word before it compares. A name
// added here with a capital letter would never match.
const NamedKey kKeys[] = {
    {"esc", Qt::Key_Escape, '\x1b'}, {"escape", Qt::Key_Escape, '\x1b'}, {"enter", Qt::Key_Return, '\r'},
    {"return", Qt::Key_Return, '\r'}, {"delete", Qt::Key_Delete, '\x7f'},
};

// The result points into the static table, so it stays valid for the whole run and nobody frees
// it. Null means the name is unknown, which stepKey turns into its error.
const NamedKey* keyOf(const QString& name)
{
    const QString n = name.toLower();
    for (const NamedKey& k : kKeys)
        if (n == QLatin1String(k.name))
            return &k;
    return nullptr;
}

// Null when no project is current. currentDocument tests for that, and stepView calls this only
// after currentDocument has succeeded.
qolt::IUiDocument* currentUiDocument()
{
    return qolt::IUiDocumentViewManager::Get()->GetCurrentUiDocument();
}
} // namespace

namespace script {

// Focus is settled first, then press and release are sent straight to the widget. sendEvent
// returns only after the handlers have run, so all effects of the press, even its deletion of the
// widget, are visible before the release is made.
void ClickAt(QWidget* widget, const QPoint& pos)
{
    // The focus a click gives: the application hands it only for events from the window system.
    QPoint local = pos;
    // Climbs from the clicked widget towards its window until one takes focus by click. A child
    // that refuses click focus thereby passes it to the nearest enabled ancestor that accepts it.
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        // The mask test compares the whole ClickFocus value, so StrongFocus and WheelFocus, which
        // contain it, pass as well, while TabFocus and NoFocus do not.
        if (w->isEnabled() && w->rect().contains(local) && (w->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) {
            w->setFocus(Qt::MouseFocusReason);
            break;
        }
        // Stops at the window, so focus does not leak into a parent window, and at a widget that
        // already has the focus itself or through its proxy, so a click inside it takes nothing
        // away.
        const QWidget* focus = w->focusProxy() ? w->focusProxy() : w;
        if (w->isWindow() || focus->hasFocus())
            break;
        // Turns the point into the parent's coordinates for the next round: (5, 5) in a child
        // placed at (20, 10) becomes (25, 15) in the parent.
        local += w->pos();
    }
    // A press handler may delete the widget, for instance by closing its view. The guarded pointer
    // then turns null and the release is left out instead of going to a dead object.
    const QPointer<QWidget> target(widget);
    const QPoint global = widget->mapToGlobal(pos);
    QMouseEvent press(QEvent::MouseButtonPress, pos, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    if (!target)
        return;
    // The buttons argument is the state after the event: the left button is down during the press
    // and no button is down at the release, as Qt reports real clicks.
    QMouseEvent release(QEvent::MouseButtonRelease, pos, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Sends the key to the given widget whether or not it has the focus, so the caller chooses the
// receiver. No focus is moved here, unlike in ClickAt.
void PressKey(QWidget* widget, Qt::Key key, const QString& text)
{
    // Guards against a key press that destroys its receiver, as in ClickAt.
    const QPointer<QWidget> target(widget);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    if (!target)
        return;
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

} // namespace script

// Pairs each verb with the least and greatest number of words and the member that runs it. The
// verb itself counts: "click-at" with 3 to 4 words means two or three coordinates. The members
// read w[1] and beyond by these counts, so a change to a member's words needs a change here too. A
// -1 stands where a member takes an open number of words.
const std::vector<ScriptRunner::Step>& ScriptRunner::Steps()
{
    // Built at the first call and kept. main calls this for --list-steps before any application
    // object exists, so the entries must not need one.
    static const std::vector<Step> steps = {
        {"open", 2, 2, &ScriptRunner::stepOpen},
        {"switch", 2, 2, &ScriptRunner::stepSwitch},
        {"view", 2, -1, &ScriptRunner::stepView},
        {"close", 1, 1, &ScriptRunner::stepClose},
        {"select", 2, -1, &ScriptRunner::stepSelect},
        {"click", 2, 2, &ScriptRunner::stepClick},
        {"click-at", 3, 4, &ScriptRunner::stepClickAt},
        {"key", 2, 2, &ScriptRunner::stepKey},
        {"input", 2, -1, &ScriptRunner::stepInput},
        {"pick", 4, 4, &ScriptRunner::stepPick},
        {"pick-cancel", 1, 1, &ScriptRunner::stepPickCancel},
        {"answer", 2, 2, &ScriptRunner::stepAnswer},
        {"answer-unsaved", 2, 2, &ScriptRunner::stepAnswerUnsaved},
        {"dialog", 2, -1, &ScriptRunner::stepDialog},
        {"run", 2, -1, &ScriptRunner::stepRun},
        {"wait", 2, 2, &ScriptRunner::stepWait},
        {"wait-log", 2, -1, &ScriptRunner::stepWaitLog},
        {"wait-until", 2, -1, &ScriptRunner::stepWaitUntil},
        {"undo", 1, -1, &ScriptRunner::stepUndoRedo},
        {"redo", 1, -1, &ScriptRunner::stepUndoRedo},
        {"save", 1, 2, &ScriptRunner::stepSave},
        {"screenshot", 2, 2, &ScriptRunner::stepScreenshot},
        {"print", 2, -1, &ScriptRunner::print},
        {"quit", 1, 2, &ScriptRunner::stepQuit},
    };
    return steps;
}

// Steps that need a project call this first and return false on null, with the error already
// filled in. error may be null for a caller that only wants to look, as stepSave does.
qolt::IDocument* ScriptRunner::currentDocument(QString* error) const
{
    qolt::IUiDocument* uiDocument = currentUiDocument();
    qolt::IDocument* document = uiDocument ? uiDocument->GetDbDocument() : nullptr;
    if (!document && error)
        *error = QStringLiteral("no project is open");
    return document;
}

bool ScriptRunner::stepOpen(const QStringList& w, QString* error)
{
    QString openError;
    // Failure is a null result with the reason in openError. The step's error quotes the path as
    // the script wrote it, not the resolved one.
    qolt::IUiDocument* opened = m_window->OpenProject(resolvePath(w[1]), &openError);
    if (!opened) {
        *error = QStringLiteral("open %1: %2").arg(w[1], openError);
        return false;
    }
    out(QStringLiteral("opened %1 doc=%2").arg(documentName(opened->GetDbDocument())).arg(opened->GetId()));
    return true;
}

// Accepts a position counted from 1 or a project file name. With three projects open, "switch 2"
// takes all[1], while "switch 7" is out of range and is then tried as a name.
bool ScriptRunner::stepSwitch(const QStringList& w, QString* error)
{
    qolt::IUiDocumentViewManager* views = qolt::IUiDocumentViewManager::Get();
    const auto all = views->GetAllUiDocuments();
    int index = 0;
    qolt::IUiDocument* target = nullptr;
    if (parseInt(w[1], &index) && index >= 1 && index <= int(all.size()))
        target = all[index - 1];
    // Runs on even when the number matched, but the test of target comes first, so a number wins
    // over a name and the first of several equal names wins over later ones.
    for (qolt::IUiDocument* d : all)
        if (!target && documentName(d->GetDbDocument()) == w[1])
            target = d;
    if (!target || !views->SwitchCurrentUiDocument(target->GetId(), -1)) {
        *error = QStringLiteral("no open project %1").arg(w[1]);
        return false;
    }
    out(QStringLiteral("current %1").arg(documentName(target->GetDbDocument())));
    return true;
}

bool ScriptRunner::stepView(const QStringList& w, QString* error)
{
    qolt::IDocument* document = currentDocument(error);
    if (!document)
        return false;
    // The script line was split into words, so a view name with spaces is put together again with
    // single spaces. stepInput and the dialog texts do the same.
    const QString name = w.mid(1).join(QLatin1Char(' '));
    // Names are compared exactly, case included, and the first view that matches is opened. Null
    // entries are skipped.
    for (qolt::IModelView* v : qolt::IModelView::GetAllModelViews(document))
        if (v && QString::fromStdWString(v->GetName()) == name) {
            qolt::IUiDocumentViewManager::Get()->OpenUiView(currentUiDocument(), v->GetElementId());
            out(QStringLiteral("view %1").arg(name));
            return true;
        }
    *error = QStringLiteral("no view named %1").arg(name);
    return false;
}

bool ScriptRunner::stepClose(const QStringList&, QString* error)
{
    // Fetched before the close because the error below names the project. It is read only when the
    // close was refused, while the project is still open.
    qolt::IDocument* document = currentDocument(error);
    if (!document)
        return false;
    if (!m_window->CloseCurrentProject()) {
        *error = QStringLiteral("%1 has unsaved changes and stays open (answer-unsaved save|discard first)")
                     .arg(documentName(document));
        return false;
    }
    return true;
}

// Every id is checked before the selection is touched, so "select 12 abc" fails and leaves the old
// selection as it was, instead of selecting 12 alone.
bool ScriptRunner::stepSelect(const QStringList& w, QString* error)
{
    qolt::IDocument* document = currentDocument(error);
    if (!document)
        return false;
    qolt::GraphicsNodeReferenceOwnerPtrSet set;
    // "none" leaves the set empty, and ReplaceAll with an empty set clears the selection. The word
    // counts only in first place and in lower case.
    if (w[1] != QLatin1String("none")) {
        for (int i = 1; i < w.size(); ++i) {
            bool ok = false;
            const qlonglong id = w[i].toLongLong(&ok);
            // Two failures share one message: a word that is no number and a number that no
            // element of this document has.
            if (!ok || !document->GetElement(qolt::ElementId(id))) {
                *error = QStringLiteral("no element %1").arg(w[i]);
                return false;
            }
            set.insert(qolt::IGraphicsNodeReference::Create(qolt::ElementId(id), qolt::GraphicsNodeId(-1), 0));
        }
    }
    qolt::ISelection::Get()->ReplaceAll(document, set);
    return true;
}

bool ScriptRunner::stepClick(const QStringList& w, QString* error)
{
    qolt::Canvas* canvas = currentCanvas(error);
    if (!canvas)
        return false;
    bool ok = false;
    const qlonglong id = w[1].toLongLong(&ok);
    if (!ok) {
        *error = QStringLiteral("bad element id %1").arg(w[1]);
        return false;
    }
    // The element's place is asked of the canvas at this moment, so the click follows the current
    // view and zoom. A negative x means it has no pixel, and the rect test refuses one that lies
    // outside the visible area.
    const QPoint pixel = canvas->PixelOfElement(qolt::ElementId(id));
    if (pixel.x() < 0 || !canvas->rect().contains(pixel)) {
        *error = QStringLiteral("element %1 is not drawn in the current view").arg(w[1]);
        return false;
    }
    script::ClickAt(canvas, pixel);
    return true;
}

// Clicks at a model point rather than at an element. The third coordinate may be left out and is
// then 0: "click-at 3 4" clicks where (3, 4, 0) is drawn.
bool ScriptRunner::stepClickAt(const QStringList& w, QString* error)
{
    qolt::Canvas* canvas = currentCanvas(error);
    double v[3] = {0, 0, 0};
    // Word i fills slot i - 1, since w[0] is the verb. The array's three slots rely on the table's
    // limit of four words.
    for (int i = 1; i < w.size(); ++i)
        if (!parseDouble(w[i], &v[i - 1])) {
            *error = QStringLiteral("bad coordinate %1").arg(w[i]);
            return false;
        }
    // Tested after the coordinates, so a bad coordinate replaces the canvas error when both are
    // wrong. stepKey has the opposite order.
    if (!canvas)
        return false;
    script::ClickAt(canvas, canvas->PixelOf(qolt::Vector3d(v[0], v[1], v[2])));
    return true;
}

bool ScriptRunner::stepKey(const QStringList& w, QString* error)
{
    qolt::Canvas* canvas = currentCanvas(error);
    const NamedKey* key = keyOf(w[1]);
    if (!canvas)
        return false;
    if (!key) {
        *error = QStringLiteral("unknown key %1").arg(w[1]);
        return false;
    }
    // The key goes to the canvas directly, so it works even when another widget has the focus.
    script::PressKey(canvas, key->key, QString(QLatin1Char(key->text)));
    return true;
}

bool ScriptRunner::stepInput(const QStringList& w, QString* error)
{
    const std::wstring text = w.mid(1).join(QLatin1Char(' ')).toStdWString();
    // Goes to the action manager instead of through key events, so the whole text arrives as one
    // input. A false result means nobody took it, and the script stops being in step with the
    // action, hence the error.
    if (!qolt::IActionManager::Get()->OnReceiveViewInputData(qolt::IUiDocumentViewManager::Get()->GetCurrentUiView(),
                                                             text)) {
        *error = QStringLiteral("no running action took the input");
        return false;
    }
    return true;
}

// Hands a point to the pick action without going through the canvas, so no view needs to be open
// and no pixel rounding occurs. All three numbers are parsed before the push, so a bad one leaves
// no pick behind.
bool ScriptRunner::stepPick(const QStringList& w, QString* error)
{
    double v[3];
    for (int i = 0; i < 3; ++i)
        if (!parseDouble(w[i + 1], &v[i])) {
            *error = QStringLiteral("bad coordinate %1").arg(w[i + 1]);
            return false;
        }
    qolt::IPickPointAction::PushScriptedPick(qolt::Vector3d(v[0], v[1], v[2]));
    return true;
}

// Cannot fail, so the error parameter has no name.
bool ScriptRunner::stepPickCancel(const QStringList&, QString*)
{
    qolt::IPickPointAction::PushScriptedCancel();
    return true;
}

// Takes the answer as the number of a ButtonType, not as a button's name. It is pushed ahead of
// the box it answers, so the step must stand before the one that brings the box up.
bool ScriptRunner::stepAnswer(const QStringList& w, QString* error)
{
    int answer = 0;
    if (!parseInt(w[1], &answer)) {
        *error = QStringLiteral("bad answer %1").arg(w[1]);
        return false;
    }
    qolt::UiCommonDialog::PushScriptedAnswer(qolt::UiCommonDialog::ButtonType(answer));
    return true;
}

// Must run before the step that raises the question, as the message of stepClose tells the
// script's writer. Case does not matter: "Save" and "save" are the same answer.
bool ScriptRunner::stepAnswerUnsaved(const QStringList& w, QString* error)
{
    using Answer = qolt::MainWindow::UnsavedAnswer;
    const QString what = w[1].toLower();
    if (what == QLatin1String("save"))
        qolt::MainWindow::PushUnsavedAnswer(Answer::Save);
    else if (what == QLatin1String("discard"))
        qolt::MainWindow::PushUnsavedAnswer(Answer::Discard);
    else if (what == QLatin1String("cancel"))
        qolt::MainWindow::PushUnsavedAnswer(Answer::Cancel);
    else {
        *error = QStringLiteral("bad unsaved-changes answer %1 (save, discard or cancel)").arg(w[1]);
        return false;
    }
    return true;
}

// Collects the actions for one dialog over several steps. "dialog set Name Wall A", "dialog click
// Apply" and "dialog accept" add three entries to m_pendingDialog, and the last one closes the
// group and moves it to m_dialogAnswers. Without a final accept or reject the group stays pending
// and is not offered as an answer.
bool ScriptRunner::stepDialog(const QStringList& w, QString* error)
{
    const QString what = w[1].toLower();
    // Four words are the least: verb, action, name and one word of text. The name is a single
    // word, and all that follows it is the text. m_line goes along with each entry, so an entry
    // can be traced to its place in the script.
    if ((what == QLatin1String("set") || what == QLatin1String("choose")) && w.size() >= 4) {
        m_pendingDialog.push_back({what, w[2], w.mid(3).join(QLatin1Char(' ')), m_line});
        return true;
    }
    if (what == QLatin1String("click") && w.size() == 3) {
        m_pendingDialog.push_back({what, w[2], QString(), m_line});
        return true;
    }
    if ((what == QLatin1String("accept") || what == QLatin1String("reject")) && w.size() == 2) {
        m_pendingDialog.push_back({what, QString(), QString(), m_line});
        m_dialogAnswers.push_back(std::move(m_pendingDialog));
        // A moved-from container is valid but its content is not specified, so it is emptied
        // explicitly before the next dialog's entries go in.
        m_pendingDialog.clear();
        return true;
    }
    *error = QStringLiteral("dialog takes set|choose <name> <text>, click <name>, accept or reject");
    return false;
}

// All parameters are parsed before the command starts, so a malformed one means that nothing has
// run.
bool ScriptRunner::stepRun(const QStringList& w, QString* error)
{
    qolt::CommandParameters params;
    for (int i = 2; i < w.size(); ++i) {
        const int eq = w[i].indexOf(QLatin1Char('='));
        // Catches both a missing "=" (-1) and an empty key (0). The split is at the first "=", so
        // "Note=a=b" gives the key Note with the value "a=b", and "Note=" gives an empty value.
        if (eq <= 0) {
            *error = QStringLiteral("parameter %1 is not Key=Value").arg(w[i]);
            return false;
        }
        params[w[i].left(eq).toStdWString()] = qolt::CommandParameterValue(w[i].mid(eq + 1).toStdWString());
    }
    const bool ran = qolt::ICommandManager::Get()->ExecuteCommand(w[1].toStdWString(), params);
    // The result line is written and the views are refreshed on failure too, so the log shows the
    // outcome in the same form whether the script goes on or not.
    out(QStringLiteral("run %1 result=%2").arg(w[1]).arg(ran ? 1 : 0));
    m_window->RefreshAllViews();
    if (!ran)
        *error = QStringLiteral("command %1 is unknown or disabled").arg(w[1]);
    return ran;
}

bool ScriptRunner::stepWait(const QStringList& w, QString* error)
{
    int ms = 0;
    if (!parseInt(w[1], &ms) || ms < 0) {
        *error = QStringLiteral("bad duration %1").arg(w[1]);
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    // The events meanwhile are handled; the deadline is the end of the wait, not a failure.
    waitFor([&] { return timer.elapsed() >= ms; }, ms);
    return true;
}

// Looks for the text in the report lines after the last match, those already written as well as
// those that arrive during the wait. A line that came before this step was reached is therefore
// not missed.
bool ScriptRunner::stepWaitLog(const QStringList& w, QString* error)
{
    int timeout = kDefaultTimeoutMs;
    QStringList textWords = w.mid(1);
    // A number at the end is the timeout only if some text remains before it. "wait-log opened
    // 5000" waits 5 seconds for "opened", while "wait-log 42" looks for "42". The else branch
    // restores the default, which a failed parseInt has set to 0.
    if (textWords.size() > 1 && parseInt(textWords.last(), &timeout))
        textWords.removeLast();
    else
        timeout = kDefaultTimeoutMs;
    const QString text = textWords.join(QLatin1Char(' '));
    // The lambda reads the lines through this reference at each check, since the awaited line may
    // be added during the wait.
    const QStringList& lines = Output::Get().Lines();
    int found = -1;
    const bool ok = waitFor(
        [&] {
            // Lines that begin with "step " are passed over even when they contain the text, so
            // they cannot satisfy the wait.
            for (int i = m_logCursor; i < lines.size(); ++i)
                if (lines[i].contains(text) && !lines[i].startsWith(QLatin1String("step "))) {
                    found = i;
                    return true;
                }
            return false;
        },
        timeout);
    if (!ok) {
        *error = QStringLiteral("no line with \"%1\" within %2 ms").arg(text).arg(timeout);
        return false;
    }
    // Moves past the match, so two equal wait-log steps need two such lines. After a timeout the
    // cursor stays, and a later step searches the same lines again.
    m_logCursor = found + 1;
    return true;
}

bool ScriptRunner::stepWaitUntil(const QStringList& w, QString* error)
{
    int timeout = kDefaultTimeoutMs;
    // The timeout has its own place here, so a word that is no number is an error, whereas
    // wait-log would treat it as part of the text.
    if (w.size() >= 3 && !parseInt(w[2], &timeout)) {
        *error = QStringLiteral("bad timeout %1").arg(w[2]);
        return false;
    }
    // The lambdas have different types, so one variable for all of them has to be a std::function.
    // Each is evaluated anew at each check and must read live state.
    std::function<bool()> condition;
    const QString what = w[1].toLower();
    if (what == QLatin1String("idle"))
        condition = [] { return qolt::IActionManager::Get()->GetActionCount() == 0; };
    else if (what == QLatin1String("child-stopped"))
        condition = [] {
            qolt::IJournalClient* journal = qolt::IJournalClient::Get();
            // Without a journal client there is no child to wait for, so the condition holds at
            // once.
            return !journal || !journal->IsChildProcessRunning();
        };
    else if (what == QLatin1String("window-maximized"))
        condition = [this] { return m_window->isMaximized(); };
    else if (what == QLatin1String("window-minimized"))
        condition = [this] { return m_window->isMinimized(); };
    else if (what == QLatin1String("window-normal"))
        condition = [this] { return !m_window->isMinimized(); };
    else {
        *error = QStringLiteral("unknown condition %1").arg(w[1]);
        return false;
    }
    if (!waitFor(condition, timeout)) {
        *error = QStringLiteral("%1 did not hold within %2 ms").arg(w[1]).arg(timeout);
        return false;
    }
    return true;
}

// Serves both verbs and tells them apart by w[0], lowered for the comparison. Anything but "undo"
// counts as redo, which holds as long as the table binds just these two here.
bool ScriptRunner::stepUndoRedo(const QStringList& w, QString* error)
{
    if (!currentDocument(error))
        return false;
    const QString verb = w[0].toLower();
    const bool done = verb == QLatin1String("undo") ? m_window->Undo() : m_window->Redo();
    if (!done)
        *error = QStringLiteral("nothing to %1").arg(verb);
    return done;
}

bool ScriptRunner::stepSave(const QStringList& w, QString* error)
{
    QString saveError;
    // Without a second word a null path is passed, and the choice of file is left to
    // SaveCurrentProject.
    if (!m_window->SaveCurrentProject(w.size() == 2 ? resolvePath(w[1]) : QString(), &saveError)) {
        *error = QStringLiteral("save: %1").arg(saveError);
        return false;
    }
    // Read after the save, so the line shows the path that the document has now, which may be the
    // new one. The save has succeeded by then, so a missing document gives an empty path and no
    // error, hence the nullptr.
    const qolt::IDocument* document = currentDocument(nullptr);
    out(QStringLiteral("saved %1").arg(document ? QString::fromStdWString(document->GetFilePath()) : QString()));
    return true;
}

bool ScriptRunner::stepScreenshot(const QStringList& w, QString* error)
{
    // A relative name is placed under m_baseFolder and an absolute one is kept as it is. The
    // folder must exist, as save creates none, and the name's suffix decides the image format.
    const QString path = QDir(m_baseFolder).absoluteFilePath(w[1]);
    if (!m_window->grab().save(path)) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    out(QStringLiteral("screenshot %1").arg(path));
    return true;
}

// Only records the wish and the code and returns as a normal step. The code is parsed into a local
// first, so a bad word leaves m_exitCode untouched.
bool ScriptRunner::stepQuit(const QStringList& w, QString* error)
{
    int code = 0;
    if (w.size() == 2 && !parseInt(w[1], &code)) {
        *error = QStringLiteral("bad exit code %1").arg(w[1]);
        return false;
    }
    m_exitCode = code;
    m_quit = true;
    return true;
}

} // namespace corvid
