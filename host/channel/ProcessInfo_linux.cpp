// Which process owns a loopback connection, read from /proc (Linux).
#include "channel/ProcessInfo.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace qolt::channel {

// Finds the socket inode of the connection's fromPort end in the kernel's TCP table, then looks
// through the descriptors of pid for a link to that inode. Bad arguments, an unreadable table, no
// matching row and no matching descriptor all answer false, so false can also mean that the
// process could not be looked into.
bool ProcessHoldsTcpConnection(std::int64_t pid, std::uint16_t fromPort, std::uint16_t toPort)
{
    if (pid <= 0 || fromPort == 0 || toPort == 0)
        return false;
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode":
    // addresses are hex "IP:PORT", the port in host order.
    const QByteArray local = QByteArray::number(fromPort, 16).toUpper().rightJustified(4, '0');
    // The table prints ports as four upper-case hex digits: 8080 is 1F90 and 80 is padded to 0050.
    const QByteArray remote = QByteArray::number(toPort, 16).toUpper().rightJustified(4, '0');
    QByteArray inode;
    table.readLine(); // header
    while (!table.atEnd()) {
        const QList<QByteArray> fields = table.readLine().simplified().split(' ');
        if (fields.size() < 10)
            continue;
        if (fields.at(1).endsWith(':' + local) && fields.at(2).endsWith(':' + remote)) {
            inode = fields.at(9);
            break;
        }
    }
    // A row in TIME_WAIT, for one, shows inode 0: no process holds that socket any more.
    if (inode.isEmpty() || inode == "0")
        return false;
    const QByteArray target = "socket:[" + inode + "]";
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
    const QStringList fds = QDir(fdDir).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    char link[64];
    for (const QString& fd : fds) {
        const QByteArray path = (fdDir + QLatin1Char('/') + fd).toLocal8Bit();
        // readlink writes no terminating zero, so the text is built from the length it returns.
        const ssize_t n = ::readlink(path.constData(), link, sizeof(link) - 1);
        if (n > 0 && QByteArray(link, int(n)) == target)
            return true;
    }
    return false;
}

} // namespace qolt::channel
