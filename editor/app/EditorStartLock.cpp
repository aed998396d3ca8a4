// The editors' start lock, taken within a bound.
#include "EditorStartLock.h"

#include "qolt/RuntimeFolder.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace cv {

namespace {

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The process id the holder wrote into the lock file, or 0.
long holderOf(int fd)
{
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    return n > 0 ? std::strtol(text, nullptr, 10) : 0;
}

void writeHolder(int fd)
{
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    // Only a hint for the warning of a later editor: a failure here costs nothing else.
    if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) < 0) {
    }
}

// A wait for the lock on a thread of its own, so that the editor can stop waiting at the bound;
// a lock the thread gets after that is let go at once.
struct LockWait {
    std::mutex mutex;
    std::condition_variable changed;
    int fd = -1;
    bool done = false;
    bool abandoned = false;
    int error = 0;
};

} // namespace

EditorStartLock::EditorStartLock(int waitMs)
{
    QString why;
    const QString folder = qolt::RuntimeFolder::Path(&why);
    if (folder.isEmpty()) {
        m_problem = why;
        return;
    }
    const QString path = folder + QStringLiteral("/editor-start.lock");
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        m_problem = QStringLiteral("cannot open %1: %2").arg(path, errorText(errno));
        return;
    }
    if (!WaitForLock(fd, waitMs, path))
        return;
    m_fd = fd;
    writeHolder(fd);
}

bool EditorStartLock::WaitForLock(int fd, int waitMs, const QString& path)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (errno != EWOULDBLOCK && errno != EINTR) {
        m_problem = QStringLiteral("cannot lock %1: %2").arg(path, errorText(errno));
        ::close(fd);
        return false;
    }
    // Another editor is between its check and its registration; a holder that dies lets go at
    // once.
    auto wait = std::make_shared<LockWait>();
    wait->fd = fd;
    std::thread([wait] {
        int rc;
        while ((rc = ::flock(wait->fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        std::lock_guard<std::mutex> lock(wait->mutex);
        wait->done = true;
        wait->error = rc == 0 ? 0 : errno;
        if (wait->abandoned)
            ::close(wait->fd); // nobody waits for it any more: the lock goes at once
        wait->changed.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(wait->mutex);
    if (!wait->changed.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return wait->done; })) {
        wait->abandoned = true;
        const long holder = holderOf(fd);
        m_problem = QStringLiteral("%1 has been held for more than %2 ms%3; the editor that holds it may be "
                                   "stopped")
                        .arg(path)
                        .arg(waitMs)
                        .arg(holder > 0 ? QStringLiteral(" by process %1").arg(holder) : QString());
        return false;
    }
    if (wait->error != 0) {
        m_problem = QStringLiteral("cannot lock %1: %2").arg(path, errorText(wait->error));
        ::close(fd);
        return false;
    }
    return true;
}

EditorStartLock::~EditorStartLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock
}

} // namespace cv
