// The actions a script rule may take: verbs, arguments and what each does.
#pragma once
#include "EditorScript.h"

#include <QObject>

#include <deque>
#include <functional>
#include <vector>

namespace cv {

class EditorActions;
class EditorApplication;

// One action a script rule may hold: its verb, how many words of arguments it takes, and what
// it does. The script parser checks rules against this table and the runner executes from it.
struct ScriptVerb {
    const char* verb;
    int minArguments;
    int maxArguments; // -1: any
    const char* arguments; // as the documentation writes them
    // False with *errorText when the action failed; the rest of its rule is then dropped.
    bool (*run)(EditorActions& actions, const ScriptAction& action, QString* errorText);
};

const std::vector<ScriptVerb>& ScriptVerbs();
const ScriptVerb* FindScriptVerb(const QString& verb);

// Runs the script's actions one after the other, each after the message handler that queued it
// has returned. An action that waits for an answer (a load into the project) holds the queue
// until it ends.
class EditorActions : public QObject {
    Q_OBJECT
public:
    explicit EditorActions(EditorApplication& editor);

    void Queue(std::vector<ScriptAction> actions);

    EditorApplication& Editor() { return m_editor; }
    // For an action that goes on after it returned: holds the queue and gives the callback that
    // ends the action (false drops the rest of its rule).
    std::function<void(bool ok)> Hold();

private:
    void ProcessQueue();

    EditorApplication& m_editor;
    std::deque<ScriptAction> m_queue;
    bool m_busy = false;
};

} // namespace cv
