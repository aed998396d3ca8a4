// The actions a script rule may take, and what each does.
#include "EditorActions.h"

#include "EditorMainWindow.h"

#include "EditorApplication.h"
#include "EditorLog.h"
#include "FamilyEditConversation.h"
#include "FamilySession.h"
#include "InplaceEditConversation.h"
#include "ModelTools.h"

#include "qolt/LoadFamilyToProjectSharedContent.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

namespace cv {

namespace {

// Turns script verbs into calls on the editor, its session, its conversations or its window, and
// runs queued actions one at a time from the event loop. ScriptVerbs ties a verb to its argument
// counts and its function, and both the rule parser and ProcessQueue look verbs up there. A
// function fails by returning false with an error text, and the queue is then emptied. One whose
// work ends later calls Hold first, which sets the shared busy flag and so stops the queue until
// the returned callback runs.
FamilySession& Session(EditorActions& a)
{
    return *a.Editor().Session();
}

FamilyEditConversation& FamilyEdit(EditorActions& a)
{
    return a.Editor().FamilyEdit();
}

InplaceEditConversation& Inplace(EditorActions& a)
{
    return a.Editor().InplaceEdit();
}

// The first word names the parameter and the rest is its value, so "set-parameter Mark A 12" sets
// Mark to "A 12". A parameter whose name holds a blank cannot be reached this way. The event is
// written only after the session took the value.
bool SetParameter(EditorActions& a, const ScriptAction& action, QString* errorText)
{
    if (!Session(a).SetParameter(action.arguments.at(0), action.Rest(1), errorText))
        return false;
    EditorLog::Event(QStringLiteral("parameter-set"),
                     {{QStringLiteral("parameter"), action.arguments.at(0)}, {QStringLiteral("value"), action.Rest(1)}});
    return true;
}

bool SelectType(EditorActions& a, const ScriptAction& action, QString* errorText)
{
    return Session(a).SelectType(action.Rest(0), errorText);
}

bool AddType(EditorActions& a, const ScriptAction& action, QString* errorText)
{
    return Session(a).AddType(action.Rest(0), errorText);
}

bool RenameFamily(EditorActions& a, const ScriptAction& action, QString* errorText)
{
    return Session(a).Rename(action.Rest(0), errorText);
}

// CreateNewFamily hands nothing back here, so the action counts as done once the call returns.
bool NewFamily(EditorActions& a, const ScriptAction&, QString*)
{
    FamilyEdit(a).CreateNewFamily(QString(), QString());
    return true;
}

bool Save(EditorActions& a, const ScriptAction&, QString* errorText)
{
    QString saved;
    return FamilyEdit(a).SaveFamily(&saved, errorText);
}

bool LoadIntoProject(EditorActions& a, const ScriptAction&, QString*)
{
    // Hold is evaluated before the load starts, so even a load that ends at once finds the queue
    // held and releases it properly.
    a.Editor().LoadIntoProject(a.Hold());
    return true;
}

bool RequestProjects(EditorActions& a, const ScriptAction&, QString*)
{
    // The queue is held before the request goes out, as the answer comes through a callback. A
    // null answer counts as a failure and drops the actions that follow.
    auto done = a.Hold();
    FamilyEdit(a).RequestProjects(
        [done](const qolt::LoadFamilyToProjectSharedContent* answer, std::uint16_t) { done(answer != nullptr); });
    return true;
}

bool Cancel(EditorActions& a, const ScriptAction&, QString* errorText)
{
    // In an in-place edit the project is told; otherwise the family just closes.
    if (Inplace(a).Running())
        return Inplace(a).Cancel(errorText);
    FamilyEdit(a).Cancel();
    return true;
}

bool Finish(EditorActions& a, const ScriptAction&, QString* errorText)
{
    return Inplace(a).Finish(errorText);
}

bool RequestView(EditorActions& a, const ScriptAction& action, QString* errorText)
{
    auto done = a.Hold();
    if (Inplace(a).RequestView(action.Rest(0), done, errorText))
        return true;
    // A refused request is not counted on to call done, so the hold ends here; otherwise m_busy
    // would stay set and no later action would run. It ends with true because the false returned
    // below already makes ProcessQueue warn and empty the queue.
    done(true);
    return false;
}

bool ShowView(EditorActions& a, const ScriptAction& action, QString* errorText)
{
    return Inplace(a).ShowView(action.Rest(0), errorText);
}

// The first count arguments of the action as numbers; false, naming the first that is not one,
// when one is not.
bool Numbers(const ScriptAction& action, int count, double* v, QString* errorText)
{
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        v[i] = action.arguments.at(i).toDouble(&ok);
        if (!ok) {
            *errorText = QStringLiteral("\"%1\" is not a number").arg(action.arguments.at(i));
            return false;
        }
    }
    return true;
}

bool AddBox(EditorActions& a, const ScriptAction& action, QString* errorText)
{
    // The base's middle comes first, then width, depth and height, in metres. The verb table
    // demands exactly six words for add-box, which keeps Numbers within the argument list.
    double v[6];
    if (!Numbers(action, 6, v, errorText))
        return false;
    return Session(a).AddBox(qolt::Vector3d(v[0], v[1], v[2]), v[3], v[4], v[5], errorText);
}

// Null without a window, with the reason in errorText. Callers test the pointer before they use it
// and fail the action when it is null.
ModelTools* Tools(EditorActions& a, QString* errorText)
{
    EditorMainWindow* window = a.Editor().Window();
    if (!window)
        *errorText = QStringLiteral("no window");
    return window ? window->Tools() : nullptr;
}

bool Tool(EditorActions& a, const ScriptAction& action, QString* errorText)
{
    ModelTools* tools = Tools(a, errorText);
    return tools && tools->ScriptTool(action.arguments.at(0), errorText);
}

// Serves both hover and pick, which differ only in click. The numbers are read before the window
// is looked up, so a bad number is the error reported when both are wrong.
bool ToolPoint(EditorActions& a, const ScriptAction& action, bool click, QString* errorText)
{
    double v[3];
    if (!Numbers(action, 3, v, errorText))
        return false;
    ModelTools* tools = Tools(a, errorText);
    return tools && tools->ScriptPoint(qolt::Vector3d(v[0], v[1], v[2]), click, errorText);
}

bool Hover(EditorActions& a, const ScriptAction& action, QString* errorText)
{
    return ToolPoint(a, action, false, errorText);
}

bool Pick(EditorActions& a, const ScriptAction& action, QString* errorText)
{
    return ToolPoint(a, action, true, errorText);
}

// The words are joined again with one blank between them, so a run of blanks in the script reaches
// the tool as a single one.
bool TypeLength(EditorActions& a, const ScriptAction& action, QString* errorText)
{
    ModelTools* tools = Tools(a, errorText);
    return tools && tools->ScriptType(action.Rest(0), errorText);
}

bool Journal(EditorActions& a, const ScriptAction& action, QString* errorText)
{
    InplaceEditConversation::JournalLine line;
    for (const QString& word : action.arguments) {
        const int eq = word.indexOf(QLatin1Char('='));
        // Refuses a word without "=" (-1) and one with an empty key (0). Only the first "="
        // splits, so "a=b=c" gives key a and value b=c. Words are cut at blanks, so a value cannot
        // hold one.
        if (eq <= 0) {
            *errorText = QStringLiteral("\"%1\" is not key=value").arg(word);
            return false;
        }
        line[word.left(eq).toStdWString()] = word.mid(eq + 1).toStdWString();
    }
    // Checked after the whole line was read and before anything is sent: a malformed word late in
    // the line leaves the project with no part of it.
    if (!Inplace(a).Running()) {
        *errorText = QStringLiteral("no in-place edit runs");
        return false;
    }
    if (!Inplace(a).SendJournal(std::move(line))) {
        *errorText = QStringLiteral("the journal line could not be sent");
        return false;
    }
    return true;
}

bool CloseWindow(EditorActions& a, const ScriptAction&, QString*)
{
    a.Editor().CloseWindow();
    return true;
}

bool CloseApp(EditorActions& a, const ScriptAction&, QString*)
{
    // ProcessQueue stops as soon as the editor reports that it is quitting, so actions written
    // after close-app may not run.
    a.Editor().Quit(0);
    return true;
}

// The answer is stored ahead of the question, so a rule must give it before the action that leads
// to the question. Case does not matter: "Save" and "save" are the same.
bool AnswerUnsaved(EditorActions&, const ScriptAction& action, QString* errorText)
{
    using Answer = EditorMainWindow::UnsavedAnswer;
    const QString what = action.Rest(0).trimmed().toLower();
    if (what == QLatin1String("save"))
        EditorMainWindow::PushScriptedUnsavedAnswer(Answer::Save);
    else if (what == QLatin1String("discard"))
        EditorMainWindow::PushScriptedUnsavedAnswer(Answer::Discard);
    else if (what == QLatin1String("cancel"))
        EditorMainWindow::PushScriptedUnsavedAnswer(Answer::Cancel);
    else {
        *errorText = QStringLiteral("answer-unsaved takes save, discard or cancel");
        return false;
    }
    return true;
}

// The session's Undo returns false only when its history is empty and gives no text, so the reason
// is added here. An undo with nothing to undo counts as a failure and drops the actions after it.
bool Undo(EditorActions& a, const ScriptAction&, QString* errorText)
{
    if (Session(a).Undo())
        return true;
    *errorText = QStringLiteral("nothing to undo");
    return false;
}

bool Redo(EditorActions& a, const ScriptAction&, QString* errorText)
{
    if (Session(a).Redo())
        return true;
    *errorText = QStringLiteral("nothing to redo");
    return false;
}

bool Screenshot(EditorActions& a, const ScriptAction& action, QString* errorText)
{
    EditorMainWindow* window = a.Editor().Window();
    // The verb takes any number of words so that a path may hold blanks. QPixmap picks the image
    // format from the file's suffix, so a path without a known one fails in save below.
    const QString path = action.Rest(0).trimmed();
    if (!window) {
        *errorText = QStringLiteral("no window to picture");
        return false;
    }
    // Layouts and paints settle first: the picture shows what a person would see.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    if (!window->grab().save(path)) {
        *errorText = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    EditorLog::Event(QStringLiteral("screenshot"), {{QStringLiteral("path"), path}});
    return true;
}

bool Log(EditorActions&, const ScriptAction& action, QString*)
{
    EditorLog::Info(action.Rest(0));
    return true;
}

} // namespace

const std::vector<ScriptVerb>& ScriptVerbs()
{
    // The functions index their arguments relying on these counts: SetParameter reads argument 0
    // and the rest from 1, hence at least 2. Lower a minimum only together with its function. The
    // vector is not changed once built, so pointers from FindScriptVerb stay valid.
    static const std::vector<ScriptVerb> verbs = {
        {"set-parameter", 2, -1, "<parameter> <value>", SetParameter},
        {"select-type", 1, -1, "<type>", SelectType},
        {"add-type", 1, -1, "<type>", AddType},
        {"rename-family", 1, -1, "<name>", RenameFamily},
        {"new-family", 0, 0, "", NewFamily},
        {"save", 0, 0, "", Save},
        {"load-into-project", 0, 0, "", LoadIntoProject},
        {"request-projects", 0, 0, "", RequestProjects},
        {"cancel", 0, 0, "", Cancel},
        {"answer-unsaved", 1, 1, "<save, discard or cancel>", AnswerUnsaved},
        {"undo", 0, 0, "", Undo},
        {"redo", 0, 0, "", Redo},
        {"finish", 0, 0, "", Finish},
        {"request-view", 1, -1, "<view>", RequestView},
        {"show-view", 1, -1, "<view>", ShowView},
        {"add-box", 6, 6, "<x> <y> <z> <width> <depth> <height>", AddBox},
        {"tool", 1, 1, "<box, move or select>", Tool},
        {"hover", 3, 3, "<x> <y> <z>", Hover},
        {"pick", 3, 3, "<x> <y> <z>", Pick},
        {"type-length", 1, -1, "<text>", TypeLength},
        {"journal", 1, -1, "<key>=<value> ...", Journal},
        {"screenshot", 1, -1, "<file.png>", Screenshot},
        {"close-window", 0, 0, "", CloseWindow},
        {"close-app", 0, 0, "", CloseApp},
        {"log", 1, -1, "<text>", Log},
    };
    return verbs;
}

// Matches the exact spelling, case included, so "Save" is not found; null then.
const ScriptVerb* FindScriptVerb(const QString& verb)
{
    for (const ScriptVerb& v : ScriptVerbs())
        if (verb == QLatin1String(v.verb))
            return &v;
    return nullptr;
}

EditorActions::EditorActions(EditorApplication& editor) : m_editor(editor) {}

void EditorActions::Queue(std::vector<ScriptAction> actions)
{
    // A rule without actions starts no timer. Others go behind what is still waiting, so rules
    // fired close together run in the order they came.
    if (actions.empty())
        return;
    for (ScriptAction& a : actions)
        m_queue.push_back(std::move(a));
    // Run after the message handler has returned.
    QTimer::singleShot(0, this, &EditorActions::ProcessQueue);
}

// An action must call this before it starts its work and see to it that the callback runs in the
// end; until then ProcessQueue starts nothing.
std::function<void(bool)> EditorActions::Hold()
{
    m_busy = true;
    // The answer may come after this object is gone. The pointer is null then and the callback
    // does nothing.
    QPointer<EditorActions> self(this);
    return [self](bool ok) {
        if (!self)
            return;
        self->m_busy = false;
        if (!ok) {
            EditorLog::Warn(QStringLiteral("script: the action did not succeed; the rest of the rule is dropped"));
            self->m_queue.clear();
        }
        // Resumes through the event loop, so the callback's caller finishes first, and a callback
        // that runs while its action is still starting does not enter ProcessQueue a second time.
        QTimer::singleShot(0, self, &EditorActions::ProcessQueue);
    };
}

void EditorActions::ProcessQueue()
{
    // Tested again after each action: one that called Hold ends the loop with the rest still
    // queued, and its callback starts a new run.
    while (!m_busy && !m_queue.empty() && !m_editor.Quitting()) {
        // Copied before the pop, which destroys the front element; the action and its line number
        // are still needed for the messages below.
        const ScriptAction action = m_queue.front();
        m_queue.pop_front();
        EditorLog::Info(QStringLiteral("script line %1: %2 %3").arg(action.line).arg(action.verb, action.Rest(0)));
        const ScriptVerb* verb = FindScriptVerb(action.verb);
        QString error;
        if (!verb) {
            error = QStringLiteral("unknown action");
        } else if (verb->run(*this, action, &error)) {
            continue;
        }
        EditorLog::Warn(QStringLiteral("script line %1: %2 failed (%3); the rest of the rule is dropped")
                            .arg(action.line)
                            .arg(action.verb, error));
        EditorLog::Event(QStringLiteral("script-failed"), {{QStringLiteral("line"), action.line},
                                                           {QStringLiteral("verb"), action.verb},
                                                           {QStringLiteral("error"), error}});
        // Emptying the queue also ends the loop.
        m_queue.clear();
    }
}

} // namespace cv
