// The editors' start lock: taken at once when free, and a wait for a holder that was stopped
// ends at its bound with the reason.
#include "EditorStartLock.h"

#include "qolt/RuntimeFolder.h"

#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A process that takes the lock as an editor does and then stops, as an editor stopped in the
// middle of its start would; killed with the object.
class StoppedHolder {
public:
    explicit StoppedHolder(const QByteArray& path)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Plain system calls only: the child of a process with threads.
            const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
                ::_exit(1);
            char text[24];
            const int n = std::snprintf(text, sizeof text, "%ld\n", long(::getpid()));
            if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text, size_t(n), 0) != n || ::write(ready[1], "L", 1) != 1)
                ::_exit(1);
            ::raise(SIGSTOP);
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        m_locked = m_pid > 0 && ::read(ready[0], &byte, 1) == 1 && byte == 'L';
        ::close(ready[0]);
    }
    ~StoppedHolder() { Kill(); }
    void Kill()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    bool Locked() const { return m_locked; }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    bool m_locked = false;
};

} // namespace

TEST(EditorStartLockTest, AWaitForAStoppedHolderEndsAtItsBoundSaysWhyAndLeavesTheLockFree)
{
    const QString folder = qolt::RuntimeFolder::Path(nullptr);
    ASSERT_FALSE(folder.isEmpty());
    {
        const cv::EditorStartLock free;
        EXPECT_TRUE(free.Held()) << free.Problem().toStdString();
    }

    StoppedHolder holder(QFile::encodeName(folder + QStringLiteral("/editor-start.lock")));
    ASSERT_TRUE(holder.Locked());
    QElapsedTimer clock;
    clock.start();
    const cv::EditorStartLock late(300);
    EXPECT_FALSE(late.Held());
    // Bounded: without the bound this waits for as long as the holder stays stopped.
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_TRUE(late.Problem().contains(QStringLiteral("has been held for more than 300 ms by process %1").arg(holder.Pid())))
        << late.Problem().toStdString();

    // Once the holder is gone, the wait given up above does not keep the lock it then gets.
    holder.Kill();
    const cv::EditorStartLock next(20000);
    EXPECT_TRUE(next.Held()) << next.Problem().toStdString();
}
