// The family editor's log file and, in scripted mode, its event file.
#include "EditorLog.h"

#include "qolt/ChannelTrace.h"
#include "qolt/RuntimeFolder.h"


#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMutex>
#include <QThread>
#include <QTimer>

#include <cstdio>

#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace cv {

namespace {

// Lines wait in the log file's buffer at most this long; warnings and deliberate ends flush at once.
constexpr int kFlushDelayMs = 100;

struct LogState {
    QMutex mutex;
    QFile file;
    int eventFd = -1;
    bool flushPosted = false;
    // Local time without asking the time-zone database per line: the offset is looked up again
    // when the minute changes.
    qint64 offsetMinute = -1;
    int offsetSeconds = 0;
    ~LogState()
    {
        if (eventFd >= 0)
            ::close(eventFd);
    }
};

LogState& State()
{
    static LogState s;
    return s;
}

// "2026-05-04T09:08:07.123", local time. The state's mutex is held.
QByteArray Timestamp(LogState& state)
{
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 minute = ms / 60000;
    if (minute != state.offsetMinute) {
        state.offsetMinute = minute;
        state.offsetSeconds = QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
    }
    const time_t local = time_t(ms / 1000 + state.offsetSeconds);
    struct tm t {};
    ::gmtime_r(&local, &t);
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", t.tm_year + 1900, t.tm_mon + 1,
                                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, int(ms % 1000));
    return QByteArray(text, n);
}

void FlushLocked(LogState& state)
{
    state.flushPosted = false;
    if (state.file.isOpen())
        state.file.flush();
}

void WriteLine(const char* level, const QString& text, bool flushNow)
{
    const QByteArray body = text.toUtf8();
    LogState& state = State();
    QMutexLocker lock(&state.mutex);
    if (!state.file.isOpen())
        return;
    QByteArray line = Timestamp(state);
    line.reserve(line.size() + body.size() + 16);
    line.append(' ').append(level).append(' ').append(body).append('\n');
    state.file.write(line);
    // The flush timer lives on the application's thread; lines of other threads go out at once.
    QCoreApplication* app = QCoreApplication::instance();
    if (flushNow || !app || QThread::currentThread() != app->thread()) {
        FlushLocked(state);
    } else if (!state.flushPosted) {
        state.flushPosted = true;
        QTimer::singleShot(kFlushDelayMs, app, [] { EditorLog::Flush(); });
    }
}

// One write(2) on an O_APPEND descriptor, so lines of several editors never interleave.
void AppendEvent(const QByteArray& line)
{
    LogState& state = State();
    QMutexLocker lock(&state.mutex);
    if (state.eventFd < 0)
        return;
    const ssize_t written = ::write(state.eventFd, line.constData(), static_cast<size_t>(line.size()));
    (void)written;
}

void QtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QString category = context.category ? QString::fromLatin1(context.category) : QString();
    const QString text = category.isEmpty() || category == QLatin1String("default")
                             ? message
                             : QStringLiteral("[%1] %2").arg(category, message);
    // Qt's and the platform's own chatter stays in the log; only what is critical also goes to
    // standard error, beside the editor's own warnings.
    if (type == QtCriticalMsg || type == QtFatalMsg)
        EditorLog::Warn(text);
    else
        WriteLine(type == QtWarningMsg ? "WARN" : "INFO", text, false);
    if (type == QtFatalMsg) {
        EditorLog::Flush();
        std::abort();
    }
}

} // namespace

bool EditorLog::Open(const QString& folder, QString* errorText)
{
    if (!qolt::RuntimeFolder::MakePrivatePath(folder, nullptr)) {
        if (errorText)
            *errorText = QStringLiteral("cannot create the log folder %1").arg(folder);
        return false;
    }
    QMutexLocker lock(&State().mutex);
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
    LogState& state = State();
    QMutexLocker lock(&state.mutex);
    if (state.eventFd >= 0)
        ::close(state.eventFd);
    state.eventFd = path.isEmpty() ? -1
                                   : ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

void EditorLog::Info(const QString& text)
{
    WriteLine("INFO", text, false);
}

void EditorLog::Warn(const QString& text)
{
    WriteLine("WARN", text, true);
    // QT_LOGGING_RULES="corvid.editor.warning=false" keeps them off standard error.
    if (!qolt::lcEditor().isWarningEnabled())
        return;
    // A closed pipe gives EPIPE here (SIGPIPE is ignored); the log keeps the line all the same.
    const QByteArray line = "AppComponentEditor: " + text.toLocal8Bit() + '\n';
    const ssize_t written = ::write(STDERR_FILENO, line.constData(), static_cast<size_t>(line.size()));
    (void)written;
}

void EditorLog::Flush()
{
    LogState& state = State();
    QMutexLocker lock(&state.mutex);
    FlushLocked(state);
}

void EditorLog::Event(const QString& name, QJsonObject fields)
{
    fields.insert(QStringLiteral("event"), name);
    fields.insert(QStringLiteral("pid"), QCoreApplication::applicationPid());
    // The machine's monotonic clock, comparable with the project's channel trace.
    if (!fields.contains(QStringLiteral("steadyNs")))
        fields.insert(QStringLiteral("steadyNs"), double(qolt::ChannelTrace::Now()));
    const QByteArray json = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    WriteLine("EVENT", QString::fromUtf8(json), false);
    AppendEvent(json + '\n');
}

void EditorLog::InstallQtMessageHandler()
{
    qInstallMessageHandler(QtMessages);
}

} // namespace cv
