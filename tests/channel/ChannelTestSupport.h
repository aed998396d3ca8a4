#pragma once
#include "ChannelTestContent.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <ostream>
#include <string>

namespace corvid::test {

// The helper peer program (tests/channel/peer), built next to the tests.
QString PeerPath();

// One running peer. Serve mode prints "PORT <n>" once it listens; Start waits for that line
// (with the event loop running, so this process's server keeps serving meanwhile).
class Peer {
public:
    explicit Peer(const QStringList& arguments);
    ~Peer(); // kills the peer if it still runs

    void SetRuntimeDir(const QString& dir);
    bool Start(bool waitForPort = true);
    // Waits for the peer to end; its exit code, or -1 when it had to be killed.
    int WaitForExit(int timeoutMs = 20000);
    void Kill();
    void Pause();  // SIGSTOP: the process lives but answers nothing
    void Resume(); // SIGCONT

    std::uint16_t Port() const { return m_port; }
    qint64 Pid() const { return m_pid; }
    QString Output() const { return QString::fromUtf8(m_output); }
    QProcess& Process() { return m_process; }

private:
    void readOutput();

    QStringList m_arguments;
    QProcess m_process;
    QByteArray m_output;
    std::uint16_t m_port = 0;
    qint64 m_pid = 0;
};

// A fresh folder of mode 0700 below the test's runtime folder, fit to be a runtime folder.
QString PrivateTempDir(const QString& name);

// Names of the /dev/shm entries that process pid created and that still exist (those there before
// this test program started are an earlier process's of the same id, and are not counted).
QStringList SharedMemoryLeftBy(qint64 pid);

} // namespace corvid::test

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
