#pragma once
// The stand-in family editor of these tests (FamilyEditorStandIn.cpp): folders to run it from
// and its records.

#include "TestSupport.h"

#include "CvFamilyEditorAppUtils.h"

#include "qolt/JournalUtils.h"
#include "qolt/ProcessServer.h"
#include "qolt/SocketPortConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

namespace corvid::test {

inline QString Program()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/process_family_editor_standin");
}

// A fresh folder below this test's runtime folder holding the stand-in as exeName and its
// behaviour lines.
inline QString MakeFolder(const QString& name, const QStringList& behaviour = {},
                          const QString& exeName = QStringLiteral("AppComponentEditor.exe"))
{
    const QString dir = corvid::test::TempDir(name);
    QFile::copy(Program(), dir + QLatin1Char('/') + exeName);
    QFile f(dir + QStringLiteral("/behaviour"));
    if (f.open(QIODevice::WriteOnly))
        f.write(behaviour.join(QLatin1Char('\n')).toUtf8());
    return dir;
}

struct Invocation {
    QString program;
    QStringList args;
};

inline bool ReadInvocation(const QString& dir, Invocation& invocation)
{
    QFile f(dir + QStringLiteral("/argv.json"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    invocation.program = o.value(QStringLiteral("program")).toString();
    invocation.args.clear();
    for (const QJsonValue& v : o.value(QStringLiteral("args")).toArray())
        invocation.args << v.toString();
    return true;
}

inline bool Started(const QString& dir)
{
    return QFile::exists(dir + QStringLiteral("/argv.json"));
}

struct Received {
    int functionType = 0;
    int operation = 0;
    QString contentClass;
    QJsonObject fields;
};

// Complete lines only: the stand-in may be writing the next one.
inline std::vector<Received> ReadReceived(const QString& dir)
{
    std::vector<Received> out;
    QFile f(dir + QStringLiteral("/received.jsonl"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QByteArray data = f.readAll();
    const QList<QByteArray> lines = data.split('\n');
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QJsonObject o = QJsonDocument::fromJson(lines.at(i)).object();
        out.push_back({o.value(QStringLiteral("functionType")).toInt(), o.value(QStringLiteral("operation")).toInt(),
                       o.value(QStringLiteral("class")).toString(), o});
    }
    return out;
}

inline std::vector<std::pair<int, int>> ReceivedOperations(const QString& dir)
{
    std::vector<std::pair<int, int>> ops;
    for (const Received& r : ReadReceived(dir))
        ops.emplace_back(r.functionType, r.operation);
    return ops;
}

// Ends the stand-in started from dir, if it still runs (and still is that program).
inline void Kill(const QString& dir)
{
    QFile pidFile(dir + QStringLiteral("/pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return;
    const qint64 pid = pidFile.readAll().trimmed().toLongLong();
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (pid > 0 && cmdline.open(QIODevice::ReadOnly) && QString::fromLocal8Bit(cmdline.readAll()).startsWith(dir))
        ::kill(static_cast<pid_t>(pid), SIGKILL);
}

inline std::vector<qolt::SocketPortConfigRecord> Records(const std::wstring& appName)
{
    std::vector<qolt::SocketPortConfigRecord> records;
    qolt::SocketPortConfig::GetAppRecords(appName, records);
    return records;
}

// Runs with this process as the host ("AppCorvid" in the port registry). The launcher finds the
// family editor in CORVID_FAMILY_EDITOR_DIR and, since no tasklist lies beside a test
// executable, our tasklist on PATH; the lister sees only processes of this test's runtime
// folder, so other tests' editors never count.
class HostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qputenv("PATH", (corvid::test::BinDir() + QLatin1Char(':') + qEnvironmentVariable("PATH")).toLocal8Bit());
        qputenv("CORVID_TASKLIST_SAME_RUNTIME", "1");
        ASSERT_TRUE(qolt::ProcessServer::GetInstance()->Listen(0, 1));
    }

    void TearDown() override
    {
        for (const QString& dir : m_folders)
            Kill(dir);
        for (auto& p : m_direct) {
            p->kill();
            p->waitForFinished(10000);
        }
        EXPECT_TRUE(corvid::test::WaitFor([] { return !cv::CvFamilyEditorAppUtils::CheckFamilyEditorAppIsStarting(); }))
            << "a family editor outlived its test";
        qolt::JournalUtils::SetInReplay(false);
        qunsetenv("CORVID_FAMILY_EDITOR_DIR");
    }

    // A folder with the stand-in that the launcher starts from.
    QString EditorFolder(const QString& name, const QStringList& behaviour = {})
    {
        const QString dir = MakeFolder(name, behaviour);
        m_folders << dir;
        qputenv("CORVID_FAMILY_EDITOR_DIR", dir.toLocal8Bit());
        return dir;
    }

    // A stand-in started by the test itself; it has recorded its start when this returns.
    QString RunStandIn(const QString& name, const QStringList& behaviour = {},
                       const QString& exeName = QStringLiteral("AppComponentEditor.exe"))
    {
        const QString dir = MakeFolder(name, behaviour, exeName);
        m_folders << dir;
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(dir + QLatin1Char('/') + exeName, QStringList());
        EXPECT_TRUE(p->waitForStarted(20000));
        EXPECT_TRUE(corvid::test::WaitFor([&] { return Started(dir); }));
        m_direct.push_back(std::move(p));
        return dir;
    }

    // Ends the stand-ins the test started itself and waits until they are gone.
    void EndDirect()
    {
        for (auto& p : m_direct) {
            p->kill();
            p->waitForFinished(10000);
        }
        m_direct.clear();
    }

    // Ends the stand-in started from dir and waits until no family editor runs.
    void EndEditor(const QString& dir)
    {
        Kill(dir);
        ASSERT_TRUE(corvid::test::WaitFor([] { return !cv::CvFamilyEditorAppUtils::CheckFamilyEditorAppIsStarting(); }));
    }

    static std::uint16_t OwnPort() { return qolt::ProcessServer::GetInstance()->GetPort(); }

    QStringList m_folders;
    std::vector<std::unique_ptr<QProcess>> m_direct;
};

} // namespace corvid::test
