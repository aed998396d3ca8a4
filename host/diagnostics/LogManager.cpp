// qolt::LogManager and qolt::FilePathManager: the log folder and its files.
#include "qolt/LogManager.h"
#include "qolt/FilePathManager.h"
#include "qolt/RuntimeFolder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>
#include <QTextStream>

#include <atomic>
#include <map>
#include <memory>
#include <unistd.h>

namespace qolt {

namespace {
// Chooses the log folder and hands out one writer per log file. CreateOrGetForWrite asks
// GetLogsFolder for this run's folder, which is named and created at the first request, and keeps
// each writer in the shared LogState, so that the same subfolder and name lead to the same writer
// again. The state's mutex guards the name, the folder and the map, while each writer locks only
// its own file. The two flags make the Get methods return null.
std::atomic<bool> g_logsAvailable{true};
std::atomic<bool> g_pathsAvailable{true};

struct LogState {
    QMutex mutex;
    QString appName = QStringLiteral("corvid");
    QString folder;
    // Owns the writers. Entries are not removed, so the raw pointers handed out stay valid until
    // the state is destroyed at process exit.
    std::map<std::wstring, std::unique_ptr<ILogWriter>> writers;
};
LogState& state()
{
    static LogState s;
    return s;
}

class FileLogWriter : public ILogWriter {
public:
    FileLogWriter(const QString& path, bool append) : m_file(path)
    {
        // A failed open is not reported: the file stays closed and WriteLine drops its lines.
        m_file.open(QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::Truncate) | QIODevice::Text);
    }
    void WriteLine(int type, const std::wstring& text, bool withTime) override
    {
        QMutexLocker lock(&m_mutex);
        if (!m_file.isOpen())
            return;
        QByteArray line;
        if (withTime)
            line += QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + ' ';
        line += '[' + QByteArray::number(type) + "] " + QString::fromStdWString(text).toUtf8() + '\n';
        m_file.write(line);
        // Flushed line by line, so that a crash right afterwards does not lose the line in the
        // file's buffer.
        m_file.flush();
    }

private:
    QMutex m_mutex;
    QFile m_file;
};

// CORVID_LOG_DIR wins. Next comes the logs folder inside the runtime folder, but only when
// CORVID_RUNTIME_DIR is set and that folder passes its checks; otherwise the folder under the home
// directory is used.
QString logsRoot()
{
    QString root = qEnvironmentVariable("CORVID_LOG_DIR");
    if (root.isEmpty() && !qEnvironmentVariable("CORVID_RUNTIME_DIR").isEmpty()) {
        const QString rt = RuntimeFolder::Path();
        if (!rt.isEmpty())
            root = rt + QStringLiteral("/logs");
    }
    if (root.isEmpty())
        root = QDir::homePath() + QStringLiteral("/.local/state/corvid/logs");
    return QDir::cleanPath(QDir(root).absolutePath());
}
} // namespace

FilePathManager* FilePathManager::Get()
{
    static FilePathManager mgr;
    return g_pathsAvailable ? &mgr : nullptr;
}

void FilePathManager::SetAvailableForTest(bool available)
{
    g_pathsAvailable = available;
}

std::wstring FilePathManager::GetLogsFolderPath() const
{
    return logsRoot().toStdWString();
}

std::wstring FilePathManager::GetExecutableFolderPath() const
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return std::wstring();
    // readlink writes no terminating zero, so the length has to be passed along.
    QString exe = QString::fromLocal8Bit(buf, static_cast<int>(n));
    // The last slash stays: /opt/app/host gives /opt/app/.
    return (exe.left(exe.lastIndexOf(QLatin1Char('/')) + 1)).toStdWString();
}

LogManager* LogManager::Get()
{
    static LogManager mgr;
    return g_logsAvailable ? &mgr : nullptr;
}

void LogManager::SetAvailableForTest(bool available)
{
    g_logsAvailable = available;
}

void LogManager::SetApplicationName(const std::wstring& name)
{
    QMutexLocker lock(&state().mutex);
    // Counts only before the first GetLogsFolder call, which fixes the folder's name for the rest
    // of the run.
    state().appName = QString::fromStdWString(name);
}

std::wstring LogManager::GetLogsFolder() const
{
    QMutexLocker lock(&state().mutex);
    if (state().folder.isEmpty()) {
        // The pid keeps apart two runs that start within the same second.
        const QString name = QStringLiteral("%1-%2-%3")
                                 .arg(state().appName,
                                      QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")))
                                 .arg(::getpid());
        const QString folder = logsRoot() + QLatin1Char('/') + name;
        RuntimeFolder::MakePrivatePath(folder, nullptr);
        state().folder = folder;
    }
    return state().folder.toStdWString();
}

ILogWriter* LogManager::CreateOrGetForWrite(const std::wstring& name, const std::wstring& subFolder, bool append)
{
    // Must come before the lock below: GetLogsFolder takes the same non-recursive mutex and would
    // deadlock under it.
    const QString folder = QString::fromStdWString(GetLogsFolder());
    QString file = name.empty() ? QStringLiteral("corvid.log") : QString::fromStdWString(name);
    // Names come from code, but keep them inside the log folder all the same.
    file.replace(QLatin1Char('/'), QLatin1Char('_'));
    QString sub = QString::fromStdWString(subFolder);
    sub.replace(QLatin1Char('/'), QLatin1Char('_'));
    // With the slashes replaced, a/../b is the harmless name a_.._b, and only a bare .. could
    // still lead out of the folder.
    if (sub == QLatin1String("..") || file == QLatin1String(".."))
        return nullptr;
    // The append mode is not part of the key: a later call with another mode gets the writer as it
    // was first opened.
    const std::wstring key = (sub + QLatin1Char('/') + file).toStdWString();
    QMutexLocker lock(&state().mutex);
    auto it = state().writers.find(key);
    if (it != state().writers.end())
        return it->second.get();
    QString dir = folder;
    if (!sub.isEmpty()) {
        dir += QLatin1Char('/') + sub;
        RuntimeFolder::MakePrivatePath(dir, nullptr);
    }
    auto writer = std::make_unique<FileLogWriter>(dir + QLatin1Char('/') + file, append);
    ILogWriter* raw = writer.get();
    state().writers.emplace(key, std::move(writer));
    return raw;
}

} // namespace qolt
