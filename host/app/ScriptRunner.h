// The script runner of headless and scripted runs (docs/scripting.md).
#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

class QDialog;
class QWidget;

namespace qolt {
class IDocument;
class MainWindow;
class Canvas;
}

namespace corvid {

class TransactionWatcher;

// Runs a line-based script against the host (docs/scripting.md). Steps run one after the
// other on the GUI thread; a failing step stops the script. Modal dialogs shown while a step
// runs are answered by the queued "dialog" steps, or rejected when none are queued.
class ScriptRunner final : public QObject {
    Q_OBJECT
public:
    ScriptRunner(qolt::MainWindow* window, TransactionWatcher* watcher);
    ~ScriptRunner() override;

    // One step of the script form: its verb, how many words the line holds with the verb, and
    // the member that runs it. The script's lines are dispatched through this table, and
    // docs/scripting.md lists the same verbs.
    struct Step {
        const char* verb;
        int minWords;
        int maxWords; // -1: any
        bool (ScriptRunner::*run)(const QStringList& words, QString* error);
    };
    static const std::vector<Step>& Steps();

    // Splits a line into words; "double quotes" keep blanks, \" and \\ inside them.
    static QStringList Tokenize(const QString& line, QString* error);

    // Runs the file; returns the exit code (0: every step ran; 1: a step failed; the code of
    // "quit <n>" otherwise).
    int RunFile(const QString& path);
    int RunLines(const QStringList& lines, const QString& baseFolder);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool step(const QStringList& words, QString* error);

    bool stepOpen(const QStringList& w, QString* error);
    bool stepSwitch(const QStringList& w, QString* error);
    bool stepView(const QStringList& w, QString* error);
    bool stepSelect(const QStringList& w, QString* error);
    bool stepClick(const QStringList& w, QString* error);
    bool stepClickAt(const QStringList& w, QString* error);
    bool stepKey(const QStringList& w, QString* error);
    bool stepInput(const QStringList& w, QString* error);
    bool stepPick(const QStringList& w, QString* error);
    bool stepPickCancel(const QStringList& w, QString* error);
    bool stepAnswer(const QStringList& w, QString* error);
    bool stepAnswerUnsaved(const QStringList& w, QString* error);
    bool stepDialog(const QStringList& w, QString* error);
    bool stepRun(const QStringList& w, QString* error);
    bool stepWait(const QStringList& w, QString* error);
    bool stepWaitLog(const QStringList& w, QString* error);
    bool stepWaitUntil(const QStringList& w, QString* error);
    bool stepUndoRedo(const QStringList& w, QString* error);
    bool stepSave(const QStringList& w, QString* error);
    bool stepClose(const QStringList& w, QString* error);
    bool stepScreenshot(const QStringList& w, QString* error);
    bool stepQuit(const QStringList& w, QString* error);
    bool waitFor(const std::function<bool()>& condition, int timeoutMs);
    qolt::Canvas* currentCanvas(QString* error) const;
    QString resolvePath(const QString& path) const;
    void answerDialog(QDialog* dialog);
    // A dialog step that could not be done: the dialog is rejected, and the script ends with
    // this step's failure once the step that showed the dialog returns.
    void failDialogStep(QDialog* dialog, int line, const QString& reason);
    static QString setDialogValue(QWidget* target, const QString& value);
    bool print(const QStringList& words, QString* error);
    // The current project's document, or null with *error set.
    qolt::IDocument* currentDocument(QString* error) const;

    struct DialogStep {
        QString verb;
        QString objectName;
        QString value;
        int line = 0; // of the script, for its error
    };
    qolt::MainWindow* m_window;
    TransactionWatcher* m_watcher;
    QString m_baseFolder;
    std::deque<std::vector<DialogStep>> m_dialogAnswers;
    std::vector<DialogStep> m_pendingDialog;
    int m_logCursor = 0;
    int m_line = 0; // the script line that runs
    int m_failedDialogLine = 0;
    QString m_failedDialogReason;
    bool m_quit = false;
    int m_exitCode = 0;
};

} // namespace corvid
