// qolt::RuntimeFolder: the private runtime folder, made and checked.
#include "qolt/RuntimeFolder.h"

#include "core/AtomicFile.h"
#include "core/ProcessIdentity.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qolt {

namespace {

// Chooses the runtime folder, creates it when missing and refuses it unless it is a real folder of
// this user, closed to others. Path and PrivateSubfolder both send the configured path through
// EnsurePrivateDir, which leaves missing parents to MakePrivatePath. Apart from that, a folder can
// carry a mark with the pid and start time of its process; the cleanup methods read these marks
// and remove the folders whose process has ended. CORVID_RUNTIME_DIR comes before XDG_RUNTIME_DIR,
// then a folder in /tmp named after the user id; an empty variable counts as unset.
QString configuredPath()
{
    QString dir = qEnvironmentVariable("CORVID_RUNTIME_DIR");
    if (dir.isEmpty()) {
        const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
        dir = xdg.isEmpty() ? QStringLiteral("/tmp/corvid-%1").arg(::getuid()) : xdg + QStringLiteral("/corvid");
    }
    return QDir::cleanPath(QDir(dir).absolutePath());
}

} // namespace

// Folders that already exist keep their mode and owner and are not checked for either; that is the
// job of EnsurePrivateDir.
bool RuntimeFolder::MakePrivatePath(const QString& dir, QString* errorText)
{
    // Each missing folder on the way is made with 0700 itself: QDir::mkpath would leave every
    // one of them as open as the umask allows.
    const QString clean = QDir::cleanPath(QDir(dir).absolutePath());
    // Grows by one component per round: for /run/a/b the loop tries /run, /run/a and /run/a/b.
    QString at;
    for (const QString& part : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        at += QLatin1Char('/') + part;
        const QByteArray path = QFile::encodeName(at);
        // EEXIST also comes back for a plain file. One in the middle of the path makes the next
        // mkdir fail; one at the end gets past the loop and is caught by the isDir test.
        if (::mkdir(path.constData(), 0700) == 0 || errno == EEXIST)
            continue;
        if (errorText)
            *errorText = QStringLiteral("cannot create %1: %2").arg(at, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (QFileInfo(clean).isDir())
        return true;
    if (errorText)
        *errorText = QStringLiteral("%1 is not a folder").arg(clean);
    return false;
}

bool RuntimeFolder::EnsurePrivateDir(const QString& dir, QString* errorText, Problem* problem)
{
    // Fills whichever outputs the caller asked for and returns false, so that each check can end
    // in a single return.
    auto fail = [&](Problem why, const QString& text) {
        if (errorText)
            *errorText = text;
        if (problem)
            *problem = why;
        return false;
    };
    if (problem)
        *problem = Problem::None;
    // The folder is inspected first: it exists on every call but the first, and then one lstat
    // is the whole check. Only a missing folder is created (with its missing parents), and it is
    // inspected again after that, whoever made it meanwhile.
    const QByteArray path = QFile::encodeName(dir);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
        // An error such as a denied search says nothing about whether the folder exists, so
        // nothing is created then.
        if (errno != ENOENT)
            return fail(Problem::CannotCreate,
                        QStringLiteral("cannot inspect %1: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno))));
        QString why;
        // Only the parents are made here. The folder itself gets its own mkdir, where EEXIST means
        // that another process was faster; the second lstat then judges what that process made.
        if (!MakePrivatePath(QFileInfo(dir).absolutePath(), &why))
            return fail(Problem::CannotCreate, why);
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            return fail(Problem::CannotCreate,
                        QStringLiteral("cannot create %1: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno))));
        if (::lstat(path.constData(), &st) != 0)
            return fail(Problem::CannotCreate, QStringLiteral("cannot inspect %1").arg(dir));
    }
    // lstat describes the link and not its target, so a link is refused even when it leads to a
    // private folder.
    if (S_ISLNK(st.st_mode))
        return fail(Problem::SymbolicLink, QStringLiteral("%1 is a symbolic link; refusing it").arg(dir));
    if (!S_ISDIR(st.st_mode))
        return fail(Problem::NotAFolder, QStringLiteral("%1 is not a folder").arg(dir));
    if (st.st_uid != ::getuid())
        return fail(Problem::OtherOwner, QStringLiteral("%1 belongs to another user; refusing it").arg(dir));
    // 077 covers the group's and others' bits: 0700 passes, while 0750 leaves 050 and is refused,
    // with 750 in the text.
    if ((st.st_mode & 077) != 0)
        return fail(Problem::OpenToOthers, QStringLiteral("%1 is open to other users (mode %2); refusing it")
                                               .arg(dir)
                                               .arg(st.st_mode & 0777, 3, 8, QLatin1Char('0')));
    return true;
}

QString RuntimeFolder::PrivateSubfolder(const QString& name, QString* errorText, Problem* problem, QString* refused)
{
    const QString root = configuredPath();
    const QString dir = root + QLatin1Char('/') + name;
    // The root comes first, because whoever can write to the root could replace a subfolder after
    // its check.
    for (const QString& folder : {root, dir}) {
        if (!EnsurePrivateDir(folder, errorText, problem)) {
            if (refused)
                *refused = folder;
            return QString();
        }
    }
    return dir;
}

namespace {

const char kOwnerFile[] = ".owner";

// The owner mark of dir as (pid, start time); false when there is none that reads as one. The
// mark is opened without following a link or blocking, and read only as a small regular file.
bool readOwner(const QByteArray& dir, qint64& pid, qint64& startTimeMs)
{
    // Without O_NONBLOCK, opening a FIFO for reading would wait until a writer appears.
    const int fd = ::open((dir + '/' + kOwnerFile).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    char buffer[64];
    ssize_t n = -1;
    // A mark must be shorter than 64 bytes, so the read of up to 63 bytes can take it whole.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && st.st_size < qint64(sizeof buffer))
        n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    const QList<QByteArray> fields = QByteArray(buffer, int(n)).trimmed().split(' ');
    bool pidOk = false, startOk = false;
    if (fields.size() == 2) {
        pid = fields.at(0).toLongLong(&pidOk);
        startTimeMs = fields.at(1).toLongLong(&startOk);
    }
    // ProcessStartTimeMs returns 0 for a process it cannot find, so a mark with start time 0
    // identifies nobody and its folder is not listed for removal.
    return pidOk && startOk && pid > 0 && startTimeMs > 0;
}

} // namespace

bool RuntimeFolder::MarkOwnedByThisProcess(const QString& dir, QString* errorText)
{
    const qint64 pid = ::getpid();
    // The text is the pid, a space, the start time and a line end, for instance 4711 93250;
    // readOwner expects exactly these two fields.
    const QByteArray mark = QByteArray::number(pid) + ' ' + QByteArray::number(qint64(ProcessStartTimeMs(pid))) + '\n';
    QString why;
    if (WriteRuntimeFileAtomically(dir + QLatin1Char('/') + QLatin1String(kOwnerFile), mark, &why, 0600))
        return true;
    if (errorText)
        *errorText = QStringLiteral("cannot mark %1 as this process's: %2").arg(dir, why);
    return false;
}

QStringList RuntimeFolder::FoldersOfEndedOwners(const QString& parent)
{
    const QByteArray base = QFile::encodeName(parent);
    DIR* d = ::opendir(base.constData());
    if (!d)
        return {};
    QStringList ended;
    while (const dirent* entry = ::readdir(d)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray dir = base + '/' + name;
        struct stat st {};
        // lstat keeps links out as well: only real folders of this user are considered.
        if (::lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        qint64 pid = 0, start = 0;
        // A folder without a readable mark is left alone, since its owner is unknown. The start
        // time catches a reused pid: with the mark 4711 93250, a process 4711 started at 150000 is
        // a different one, and the folder counts as left behind.
        if (readOwner(dir, pid, start) && !IsSameProcessRunning(pid, start))
            ended << QFile::decodeName(dir);
    }
    ::closedir(d);
    return ended;
}

int RuntimeFolder::RemoveFoldersOfEndedOwners(const QString& parent)
{
    int removed = 0;
    // A folder that could not be removed completely is not counted; the loop goes on with the next
    // one.
    for (const QString& dir : FoldersOfEndedOwners(parent))
        removed += QDir(dir).removeRecursively() ? 1 : 0;
    return removed;
}

QString RuntimeFolder::Path(QString* errorText)
{
    const QString dir = configuredPath();
    if (!EnsurePrivateDir(dir, errorText))
        return QString();
    return dir;
}

} // namespace qolt
