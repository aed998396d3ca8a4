/*
 * Writes timestamped entries to one log file and, once an event path is set, JSON lines to a
 * second file. Info, Warn, Event and the Qt message handler all end in WriteLine; Warn also copies
 * the text to standard error, and Event also goes through AppendEvent. They share one state behind
 * a mutex, so they may be called from several threads. Entries reach the log file only after Open
 * has succeeded; before that WriteLine drops them.
 */
#include "EditorLog.h"

#include "qolt/ChannelTrace.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMutex>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace cv {

namespace {

// The mutex guards both other fields. It is not recursive, so code that holds it must not log.
struct LogState {
    QMutex mutex;
    QFile file;
    QString eventPath;
};

// A function-local static is built on first use, so logging works even before other globals are
// initialised.
LogState& State()
{
    static LogState s;
    return s;
}

void WriteLine(const char* level, const QString& text)
{
    const QByteArray line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + ' ' + level + ' ' +
                            text.toUtf8() + '\n';
    QMutexLocker lock(&State().mutex);
    if (State().file.isOpen()) {
        State().file.write(line);
        State().file.flush();
    }
}

// One write(2) on an O_APPEND descriptor, so lines of several editors never interleave.
void AppendEvent(const QByteArray& line)
{
    // The path is copied under the lock and the file is written outside it, so a slow disk does
    // not block other threads' logging.
    QString path;
    {
        QMutexLocker lock(&State().mutex);
        path = State().eventPath;
    }
    if (path.isEmpty())
        return;
    // Opened anew for each event. Mode 0600 applies only when the file is created; on failure the
    // event is still in the log.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const ssize_t written = ::write(fd, line.constData(), static_cast<size_t>(line.size()));
    (void)written;
    ::close(fd);
}

void QtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // A message in category qt.qpa becomes "[qt.qpa] text"; the default category gets no prefix.
    const QString category = context.category ? QString::fromLatin1(context.category) : QString();
    const QString text = category.isEmpty() || category == QLatin1String("default")
                             ? message
                             : QStringLiteral("[%1] %2").arg(category, message);
    // Qt's and the platform's own chatter stays in the log; only what is critical also goes to
    // standard error, beside the editor's own warnings.
    if (type == QtCriticalMsg || type == QtFatalMsg)
        EditorLog::Warn(text);
    else
        WriteLine(type == QtWarningMsg ? "WARN" : "INFO", text);
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

bool EditorLog::Open(const QString& folder, QString* errorText)
{
    if (!QDir().mkpath(folder)) {
        if (errorText)
            *errorText = QStringLiteral("cannot create the log folder %1").arg(folder);
        return false;
    }
    QMutexLocker lock(&State().mutex);
    // A second Open has to close the earlier file first, since QFile must not be renamed while
    // open. If opening then fails, FilePath returns an empty string.
    State().file.close();
    State().file.setFileName(QDir(folder).filePath(QStringLiteral("AppComponentEditor.log")));
    if (!State().file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (errorText)
            *errorText = QStringLiteral("cannot write %1: %2").arg(State().file.fileName(), State().file.errorString());
        return false;
    }
    return true;
}

QString EditorLog::FilePath()
{
    QMutexLocker lock(&State().mutex);
    return State().file.isOpen() ? State().file.fileName() : QString();
}

void EditorLog::SetEventFile(const QString& path)
{
    QMutexLocker lock(&State().mutex);
    State().eventPath = path;
}

void EditorLog::Info(const QString& text)
{
    WriteLine("INFO", text);
}

void EditorLog::Warn(const QString& text)
{
    WriteLine("WARN", text);
    // A closed pipe gives EPIPE here (SIGPIPE is ignored); the log keeps the line all the same.
    const QByteArray line = "AppComponentEditor: " + text.toLocal8Bit() + '\n';
    const ssize_t written = ::write(STDERR_FILENO, line.constData(), static_cast<size_t>(line.size()));
    (void)written;
}

void EditorLog::Event(const QString& name, QJsonObject fields)
{
    // Replaces any "event" or "pid" of the caller, while a "steadyNs" already given is kept.
    fields.insert(QStringLiteral("event"), name);
    fields.insert(QStringLiteral("pid"), QCoreApplication::applicationPid());
    // The machine's monotonic clock, comparable with the project's channel trace.
    if (!fields.contains(QStringLiteral("steadyNs")))
        fields.insert(QStringLiteral("steadyNs"), double(qolt::ChannelTrace::Now()));
    // Compact JSON contains no line breaks, which keeps each event on one line.
    const QByteArray json = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    WriteLine("EVENT", QString::fromUtf8(json));
    AppendEvent(json + '\n');
}

void EditorLog::InstallQtMessageHandler()
{
    qInstallMessageHandler(QtMessages);
}

} // namespace cv
