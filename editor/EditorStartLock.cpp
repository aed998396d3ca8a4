// One family editor at a time between its check for another and its registration.
#include "EditorStartLock.h"

#include "qolt/RuntimeFolder.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace cv {

EditorStartLock::EditorStartLock()
{
    QString why;
    const QString folder = qolt::RuntimeFolder::Path(&why);
    if (folder.isEmpty()) {
        m_problem = why;
        return;
    }
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/editor-start.lock"));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        m_problem = QStringLiteral("cannot open %1: %2").arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // Waits for an editor that is between its check and its registration; that takes as long as
    // its hand-over sends, and a holder that dies lets go at once.
    int rc;
    while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        m_problem = QStringLiteral("cannot lock %1: %2").arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return;
    }
    m_fd = fd;
}

EditorStartLock::~EditorStartLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock
}

} // namespace cv
