#include "core/AtomicFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <cerrno>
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

} // namespace

AtomicFile::AtomicFile(const QString& path) : m_target(path)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        m_target = info.symLinkTarget();
}

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Fail(const QString& why)
{
    if (m_error.isEmpty())
        m_error = why;
    return false;
}

bool AtomicFile::FailErrno() { return Fail(QString::fromLocal8Bit(std::strerror(errno))); }

bool AtomicFile::Open(int mode)
{
    Discard();
    m_error.clear();
    m_size = 0;
    const QByteArray target = QFile::encodeName(m_target);
    for (int attempt = 0; attempt < 16 && m_fd < 0; ++attempt) {
        m_tempPath = target + ".save-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        m_fd = ::open(m_tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0) {
        m_tempPath.clear();
        return FailErrno();
    }
    struct stat old {};
    if (mode < 0 && ::stat(target.constData(), &old) == 0)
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
    if (m_fd < 0 && !Failed())
        Fail(QStringLiteral("file not open"));
    if (!Failed() && ::fsync(m_fd) != 0)
        FailErrno();
    if (m_fd >= 0) {
        if (::close(m_fd) != 0)
            FailErrno();
        m_fd = -1;
    }
    const QByteArray target = QFile::encodeName(m_target);
    const int replaced = Failed() ? -1 : ::open(target.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (!Failed() && ::rename(m_tempPath.constData(), target.constData()) != 0)
        FailErrno();
    if (Failed()) {
        if (replaced >= 0)
            ::close(replaced);
        Discard();
        return false;
    }
    m_tempPath.clear();
    // The rename itself reaches the disk with the folder; a folder that cannot be synced
    // (some file systems refuse) still holds the whole new file.
    const int dir = ::open(QFile::encodeName(QFileInfo(m_target).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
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

bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* errorText, int mode)
{
    AtomicFile file(path);
    if (file.Open(mode) && file.write(bytes) == bytes.size() && file.Commit())
        return true;
    file.Discard();
    if (errorText)
        *errorText = file.ErrorText();
    return false;
}

} // namespace qolt
