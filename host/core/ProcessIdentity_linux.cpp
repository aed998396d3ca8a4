// When a process started and whether it still runs, read from /proc (Linux).
#include "core/ProcessIdentity.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace qolt {

std::int64_t ProcessStartTimeMs(std::int64_t pid)
{
    if (pid <= 0)
        return 0;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses, so cut after the last ')'.
    const int close = line.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // fields[0] is field 3 (state); the start time is field 22.
    if (fields.size() < 20)
        return 0;
    const QByteArray state = fields.at(0);
    if (state == "Z" || state == "X" || state == "x")
        return 0;
    bool ok = false;
    const qulonglong ticks = fields.at(19).toULongLong(&ok);
    const long hz = ::sysconf(_SC_CLK_TCK);
    if (!ok || hz <= 0)
        return 0;
    // +1 so that a process started in the boot's first tick is not mistaken for "not running".
    return std::int64_t(ticks * 1000ull / qulonglong(hz)) + 1;
}

bool IsSameProcessRunning(std::int64_t pid, std::int64_t startTimeMs)
{
    if (pid <= 0)
        return false;
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return false;
    return ProcessStartTimeMs(pid) == startTimeMs;
}

} // namespace qolt
