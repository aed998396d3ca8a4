// The family editor's script: rules of what to do when a message comes.
#pragma once
#include <QString>
#include <QStringList>

#include <deque>
#include <map>
#include <vector>

namespace cv {

// One thing the script asks the editor to do: the verb and its arguments as written.
struct ScriptAction {
    QString verb;
    QStringList arguments;
    int line = 0;

    // The arguments from the index on, joined by one blank (a value may hold blanks).
    QString Rest(int from) const { return arguments.mid(from).join(QLatin1Char(' ')); }
};

// The scripted behaviour of the family editor, for tests and the demo. The format is in
// docs/family-editor.md; in short, one directive per line:
//   on <event>: <action>; <action>; ...     what to do after that event has been handled
//   choose-project <index|name|cancel>      the answer to the next project choice
//   answer-recovery <restore|discard|keep>  the answer to the next offer of a recovery copy
//   fault exit-at|crash-at|hang-at <step>   end (exit code 3), abort() or block for good there
//   fault no-heartbeat                      leave the channel's heartbeats unanswered
//   fault never-register [write-ready]      never listen; no ready line unless write-ready
//   fault slow-ready <ms>                   wait that long before reporting ready
//   fault send-twice <message>              send that message a second time right after the first
//   fault slow-save <ms>                    an in-place finish's save takes that much longer
// Lines that do not parse are reported in errors() and skipped; the rest still counts.
class EditorScript {
public:
    static EditorScript Parse(const QString& text);
    // False with *errorText when the file cannot be read.
    static bool Load(const QString& path, EditorScript& script, QString* errorText);

    // The events rules can be given for.
    static const QStringList& Events();

    // Each "on" line is one rule; the rules of an event are used in their order, one per
    // occurrence of the event, and none once they are used up.
    std::vector<ScriptAction> TakeRule(const QString& event);
    bool HasRules() const;
    // The next scripted answer to a project choice; false when the script gives none.
    bool TakeProjectChoice(QString& choice);
    // The next scripted answer to the offer of a recovery copy (restore, discard or keep).
    bool TakeRecoveryAnswer(QString& answer);

    const QString& ExitAt() const { return m_exitAt; }
    const QString& CrashAt() const { return m_crashAt; }
    const QString& HangAt() const { return m_hangAt; }
    bool NoHeartbeat() const { return m_noHeartbeat; }
    bool NeverRegister() const { return m_neverRegister; }
    bool ReadyLineWithoutRegister() const { return m_readyLineWithoutRegister; }
    int SlowReadyMs() const { return m_slowReadyMs; }
    const QString& SendTwice() const { return m_sendTwice; }
    int SlowSaveMs() const { return m_slowSaveMs; }

    const QStringList& Errors() const { return m_errors; }

private:
    void ParseLine(const QString& line, int number);
    void ParseRule(const QString& body, int number);
    void ParseFault(const QStringList& words, int number);
    void Error(int number, const QString& text);

    std::map<QString, std::deque<std::vector<ScriptAction>>> m_rules;
    std::deque<QString> m_projectChoices;
    std::deque<QString> m_recoveryAnswers;
    QString m_exitAt;
    QString m_crashAt;
    QString m_hangAt;
    bool m_noHeartbeat = false;
    bool m_neverRegister = false;
    bool m_readyLineWithoutRegister = false;
    int m_slowReadyMs = 0;
    QString m_sendTwice;
    int m_slowSaveMs = 0;
    QStringList m_errors;
};

} // namespace cv
