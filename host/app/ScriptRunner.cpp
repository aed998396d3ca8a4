// The script runner: reading a script and running its steps one after the other.
#include "ScriptRunner.h"

#include "ScriptSupport.h"
#include "TransactionWatcher.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/IUiView.h"
#include "ui/Canvas.h"
#include "ui/MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextStream>
#include <QTimer>

namespace corvid {

using script::out;

// The filter sits on the application object so that it sees the Show event of every dialog,
// whoever creates it. The QApplication must exist before the runner does.
ScriptRunner::ScriptRunner(qolt::MainWindow* window, TransactionWatcher* watcher) : m_window(window), m_watcher(watcher)
{
    qApp->installEventFilter(this);
}

// Uses qApp, so the runner has to be destroyed while the application object is still alive.
ScriptRunner::~ScriptRunner()
{
    qApp->removeEventFilter(this);
}

// Walks the line once with two flags: quoted, and inWord, which says a word has begun even if it
// is still empty. Quotes may start or end inside a word: a"b c"d gives the one word ab cd. On an
// unterminated quote the result is empty and the error is set, if the caller passed one.
QStringList ScriptRunner::Tokenize(const QString& line, QString* error)
{
    QStringList words;
    QString word;
    bool inWord = false, quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < line.size() &&
                (line[i + 1] == QLatin1Char('"') || line[i + 1] == QLatin1Char('\\'))) {
                word += line[++i];
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            // Marks the word as begun at the quote itself, so that "" yields an empty word instead
            // of nothing.
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted) {
        if (error)
            *error = QStringLiteral("unterminated quote");
        return {};
    }
    // The last word has no blank after it to close it.
    if (inWord)
        words << word;
    return words;
}

// Reads the whole script before the first step runs, so a step that changes the file does not
// affect this run. The script's own folder becomes the base for relative paths.
int ScriptRunner::RunFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        out(QStringLiteral("error script: cannot read %1: %2").arg(path, file.errorString()));
        return 1;
    }
    QTextStream in(&file);
    in.setCodec("UTF-8");
    QStringList lines;
    while (!in.atEnd())
        lines << in.readLine();
    return RunLines(lines, QFileInfo(path).absolutePath());
}

// Stops at the first failure with 1. m_quit is not reset here: once it is set, the loop ends and
// m_exitCode is returned.
int ScriptRunner::RunLines(const QStringList& lines, const QString& baseFolder)
{
    m_baseFolder = baseFolder;
    for (int i = 0; i < lines.size() && !m_quit; ++i) {
        const QString line = lines[i].trimmed();
        // Skipped lines still count, so the numbers in the output are those of the file.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        QString error;
        const QStringList words = Tokenize(line, &error);
        // Written before the step runs, so whatever the step prints follows it. A line that could
        // not be split is echoed as well.
        out(QStringLiteral("step %1 %2").arg(i + 1).arg(line));
        m_line = i + 1;
        // The order matters: a line that failed to split never reaches step, which reads the first
        // word unchecked.
        bool ok = error.isEmpty() && !words.isEmpty() && step(words, &error);
        if (m_watcher)
            m_watcher->Check();
        // A dialog step answered while this step ran failed first: it is the cause.
        if (m_failedDialogLine > 0) {
            out(QStringLiteral("error step %1: %2").arg(m_failedDialogLine).arg(m_failedDialogReason));
            return 1;
        }
        if (!ok) {
            out(QStringLiteral("error step %1: %2").arg(i + 1).arg(error.isEmpty() ? QStringLiteral("failed") : error));
            return 1;
        }
    }
    return m_exitCode;
}

// Tries the path as given (against the working folder), then beside the script, then in
// CORVID_SOURCE_DIR; the first that exists wins. An absolute path is returned without a check.
// When nothing exists the result is the absolute path in the working folder, so a caller always
// gets a full path.
QString ScriptRunner::resolvePath(const QString& path) const
{
    const QFileInfo info(path);
    if (info.isAbsolute() || info.exists())
        return info.absoluteFilePath();
    const QString beside = QDir(m_baseFolder).absoluteFilePath(path);
    if (QFileInfo::exists(beside))
        return beside;
    const QByteArray source = qgetenv("CORVID_SOURCE_DIR");
    if (!source.isEmpty()) {
        const QString inSource = QDir(QString::fromLocal8Bit(source)).absoluteFilePath(path);
        if (QFileInfo::exists(inSource))
            return inSource;
    }
    return info.absoluteFilePath();
}

qolt::Canvas* ScriptRunner::currentCanvas(QString* error) const
{
    qolt::IUiView* view = qolt::IUiDocumentViewManager::Get()->GetCurrentUiView();
    auto* canvas = view ? dynamic_cast<qolt::Canvas*>(view->GetCanvas()) : nullptr;
    if (!canvas && error)
        *error = QStringLiteral("no current view");
    return canvas;
}

// The condition is tested before any waiting, so one that already holds succeeds even with a
// timeout of 0. False means either that time ran out or that a dialog step failed; RunLines tells
// the two apart by m_failedDialogLine.
bool ScriptRunner::waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    // Sleeps in the event loop until something happens: every event may change the condition.
    // The deadline timer ends the last sleep; the slow tick covers conditions that change
    // without an event of this process reaching it (another process's file, a window state).
    constexpr qint64 kRecheckMs = 50;
    const QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.setSingleShot(true);
    while (!condition()) {
        // A dialog step that failed ends the script: waiting on is waiting for nothing.
        if (m_failedDialogLine > 0)
            return false;
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return false;
        // WaitForMoreEvents blocks until an event comes, and this timer guarantees one. With 120
        // ms left and nothing else happening, the sleeps are about 50, 50 and 20 ms.
        wake.start(int(qMin(left, kRecheckMs)));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (m_watcher)
            m_watcher->Check();
    }
    return true;
}

// Only the verb is lowered; arguments keep their case. The first row that fits both verb and word
// count runs, so a verb may have several rows with different counts.
bool ScriptRunner::step(const QStringList& w, QString* error)
{
    const QString verb = w[0].toLower();
    for (const Step& s : Steps())
        if (verb == QLatin1String(s.verb) && w.size() >= s.minWords && (s.maxWords < 0 || w.size() <= s.maxWords))
            return (this->*s.run)(w, error);
    *error = QStringLiteral("unknown step or wrong number of words: %1").arg(w.join(QLatin1Char(' ')));
    return false;
}

bool ScriptRunner::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show) {
        auto* dialog = qobject_cast<QDialog*>(watched);
        // The property marks the dialog as taken care of, so a later Show event of the same object
        // does not queue a second answer. Dialogs that are not modal are left alone.
        if (dialog && dialog->isModal() && !dialog->property("corvidAnswered").toBool()) {
            dialog->setProperty("corvidAnswered", true);
            out(QStringLiteral("dialog shown class=%1 title=%2")
                    .arg(QString::fromLatin1(dialog->metaObject()->className()), dialog->windowTitle()));
            // The dialog may be destroyed before the timer fires; the guard is then null and
            // nothing is answered.
            QPointer<QDialog> guard(dialog);
            // Answer from the event loop the dialog runs, once it is fully shown.
            QTimer::singleShot(0, this, [this, guard] {
                if (guard)
                    answerDialog(guard);
            });
        }
    }
    // The event is only observed, not consumed, so the dialog shows as usual.
    return QObject::eventFilter(watched, event);
}

void ScriptRunner::answerDialog(QDialog* dialog)
{
    // With nobody there to answer, an open modal dialog would hold up the step that showed it, so
    // it is rejected.
    if (m_dialogAnswers.empty()) {
        out(QStringLiteral("dialog rejected (no scripted answer)"));
        dialog->reject();
        return;
    }
    // Each dialog uses up one queued group, in the order shown. The group is taken off the queue
    // before its steps run, because a click may open another dialog whose answer is handled inside
    // that click and must find the next group at the front.
    const std::vector<DialogStep> steps = std::move(m_dialogAnswers.front());
    m_dialogAnswers.pop_front();
    for (const DialogStep& s : steps) {
        if (s.verb == QLatin1String("accept") || s.verb == QLatin1String("reject")) {
            const bool accept = s.verb == QLatin1String("accept");
            out(accept ? QStringLiteral("dialog accepted") : QStringLiteral("dialog rejected"));
            accept ? dialog->accept() : dialog->reject();
            return;
        }
        QWidget* target = dialog->findChild<QWidget*>(s.objectName);
        if (!target)
            return failDialogStep(dialog, s.line, QStringLiteral("no widget named %1").arg(s.objectName));
        if (s.verb == QLatin1String("click")) {
            if (auto* button = qobject_cast<QAbstractButton*>(target))
                button->click();
            else
                return failDialogStep(dialog, s.line, QStringLiteral("%1 is not a button").arg(s.objectName));
            // A click may close the dialog; the steps after it are then not used.
            if (!dialog->isVisible()) {
                // The dialog closed itself, so its result code is the way to tell which outcome to
                // report.
                out(dialog->result() == QDialog::Accepted ? QStringLiteral("dialog accepted")
                                                          : QStringLiteral("dialog rejected"));
                return;
            }
            continue;
        }
        const QString problem = setDialogValue(target, s.value);
        if (!problem.isEmpty())
            return failDialogStep(dialog, s.line, QStringLiteral("%1 %2").arg(s.objectName, problem));
    }
}

// Sets a widget of a dialog as a user would; what went wrong, or empty.
QString ScriptRunner::setDialogValue(QWidget* target, const QString& value)
{
    if (auto* edit = qobject_cast<QLineEdit*>(target)) {
        edit->setText(value);
    } else if (auto* combo = qobject_cast<QComboBox*>(target)) {
        // Only a full match of the entry's text counts. Free text is accepted just for an editable
        // box; otherwise the step fails.
        const int index = combo->findText(value);
        if (index >= 0)
            combo->setCurrentIndex(index);
        else if (combo->isEditable())
            combo->setEditText(value);
        else
            return QStringLiteral("has no entry %1").arg(value);
    } else if (auto* spin = qobject_cast<QSpinBox*>(target)) {
        bool ok = false;
        const int number = value.toInt(&ok);
        // QSpinBox would quietly clamp a number outside its range. With a range of 1 to 10, the
        // value 50 is refused here instead of becoming 10.
        if (!ok || number < spin->minimum() || number > spin->maximum())
            return QStringLiteral("cannot take %1").arg(value);
        spin->setValue(number);
    } else if (auto* table = qobject_cast<QTableWidget*>(target)) {
        // A real click on the first cell that shows the text, as a user chooses a row.
        const QList<QTableWidgetItem*> found = table->findItems(value, Qt::MatchExactly);
        if (found.isEmpty())
            return QStringLiteral("has no entry %1").arg(value);
        // Scrolling comes first, because the click goes to the item's place in the viewport and a
        // row out of sight has none there.
        table->scrollToItem(found.front());
        script::ClickAt(table->viewport(), table->visualItemRect(found.front()).center());
    } else {
        return QStringLiteral("cannot be set");
    }
    return QString();
}

// Rejecting the dialog lets the step that showed it return, and RunLines then reports the failure
// kept here.
void ScriptRunner::failDialogStep(QDialog* dialog, int line, const QString& reason)
{
    out(QStringLiteral("error dialog: %1; rejected").arg(reason));
    // Zero means no failure yet, which works because script lines count from 1. Only the first
    // failure is kept, as later ones may just follow from it.
    if (m_failedDialogLine == 0) {
        m_failedDialogLine = line;
        m_failedDialogReason = QStringLiteral("dialog: %1").arg(reason);
    }
    dialog->reject();
}

} // namespace corvid
