/*
 * Forks, runs the body in the child and carries its text back through a pipe. The parent closes
 * its own write end, or its reads would never meet the end of the data. It reads everything before
 * it waits, since a child with more text than the pipe holds would otherwise block forever.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvid::test {

ChildResult RunInChild(const std::function<std::string()>& body, off_t fileSizeLimit)
{
    ChildResult result;
    int fds[2];
    if (::pipe(fds) != 0)
        return result;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return result;
    }
    if (pid == 0) {
        ::close(fds[0]);
        if (fileSizeLimit > 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(2);
        }
        const std::string text = body();
        std::size_t done = 0;
        // One write may take only part of the text, so the rest follows in further rounds.
        while (done < text.size()) {
            const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                ::_exit(3);
            done += std::size_t(n);
        }
        ::_exit(0); // no destructors or atexit handlers of the parent's state
    }
    ::close(fds[1]);
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        result.text.append(buffer, std::size_t(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Codes 2 and 3, for a failed limit or write, count as not exited.
    result.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

} // namespace corvid::test
