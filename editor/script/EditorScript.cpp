// Parsing the family editor's script: its rules and their steps.
#include "EditorScript.h"

#include "EditorActions.h"
#include "EditorMessages.h"

#include <QFile>

namespace cv {

namespace {

// The words of a line, between runs of blanks (split by hand: a pattern would be compiled at
// every scripted start).
QStringList Words(const QString& text)
{
    QStringList words;
    int start = -1;
    // Goes one step past the last character and counts that as a blank, so a word at the end of
    // the line is closed too. "a  bc" closes "a" at 1, starts again at 3 and closes "bc" at 5, the
    // size.
    for (int i = 0; i <= text.size(); ++i) {
        const bool blank = i == text.size() || text.at(i).isSpace();
        if (!blank && start < 0)
            start = i;
        else if (blank && start >= 0) {
            words << text.mid(start, i - start);
            start = -1;
        }
    }
    return words;
}

} // namespace

const QStringList& EditorScript::Events()
{
    return RuleEvents();
}

EditorScript EditorScript::Parse(const QString& text)
{
    EditorScript script;
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Lines count from 1, as an editor shows them. Trimming also removes the carriage return of a
    // file with Windows line ends.
    for (int i = 0; i < lines.size(); ++i)
        script.ParseLine(lines.at(i).trimmed(), i + 1);
    return script;
}

bool EditorScript::Load(const QString& path, EditorScript& script, QString* errorText)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (errorText)
            *errorText = QStringLiteral("cannot read the script %1: %2").arg(path, file.errorString());
        return false;
    }
    // Replaces the script only after the file could be read; on failure the caller's script stays
    // as it was. Lines that do not parse do not make this false, so a caller who cares must look
    // at Errors().
    script = Parse(QString::fromUtf8(file.readAll()));
    return true;
}

void EditorScript::Error(int number, const QString& text)
{
    m_errors << QStringLiteral("line %1: %2").arg(number).arg(text);
}

void EditorScript::ParseLine(const QString& line, int number)
{
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
        return;
    // At least one word is certain here, because the line is trimmed and not empty; first()
    // depends on that.
    const QStringList words = Words(line);
    const QString& head = words.first();
    if (head == QLatin1String("on")) {
        // The line starts with the two letters of "on", so the rule's body is what follows them.
        ParseRule(line.mid(2), number);
    } else if (head == QLatin1String("choose-project")) {
        if (words.size() < 2)
            Error(number, QStringLiteral("choose-project needs an index, a name or cancel"));
        else
            m_projectChoices.push_back(words.mid(1).join(QLatin1Char(' ')));
    } else if (head == QLatin1String("answer-recovery")) {
        static const QStringList answers{QStringLiteral("restore"), QStringLiteral("discard"), QStringLiteral("keep")};
        if (words.size() != 2 || !answers.contains(words.at(1)))
            Error(number, QStringLiteral("answer-recovery takes restore, discard or keep"));
        else
            m_recoveryAnswers.push_back(words.at(1));
    } else if (head == QLatin1String("fault")) {
        ParseFault(words, number);
    } else {
        Error(number, QStringLiteral("unknown directive \"%1\"").arg(head));
    }
}

void EditorScript::ParseRule(const QString& body, int number)
{
    // The first colon ends the event, so later ones belong to the arguments and a path such as
    // C:/a.png may stand in an action.
    const int colon = body.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        Error(number, QStringLiteral("a rule reads \"on <event>: <action>; ...\""));
        return;
    }
    const QString event = body.left(colon).trimmed();
    if (!Events().contains(event)) {
        Error(number, QStringLiteral("unknown event \"%1\"").arg(event));
        return;
    }
    // Gathered aside and stored only when the whole line is valid: one bad action rejects its
    // rule, so no rule runs in part.
    std::vector<ScriptAction> actions;
    // Every semicolon separates actions, so an argument cannot hold one. Empty parts, such as
    // after a closing semicolon, are passed over.
    for (const QString& part : body.mid(colon + 1).split(QLatin1Char(';'))) {
        const QStringList words = Words(part);
        if (words.isEmpty())
            continue;
        const ScriptVerb* verb = FindScriptVerb(words.first());
        const int count = words.size() - 1;
        if (!verb) {
            Error(number, QStringLiteral("unknown action \"%1\"").arg(words.first()));
            return;
        }
        // The verb itself is not counted: "add-box 0 0 0 1 1" has 5 arguments where 6 are needed
        // and is refused. A negative maximum sets no upper bound.
        if (count < verb->minArguments || (verb->maxArguments >= 0 && count > verb->maxArguments)) {
            Error(number, QStringLiteral("wrong number of arguments for \"%1\"").arg(words.first()));
            return;
        }
        actions.push_back({words.first(), words.mid(1), number});
    }
    // A rule with no actions is stored as well. It uses up one occurrence of its event, which lets
    // a script do nothing the first time and act the second.
    m_rules[event].push_back(std::move(actions));
}

void EditorScript::ParseFault(const QStringList& words, int number)
{
    // value() gives an empty text when the line is only "fault", which then ends as an unknown
    // fault. The sizes below count the word "fault" too: 3 means a kind and one argument. A kind
    // given twice keeps its last value.
    const QString kind = words.value(1);
    if ((kind == QLatin1String("exit-at") || kind == QLatin1String("crash-at") || kind == QLatin1String("hang-at")) &&
        words.size() == 3) {
        (kind == QLatin1String("exit-at") ? m_exitAt : kind == QLatin1String("crash-at") ? m_crashAt : m_hangAt) =
            words.at(2);
    } else if (kind == QLatin1String("send-twice") && words.size() == 3) {
        m_sendTwice = words.at(2);
    } else if (kind == QLatin1String("no-heartbeat") && words.size() == 2) {
        m_noHeartbeat = true;
    } else if (kind == QLatin1String("never-register") && words.size() <= 3) {
        if (words.size() == 3 && words.at(2) != QLatin1String("write-ready")) {
            Error(number, QStringLiteral("fault never-register takes only \"write-ready\""));
            return;
        }
        m_neverRegister = true;
        // True only for the three-word form, as the check above has already refused any third word
        // but "write-ready".
        m_readyLineWithoutRegister = words.size() == 3;
    } else if ((kind == QLatin1String("slow-ready") || kind == QLatin1String("slow-save")) && words.size() == 3) {
        bool ok = false;
        const int ms = words.at(2).toInt(&ok);
        if (!ok || ms < 0) {
            Error(number, QStringLiteral("fault %1 needs a number of milliseconds").arg(kind));
            return;
        }
        (kind == QLatin1String("slow-ready") ? m_slowReadyMs : m_slowSaveMs) = ms;
    } else {
        Error(number, QStringLiteral("unknown fault \"%1\"").arg(words.mid(1).join(QLatin1Char(' '))));
    }
}

std::vector<ScriptAction> EditorScript::TakeRule(const QString& event)
{
    auto it = m_rules.find(event);
    if (it == m_rules.end() || it->second.empty())
        return {};
    // Moved out before the pop destroys it. The event keeps its entry even when its last rule is
    // gone, which is why HasRules looks into each queue instead of asking whether the map is
    // empty.
    std::vector<ScriptAction> rule = std::move(it->second.front());
    it->second.pop_front();
    return rule;
}

bool EditorScript::HasRules() const
{
    for (const auto& kv : m_rules)
        if (!kv.second.empty())
            return true;
    return false;
}

namespace {

// The first of the queue, taken out of it; false when it is empty.
bool TakeFirst(std::deque<QString>& queue, QString& taken)
{
    // An empty queue leaves taken untouched, so the caller must go by the result.
    if (queue.empty())
        return false;
    taken = queue.front();
    queue.pop_front();
    return true;
}

} // namespace

bool EditorScript::TakeProjectChoice(QString& choice)
{
    return TakeFirst(m_projectChoices, choice);
}

bool EditorScript::TakeRecoveryAnswer(QString& answer)
{
    return TakeFirst(m_recoveryAnswers, answer);
}

} // namespace cv
