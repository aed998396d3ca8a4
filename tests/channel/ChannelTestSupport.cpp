/*
 * Runs the helper peer as a child process and finds the shared-memory entries a process left
 * behind. The peer's standard output gathers in one buffer, filled by the ready-read signal and by
 * the waits, and the port is parsed from there. Entry lists are set against a snapshot taken at
 * program start.
 */
#include "ChannelTestSupport.h"

#include "TestSupport.h"
#include "channel/SharedMemorySegment.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QIODevice>

#include <csignal>
#include <sys/stat.h>

namespace corvid::test {

QString PeerPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/channel_peer");
}

Peer::Peer(const QStringList& arguments) : m_arguments(arguments)
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readOutput(); });
}

Peer::~Peer()
{
    if (m_process.state() != QProcess::NotRunning) {
        Resume();
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

// Has to be called before Start, since the child receives its environment at launch.
void Peer::SetRuntimeDir(const QString& dir)
{
    QProcessEnvironment env = m_process.processEnvironment();
    env.insert(QStringLiteral("CORVID_RUNTIME_DIR"), dir);
    m_process.setProcessEnvironment(env);
}

void Peer::readOutput()
{
    m_output += m_process.readAllStandardOutput();
    // Output can arrive in pieces, so the port is taken only once its line is complete: "PORT 50"
    // may be the start of "PORT 50123".
    if (m_port == 0) {
        const int at = m_output.indexOf("PORT ");
        const int end = at >= 0 ? m_output.indexOf('\n', at) : -1;
        if (end > at)
            m_port = std::uint16_t(m_output.mid(at + 5, end - at - 5).trimmed().toUInt());
    }
}

bool Peer::Start(bool waitForPort)
{
    m_process.start(PeerPath(), m_arguments);
    if (!m_process.waitForStarted(20000))
        return false;
    m_pid = m_process.processId();
    if (!waitForPort)
        return true;
    // A peer that exits early ends the wait at once; the port check after it then turns that into
    // a failure.
    return corvid::test::WaitFor([this] {
        readOutput();
        return m_port != 0 || m_process.state() == QProcess::NotRunning;
    }) && m_port != 0;
}

int Peer::WaitForExit(int timeoutMs)
{
    const bool ended = corvid::test::WaitFor([this] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
    readOutput();
    if (!ended) {
        Kill();
        return -1;
    }
    // A peer that crashed also gives -1, the same as one that ran out of time.
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

void Peer::Kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    Resume();
    m_process.kill();
    m_process.waitForFinished(10000);
}

void Peer::Pause()
{
    // Before a start the pid is 0, and kill with 0 would signal this program's own process group.
    if (m_pid > 0)
        ::kill(pid_t(m_pid), SIGSTOP);
}

void Peer::Resume()
{
    if (m_pid > 0)
        ::kill(pid_t(m_pid), SIGCONT);
}

QString PrivateTempDir(const QString& name)
{
    const QString dir = corvid::test::TempDir(name);
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    return dir;
}

namespace {

QStringList SharedMemoryEntries(const QString& pattern)
{
    return QDir(QStringLiteral("/dev/shm")).entryList({pattern}, QDir::Files | QDir::System);
}

// What /dev/shm held when this test program started. Process ids come round again on a busy
// machine: a segment that an earlier process of the same id left (one a test killed, say) is not
// this process's, nor its peers'.
const QStringList& EntriesAtStart()
{
    static const QStringList entries = SharedMemoryEntries(QStringLiteral("corvid-*"));
    return entries;
}
// Forces the snapshot at start-up. Taken lazily by the first SharedMemoryLeftBy call, it would
// already hold the segments being asked about, and they would be removed from the answer.
[[maybe_unused]] const bool g_entriesTaken = !EntriesAtStart().isEmpty();

} // namespace

QStringList SharedMemoryLeftBy(qint64 pid)
{
    QStringList left = SharedMemoryEntries(qolt::channel::SharedMemorySegment::FilePrefixOfProcess(pid) + QLatin1Char('*'));
    for (const QString& old : EntriesAtStart())
        left.removeAll(old);
    return left;
}

} // namespace corvid::test
