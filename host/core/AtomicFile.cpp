// Replacing a file only once its new content is whole and on disk.
#include "core/AtomicFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace qolt {

namespace {

// The files a save replaced, each held by an O_PATH descriptor until the event loop comes round.
// Renaming over a file that nothing else holds frees its blocks inside the rename, which on ext4
// costs about as much as the rename itself; held, the rename only unlinks it, and the blocks go
// when the descriptor closes, after the work the save was for (the message that tells another
// process about the file, say) is done. Only the GUI thread defers, so the list needs no lock;
// a few at most are held, in case the loop does not come round for a while.
constexpr std::size_t kMostHeld = 8;
std::vector<int> g_held;

void releaseHeld()
{
    for (int fd : g_held)
        ::close(fd);
    g_held.clear();
}

// The innermost DeferredFolderSync of this thread, null when none.
thread_local DeferredFolderSync* t_folderSync = nullptr;

// A folder that cannot be synced (some file systems refuse) still holds the whole new file.
void syncFolder(const QByteArray& folder)
{
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void releaseLater(int fd)
{
    if (fd < 0)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        ::close(fd);
        return;
    }
    if (g_held.size() >= kMostHeld) {
        ::close(g_held.front());
        g_held.erase(g_held.begin());
    }
    g_held.push_back(fd);
    if (g_held.size() == 1)
        QTimer::singleShot(0, app, releaseHeld);
}

std::atomic<AtomicFile::FaultHook> g_faultHook{nullptr};

// As many links as the system itself follows in one path before it gives up (ELOOP).
constexpr int kMostLinks = 40;

// The name a chain of symbolic links ends at: each link's target, a relative one taken from the
// link's own folder, until a name that is no link (or is not there yet: a save through a dangling
// link creates the file the link names). Folders on the way are left as they are. 0, or the
// errno that stopped it.
int followLinks(QByteArray& path)
{
    for (int hop = 0; hop < kMostLinks; ++hop) {
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return 0;
        QByteArray target(int(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, Qt::Uninitialized);
        ssize_t n = 0;
        for (;;) {
            n = ::readlink(path.constData(), target.data(), size_t(target.size()));
            if (n < 0)
                return errno;
            if (n < target.size())
                break;
            target.resize(target.size() * 2); // the link changed under us: read it again
        }
        target.truncate(int(n));
        const int slash = path.lastIndexOf('/');
        path = target.startsWith('/') || slash < 0 ? target : path.left(slash + 1) + target;
    }
    return ELOOP;
}

// The new file's name beside target: target's own name with a random ending, the name shortened
// (never inside a UTF-8 sequence) when the whole would be longer than the folder allows.
QByteArray newFileName(const QByteArray& target)
{
    const QByteArray ending = ".save-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    const int slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? target.left(0) : target.left(slash + 1);
    QByteArray name = target.mid(slash + 1);
    long longest = ::pathconf(folder.isEmpty() ? "." : folder.constData(), _PC_NAME_MAX);
    if (longest <= 0)
        longest = NAME_MAX;
    const int room = int(longest) - ending.size();
    if (name.size() > room) {
        int cut = qMax(room, 0);
        while (cut > 0 && (static_cast<unsigned char>(name.at(cut)) & 0xc0) == 0x80)
            --cut;
        name.truncate(cut);
    }
    return folder + name + ending;
}

} // namespace

DeferredFolderSync::DeferredFolderSync() : m_outer(t_folderSync) { t_folderSync = this; }

DeferredFolderSync::~DeferredFolderSync()
{
    Flush();
    t_folderSync = m_outer;
}

void DeferredFolderSync::Flush()
{
    for (const QByteArray& folder : m_folders)
        syncFolder(folder);
    m_folders.clear();
}

bool DeferredFolderSync::Take(const QByteArray& folder)
{
    DeferredFolderSync* scope = t_folderSync;
    if (!scope)
        return false;
    if (std::find(scope->m_folders.begin(), scope->m_folders.end(), folder) == scope->m_folders.end())
        scope->m_folders.push_back(folder);
    return true;
}

void AtomicFile::SetFaultHook(FaultHook hook) { g_faultHook.store(hook); }

int AtomicFile::Fault(Step step) const
{
    const FaultHook hook = g_faultHook.load(std::memory_order_relaxed);
    return hook ? hook(step, m_target) : 0;
}

AtomicFile::AtomicFile(const QString& path, Durability durability) : m_target(path), m_durability(durability)
{
    QByteArray resolved = QFile::encodeName(path);
    if (const int error = followLinks(resolved))
        m_resolveError = QString::fromLocal8Bit(std::strerror(error));
    else
        m_target = QFile::decodeName(resolved);
}

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Fail(const QString& why)
{
    if (m_error.isEmpty())
        m_error = why;
    return false;
}

bool AtomicFile::FailErrno() { return FailErrno(errno); }

bool AtomicFile::FailErrno(int error) { return Fail(QString::fromLocal8Bit(std::strerror(error))); }

bool AtomicFile::Open(int mode)
{
    Discard();
    m_error.clear();
    m_size = 0;
    if (!m_resolveError.isEmpty())
        return Fail(m_resolveError);
    const QByteArray target = QFile::encodeName(m_target);
    // A file its owner made read-only keeps its bytes: the folder's write bit alone would let the
    // rename replace it. A privileged user, whom the system lets write anything, still meets a
    // file without any write bit as read-only. A read-only file system fails below on its own.
    struct stat old {};
    const bool exists = ::stat(target.constData(), &old) == 0;
    if (exists && ((old.st_mode & 0222) == 0
                   || (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0 && errno != EROFS)))
        return Fail(QStringLiteral("File is not writable"));
    for (int attempt = 0; attempt < 16 && m_fd < 0; ++attempt) {
        m_tempPath = newFileName(target);
        m_fd = ::open(m_tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0) {
        m_tempPath.clear();
        return FailErrno();
    }
    if (mode < 0 && exists)
        mode = int(old.st_mode & 07777);
    if (mode >= 0 && ::fchmod(m_fd, mode_t(mode)) != 0) {
        FailErrno();
        const QString why = m_error;
        Discard();
        m_error = why;
        return false;
    }
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

bool AtomicFile::WriteAll(const char* data, qint64 size, qint64 offset)
{
    if (m_fd < 0)
        return Fail(QStringLiteral("file not open"));
    if (Failed())
        return false;
    if (const int error = Fault(Step::Write))
        return FailErrno(error);
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(m_fd, data + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FailErrno();
        if (n == 0)
            return Fail(QString::fromLocal8Bit(std::strerror(ENOSPC)));
        done += n;
    }
    return true;
}

qint64 AtomicFile::writeData(const char* data, qint64 size)
{
    if (!WriteAll(data, size, m_size))
        return -1;
    m_size += size;
    return size;
}

bool AtomicFile::WriteAt(qint64 offset, const QByteArray& bytes)
{
    if (offset < 0 || offset + bytes.size() > m_size)
        return Fail(QStringLiteral("write beyond the end of the file"));
    return WriteAll(bytes.constData(), bytes.size(), offset);
}

bool AtomicFile::Commit()
{
    return CommitAs(true);
}

bool AtomicFile::CommitNew()
{
    return CommitAs(false);
}

bool AtomicFile::CommitAs(bool replace)
{
    if (m_fd < 0 && !Failed())
        Fail(QStringLiteral("file not open"));
    if (!Failed() && m_durability == Durability::OnDisk) {
        const int fault = Fault(Step::Sync);
        if (fault != 0 || ::fsync(m_fd) != 0)
            FailErrno(fault != 0 ? fault : errno);
    }
    if (m_fd >= 0) {
        const int fault = Fault(Step::Close);
        if (::close(m_fd) != 0 || fault != 0)
            FailErrno(fault != 0 ? fault : errno);
        m_fd = -1;
    }
    const QByteArray target = QFile::encodeName(m_target);
    const int replaced = Failed() ? -1 : ::open(target.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (!Failed()) {
        const int fault = Fault(Step::Rename);
        if (fault != 0) {
            FailErrno(fault);
        } else if (replace) {
            if (::rename(m_tempPath.constData(), target.constData()) != 0)
                FailErrno();
        } else if (::link(m_tempPath.constData(), target.constData()) != 0) {
            // A link never replaces: the name is taken, or the file system has no links.
            m_targetExists = errno == EEXIST;
            FailErrno();
        } else {
            ::unlink(m_tempPath.constData());
        }
    }
    if (Failed()) {
        if (replaced >= 0)
            ::close(replaced);
        Discard();
        return false;
    }
    m_tempPath.clear();
    // The rename itself reaches the disk with the folder, now or when a scope on this thread ends.
    if (m_durability == Durability::OnDisk) {
        const QByteArray folder = QFile::encodeName(QFileInfo(m_target).absolutePath());
        if (!DeferredFolderSync::Take(folder))
            syncFolder(folder);
    }
    releaseLater(replaced);
    QIODevice::close();
    return true;
}

void AtomicFile::Discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempPath.isEmpty()) {
        ::unlink(m_tempPath.constData());
        m_tempPath.clear();
    }
    if (isOpen())
        QIODevice::close();
}

bool WriteNewFileAtomically(const QString& path, const QByteArray& bytes, QString* errorText, bool* exists, int mode)
{
    AtomicFile file(path);
    const bool written = file.Open(mode) && file.write(bytes) == bytes.size() && file.CommitNew();
    if (exists)
        *exists = file.TargetExists();
    if (written)
        return true;
    file.Discard();
    if (errorText)
        *errorText = file.ErrorText();
    return false;
}

namespace {

bool writeWhole(const QString& path, const QByteArray& bytes, QString* errorText, int mode,
                AtomicFile::Durability durability)
{
    AtomicFile file(path, durability);
    if (file.Open(mode) && file.write(bytes) == bytes.size() && file.Commit())
        return true;
    file.Discard();
    if (errorText)
        *errorText = file.ErrorText();
    return false;
}

} // namespace

bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* errorText, int mode)
{
    return writeWhole(path, bytes, errorText, mode, AtomicFile::Durability::OnDisk);
}

bool WriteRuntimeFileAtomically(const QString& path, const QByteArray& bytes, QString* errorText, int mode)
{
    return writeWhole(path, bytes, errorText, mode, AtomicFile::Durability::WhileRunning);
}

} // namespace qolt
