// qolt::SocketPortConfig: the port registry, one record file per listening server.
#include "qolt/SocketPortConfig.h"

#include "channel/ProcessInfo.h"
#include "core/AtomicFile.h"
#include "qolt/DebugMessageMgr.h"
#include "qolt/RuntimeFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qolt {

namespace {

constexpr int kRecordFormat = 1;
constexpr qint64 kMaxRecordFileSize = 64 * 1024;

struct StoredRecord {
    SocketPortConfigRecord record;
    qint64 registeredMs = 0;
    QString path;
};

QString registryDir(QString* errorText)
{
    const QString root = RuntimeFolder::Path(errorText);
    if (root.isEmpty())
        return QString();
    const QString dir = root + QStringLiteral("/ports");
    if (!RuntimeFolder::EnsurePrivateDir(dir, errorText))
        return QString();
    return dir;
}

// The names of the record files; false when the folder cannot be listed (out of descriptors,
// say), which is not the same as an empty registry.
bool listRecords(const QString& dir, QStringList& names, QString* why)
{
    DIR* d = ::opendir(QFile::encodeName(dir).constData());
    if (!d) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(d);
        if (!entry)
            break;
        const QString name = QFile::decodeName(entry->d_name);
        if (name.endsWith(QLatin1String(".json")) && name.size() > 5)
            names << name;
    }
    const int error = errno;
    ::closedir(d);
    if (error != 0) {
        *why = QString::fromLocal8Bit(std::strerror(error));
        return false;
    }
    names.sort();
    return true;
}

QString guidText(const Guid& guid)
{
    return QString::fromStdWString(GuidUtils::ToString(guid, false, true));
}

QString recordPath(const QString& dir, const Guid& guid)
{
    return dir + QLatin1Char('/') + guidText(guid) + QStringLiteral(".json");
}

enum class ReadResult { Ok, Gone, Damaged, Unreadable };

// Opens the record without following a link and without waiting on it (a FIFO planted under a
// record's name would block an ordinary open for good), and reads it only when it is a regular
// file. A record that cannot be opened for want of descriptors or memory, or cannot be read,
// makes the registry unreadable: the server it stands for may well be running.
ReadResult readRecordBytes(const QString& path, QByteArray& bytes, QString* why)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        *why = QString::fromLocal8Bit(std::strerror(error));
        if (error == ENOENT)
            return ReadResult::Gone;
        const bool exhausted = error == EMFILE || error == ENFILE || error == ENOMEM || error == EIO;
        return exhausted ? ReadResult::Unreadable : ReadResult::Damaged;
    }
    struct stat st {};
    ReadResult result = ReadResult::Ok;
    if (::fstat(fd, &st) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        result = ReadResult::Unreadable;
    } else if (!S_ISREG(st.st_mode)) {
        *why = QStringLiteral("not a regular file");
        result = ReadResult::Damaged;
    } else if (st.st_size > kMaxRecordFileSize) {
        *why = QStringLiteral("file of %1 bytes is too large").arg(qint64(st.st_size));
        result = ReadResult::Damaged;
    }
    if (result == ReadResult::Ok) {
        bytes.resize(int(st.st_size));
        qint64 got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                *why = QString::fromLocal8Bit(std::strerror(errno));
                result = ReadResult::Unreadable;
            }
            if (n <= 0)
                break;
            got += n;
        }
        bytes.resize(int(got));
    }
    ::close(fd);
    return result;
}

bool readRecord(const QByteArray& bytes, const QString& path, StoredRecord& out, QString* why)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (!doc.isObject()) {
        *why = error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not a JSON object");
        return false;
    }
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("format")).toInt() != kRecordFormat) {
        *why = QStringLiteral("unknown record format");
        return false;
    }
    Guid guid;
    const int port = o.value(QStringLiteral("port")).toInt(-1);
    const QString app = o.value(QStringLiteral("app")).toString();
    const double pid = o.value(QStringLiteral("pid")).toDouble(-1);
    const double start = o.value(QStringLiteral("startTime")).toDouble(-1);
    if (!GuidUtils::FromString(o.value(QStringLiteral("guid")).toString().toStdWString(), guid) || guid.IsNull()
        || port <= 0 || port > 65535 || app.isEmpty() || pid <= 0 || start <= 0) {
        *why = QStringLiteral("missing or invalid fields");
        return false;
    }
    out.record = SocketPortConfigRecord(guid, quint16(port), app.toStdWString());
    out.record.SetProcessId(qint64(pid));
    out.record.SetStartTimeMs(qint64(start));
    out.registeredMs = qint64(o.value(QStringLiteral("registered")).toDouble(0));
    out.path = path;
    return true;
}

bool writeRecord(const SocketPortConfigRecord& given)
{
    if (given.GetGuid().IsNull() || given.GetPort() == 0 || given.GetAppName().empty()) {
        QOLT_DEBUG_WARN(L"Channel: refused to register a port record without GUID, port or application name");
        return false;
    }
    QString why;
    const QString dir = registryDir(&why);
    if (dir.isEmpty()) {
        QOLT_DEBUG_WARN(QStringLiteral("Channel: cannot register port %1: %2").arg(given.GetPort()).arg(why).toStdWString());
        return false;
    }
    SocketPortConfigRecord record = given;
    if (record.GetProcessId() <= 0)
        record.SetProcessId(::getpid());
    if (record.GetStartTimeMs() <= 0)
        record.SetStartTimeMs(channel::ProcessStartTimeMs(record.GetProcessId()));

    QJsonObject o;
    o.insert(QStringLiteral("format"), kRecordFormat);
    o.insert(QStringLiteral("guid"), guidText(record.GetGuid()));
    o.insert(QStringLiteral("port"), int(record.GetPort()));
    o.insert(QStringLiteral("app"), QString::fromStdWString(record.GetAppName()));
    o.insert(QStringLiteral("pid"), double(record.GetProcessId()));
    o.insert(QStringLiteral("startTime"), double(record.GetStartTimeMs()));
    o.insert(QStringLiteral("registered"), double(QDateTime::currentMSecsSinceEpoch()));

    const QString path = recordPath(dir, record.GetGuid());
    QString error;
    // A record of a running process: nothing reads it after a restart, so it is not synced.
    if (!WriteRuntimeFileAtomically(path, QJsonDocument(o).toJson(QJsonDocument::Compact), &error, 0600)) {
        QOLT_DEBUG_WARN(QStringLiteral("Channel: cannot write the port record %1: %2").arg(path, error).toStdWString());
        return false;
    }
    return true;
}

} // namespace

namespace {

// The registry as last read, kept between lookups: a lookup whose folder has not changed since
// costs a stat of the folder and one poll of the listed processes. Each live record holds a
// descriptor of its process (pidfd), which becomes readable when that very process ends, so a
// reused pid is never mistaken for the server. Any change of the folder (a record written,
// renamed into place or removed) changes its modification time and makes the next lookup read
// it again. A folder changed within the last few milliseconds of a read is read again as well,
// since a change in the same clock tick could leave the time as it was.
struct CachedRecord {
    StoredRecord stored;
    int pidfd = -1; // -1: no pidfd support; the process is looked up in /proc instead
};

struct RegistryCache {
    QMutex mutex;
    bool valid = false;
    QString dir;
    struct stat folder {};
    std::vector<CachedRecord> records; // every live record, oldest first
    ~RegistryCache() { Clear(); }
    void Clear()
    {
        for (CachedRecord& r : records)
            if (r.pidfd >= 0)
                ::close(r.pidfd);
        records.clear();
        valid = false;
    }
};

RegistryCache& cache()
{
    static RegistryCache c;
    return c;
}

void forgetCache()
{
    RegistryCache& c = cache();
    QMutexLocker lock(&c.mutex);
    c.Clear();
}

bool sameFolder(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec
           && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec
           && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

int openPidfd(std::int64_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
#else
    (void)pid;
    return -1;
#endif
}

// True when every cached record's process still runs.
bool allStillRunning(const std::vector<CachedRecord>& records)
{
    std::vector<pollfd> fds;
    for (const CachedRecord& r : records) {
        if (r.pidfd >= 0)
            fds.push_back(pollfd{r.pidfd, POLLIN, 0});
        else if (!channel::IsSameProcessRunning(r.stored.record.GetProcessId(), r.stored.record.GetStartTimeMs()))
            return false;
    }
    if (fds.empty())
        return true;
    const int ready = ::poll(fds.data(), nfds_t(fds.size()), 0);
    return ready == 0;
}

// The folder's time is far enough behind the clock that a later change shows as a new time.
bool settled(const struct stat& folder)
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const qint64 ageNs = (qint64(now.tv_sec) - qint64(folder.st_mtim.tv_sec)) * 1000000000ll
                         + (qint64(now.tv_nsec) - qint64(folder.st_mtim.tv_nsec));
    return ageNs > 20 * 1000000ll;
}

void pick(const std::vector<StoredRecord>& live, const std::wstring& appName, std::vector<SocketPortConfigRecord>& records)
{
    for (const StoredRecord& s : live)
        if (s.record.GetAppName() == appName)
            records.push_back(s.record);
}

// The records of the registry's files whose servers still run, oldest first; the records of
// servers that ended are removed. whole is cleared when a file went meanwhile or was skipped.
// False, with the debug warning, when a record cannot be read at all.
bool readLiveRecords(const QString& dir, const QStringList& files, std::vector<StoredRecord>& live, bool& whole)
{
    for (const QString& name : files) {
        StoredRecord stored;
        QString problem;
        const QString path = dir + QLatin1Char('/') + name;
        QByteArray bytes;
        const ReadResult read = readRecordBytes(path, bytes, &problem);
        if (read == ReadResult::Gone) {
            whole = false;
            continue; // removed by its server meanwhile
        }
        if (read == ReadResult::Unreadable) {
            QOLT_DEBUG_WARN(QStringLiteral("Channel: cannot read the port record %1: %2").arg(name, problem).toStdWString());
            return false;
        }
        if (read == ReadResult::Damaged || !readRecord(bytes, path, stored, &problem)) {
            // Left in place: it may be a newer format that another program understands.
            QOLT_DEBUG_WARN(QStringLiteral("Channel: skipped the damaged port record %1: %2").arg(name, problem).toStdWString());
            whole = false;
            continue;
        }
        const SocketPortConfigRecord& r = stored.record;
        if (!channel::IsSameProcessRunning(r.GetProcessId(), r.GetStartTimeMs())) {
            QFile::remove(path);
            whole = false;
            continue;
        }
        live.push_back(std::move(stored));
    }
    std::sort(live.begin(), live.end(), [](const StoredRecord& a, const StoredRecord& b) {
        if (a.record.GetStartTimeMs() != b.record.GetStartTimeMs())
            return a.record.GetStartTimeMs() < b.record.GetStartTimeMs();
        if (a.registeredMs != b.registeredMs)
            return a.registeredMs < b.registeredMs;
        return a.record.GetGuid() < b.record.GetGuid();
    });
    return true;
}

// Keeps the live records of a settled folder, each with a descriptor of its process, so that a
// later read of an unchanged folder needs no file. Nothing is kept when a process is not the
// one its record names any more.
void keepInCache(RegistryCache& c, std::vector<StoredRecord>& live, const QString& dir, const struct stat& folder)
{
    for (StoredRecord& s : live) {
        CachedRecord cached;
        cached.pidfd = openPidfd(s.record.GetProcessId());
        // Opened after the check: make sure it is the process the record names.
        if (cached.pidfd >= 0 && !channel::IsSameProcessRunning(s.record.GetProcessId(), s.record.GetStartTimeMs())) {
            ::close(cached.pidfd);
            c.Clear();
            return;
        }
        cached.stored = std::move(s);
        c.records.push_back(std::move(cached));
    }
    c.dir = dir;
    c.folder = folder;
    c.valid = true;
}

} // namespace

bool SocketPortConfig::GetAppRecords(const std::wstring& appName, std::vector<SocketPortConfigRecord>& records)
{
    records.clear();
    QString why;
    const QString dir = registryDir(&why);
    if (dir.isEmpty()) {
        QOLT_DEBUG_WARN(QStringLiteral("Channel: cannot read the port registry: %1").arg(why).toStdWString());
        return false;
    }
    struct stat folder {};
    const bool folderKnown = ::stat(QFile::encodeName(dir).constData(), &folder) == 0;
    RegistryCache& c = cache();
    QMutexLocker lock(&c.mutex);
    if (folderKnown && c.valid && c.dir == dir && sameFolder(c.folder, folder)) {
        if (allStillRunning(c.records)) {
            for (const CachedRecord& r : c.records)
                if (r.stored.record.GetAppName() == appName)
                    records.push_back(r.stored.record);
            return true;
        }
    }
    c.Clear();

    QStringList files;
    if (!listRecords(dir, files, &why)) {
        QOLT_DEBUG_WARN(QStringLiteral("Channel: cannot read the port registry %1: %2").arg(dir, why).toStdWString());
        return false;
    }
    std::vector<StoredRecord> live;
    bool whole = folderKnown; // every record read and understood: worth keeping
    if (!readLiveRecords(dir, files, live, whole))
        return false;
    pick(live, appName, records);
    if (whole && settled(folder))
        keepInCache(c, live, dir, folder);
    return true;
}

bool SocketPortConfig::AddRecord(const SocketPortConfigRecord& record)
{
    forgetCache();
    return writeRecord(record);
}

bool SocketPortConfig::RemoveRecord(const Guid& guid)
{
    forgetCache();
    QString why;
    const QString dir = registryDir(&why);
    if (dir.isEmpty())
        return false;
    const QString path = recordPath(dir, guid);
    return !QFile::exists(path) || QFile::remove(path);
}

bool SocketPortConfig::CreateJournalReplayEnvironment(const SocketPortConfigRecord& record)
{
    // The record stands for this process, whatever pid the caller left in it: it is pruned
    // when this process ends.
    SocketPortConfigRecord own = record;
    own.SetProcessId(::getpid());
    own.SetStartTimeMs(0);
    forgetCache();
    return writeRecord(own);
}

} // namespace qolt
