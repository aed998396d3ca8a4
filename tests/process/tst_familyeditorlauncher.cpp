#include "StandInEditor.h"
#include "TestSupport.h"

#include "CvFamilyEditorAppPaths.h"
#include "CvFamilyEditorAppUtils.h"

#include "qolt/ChannelTrace.h"
#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/FilePathManager.h"
#include "qolt/Guid.h"
#include "qolt/JournalUtils.h"
#include "qolt/LogManager.h"
#include "qolt/ProcessServer.h"
#include "qolt/SocketPortConfig.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

using corvid::test::BinDir;
using corvid::test::DebugWarningCapture;
using corvid::test::MessageBoxCapture;
using corvid::test::TempDir;
using corvid::test::WaitFor;
using cv::CvFamilyEditorAppUtils;

namespace {

// File name every recorded program path must end with; the folder in front of it differs from test
// to test.
const QString kEditorExe = QStringLiteral("AppComponentEditor.exe");

// Adds nothing to HostTest. The subclass gives these tests their own suite name, while
// EditorFolder, RunStandIn, OwnPort and m_direct are inherited.
class FamilyEditorLauncherTest : public corvid::test::HostTest {};

// All four properties must match, so a box with the right text but two buttons, or without the
// mini flag, does not count as the start failure.
bool IsStartFailureBox(const qolt::UiCommonDialog::Record& box)
{
    return box.title == L"警告" && box.text == L"构件编辑器启动失败！" && box.buttons == 1 && box.mini;
}

} // namespace

TEST_F(FamilyEditorLauncherTest, ProbeFindsARunningEditorAndNotAStoppedOne)
{
    // The baseline: with an editor already listed, the true result below would prove nothing.
    EXPECT_FALSE(CvFamilyEditorAppUtils::CheckFamilyEditorAppIsStarting());
    const QString dir = RunStandIn(QStringLiteral("probe"), {QStringLiteral("never-register")});
    EXPECT_TRUE(CvFamilyEditorAppUtils::CheckFamilyEditorAppIsStarting());

    m_direct.back()->kill();
    // waitForFinished also reaps the child. Until then it could stay in the process table as a
    // zombie and still be listed.
    ASSERT_TRUE(m_direct.back()->waitForFinished(20000));
    EXPECT_FALSE(CvFamilyEditorAppUtils::CheckFamilyEditorAppIsStarting());
}

TEST_F(FamilyEditorLauncherTest, ProbeThatOutlivesItsTimeCountsAsNone)
{
    // A lister that names the editor at once but does not finish in time.
    const QString slowDir = TempDir(QStringLiteral("slow tasklist"));
    // The script prints the matching name first and then stays alive for 30 seconds, so only the
    // probe's time limit can turn the answer into false. Because of exec the sleep replaces the
    // shell, and ending that one process leaves no orphan behind.
    ASSERT_TRUE(corvid::test::WriteFile(slowDir + QStringLiteral("/tasklist"),
                                        "#!/bin/sh\necho AppComponentEditor.exe\nexec sleep 30\n",
                                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    // In front of the old PATH, the folder makes the bare name tasklist resolve to the script. The
    // old entries must stay, since the script itself needs to find sleep.
    qputenv("PATH", slowDir.toLocal8Bit() + ':' + path);
    const bool running = CvFamilyEditorAppUtils::CheckFamilyEditorAppIsStarting();
    qputenv("PATH", path);
    EXPECT_FALSE(running);
}

TEST_F(FamilyEditorLauncherTest, StartWaitsForTheFirstOutputOnlyWhenAsked)
{
    struct Row {
        const char* name;
        QStringList behaviour;
        bool waitForReady;
        bool expected;
    };
    // The second and third rows both use a child that writes nothing. Without waiting the start
    // counts as a success, with waiting as a failure, so the third argument is what makes the
    // silence matter.
    const Row rows[] = {
        {"ready child, waiting", {}, true, true},
        {"silent child, not waiting", {QStringLiteral("never-write")}, false, true},
        // It never writes and ends after a while; the wait for its output ends with it.
        {"silent child, waiting", {QStringLiteral("never-write"), QStringLiteral("exit-after-ms 1500")}, true, false},
    };
    for (const Row& r : rows) {
        // A fresh capture for each row, so that a box shown in one row is not counted in the next.
        MessageBoxCapture boxes;
        const QString dir = EditorFolder(QString::fromLatin1(r.name), r.behaviour);
        EXPECT_EQ(CvFamilyEditorAppUtils::StartFamilyEditor({}, r.waitForReady), r.expected) << r.name;
        // A start that does not wait may return before the child has recorded anything, hence the
        // polling instead of a single look.
        EXPECT_TRUE(WaitFor([&] { return corvid::test::Started(dir); })) << r.name;
        // An ASSERT, because front() below must not be called on an empty list.
        ASSERT_EQ(boxes.Boxes().size(), r.expected ? 0u : 1u) << r.name;
        if (!r.expected)
            EXPECT_TRUE(IsStartFailureBox(boxes.Boxes().front())) << r.name;
        // A running editor is not started a second time, so one left over from this row would keep
        // the next row's folder unused.
        EndEditor(dir);
    }
}

// An editor that registers and then never reports ready: during the wait timers still fire and
// this process's server still answers; once the wait gives up, that editor is ended.
TEST_F(FamilyEditorLauncherTest, AWaitThatGivesUpKeepsTheHostAliveAndEndsTheChild)
{
    // The destructor restores the timing even when a failing ASSERT leaves the test early;
    // otherwise the test values would carry over into later tests.
    struct RestoreTiming {
        ~RestoreTiming() { cv::FamilyEditorStartTiming::Reset(); }
    } restore;
    cv::FamilyEditorStartTiming::SetForTest(30000, 1500);
    MessageBoxCapture boxes;
    const QString dir = EditorFolder(QStringLiteral("registers and stays silent"), {QStringLiteral("never-write")});

    bool timerFired = false;
    // The timer belongs to this thread and fires only if the wait runs the event loop. A wait that
    // blocked the thread would leave timerFired false.
    QTimer::singleShot(100, [&] { timerFired = true; });
    // Heartbeats from another thread, answered (or not) by this thread's event loop.
    std::atomic<bool> waiting{true};
    std::atomic<int> answeredDuringWait{0};
    // Read before the thread starts, so the prober calls no fixture helper from another thread.
    const std::uint16_t ownPort = OwnPort();
    std::thread prober([&] {
        while (waiting) {
            const bool answered = qolt::CommunicationProtocolUtils::SendHeartBeat(ownPort) != nullptr;
            // The flag is tested again after the reply, so an answer that comes in once the wait
            // is over is not counted.
            if (answered && waiting)
                ++answeredDuringWait;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const bool started = CvFamilyEditorAppUtils::StartFamilyEditor({}, true);
    // The flag has to be cleared before the join, or the prober would loop forever. The join in
    // turn comes before the first ASSERT: leaving the function with a joinable std::thread ends
    // the whole process.
    waiting = false;
    prober.join();

    EXPECT_FALSE(started);
    EXPECT_TRUE(timerFired);
    EXPECT_GT(answeredDuringWait.load(), 0);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(IsStartFailureBox(boxes.Boxes().front()));
    ASSERT_TRUE(corvid::test::Started(dir));
    QFile pidFile(dir + QStringLiteral("/pid"));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(pidFile.readAll().trimmed().toLongLong());
    // Text that is no number converts to 0, and kill with pid 0 addresses the caller's own process
    // group and would succeed. Signal 0 sends nothing and only asks whether the pid exists; a
    // zombie still exists, so the check below also proves that the child was reaped.
    ASSERT_GT(pid, 0);
    // Ended and reaped by the launcher, before it returned.
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST_F(FamilyEditorLauncherTest, FailedStartShowsTheStartFailureBox)
{
    MessageBoxCapture boxes;
    // With an empty folder there is no program to start, so this failure comes before any wait for
    // output. It must show the same box as a wait that gives up.
    const QString empty = TempDir(QStringLiteral("no editor here"));
    qputenv("CORVID_FAMILY_EDITOR_DIR", empty.toLocal8Bit());
    EXPECT_FALSE(CvFamilyEditorAppUtils::StartFamilyEditor({L" -ReadyRecieverPort1"}, true));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(IsStartFailureBox(boxes.Boxes().front()));
}

TEST_F(FamilyEditorLauncherTest, RunningEditorWithoutPortRecordIsNotStartedAgain)
{
    RunStandIn(QStringLiteral("already running"), {QStringLiteral("never-register")});
    // A new start would use this folder, so a record in it would reveal a second editor. The call
    // itself still returns true, because an editor is running.
    const QString second = EditorFolder(QStringLiteral("second"));
    EXPECT_TRUE(CvFamilyEditorAppUtils::StartFamilyEditor({L"-minimize"}, true));
    // A started stand-in records its invocation before it reports ready.
    EXPECT_FALSE(corvid::test::Started(second));
}

TEST_F(FamilyEditorLauncherTest, CommandLinesOfEveryCaller)
{
    const QString port = QString::number(OwnPort());
    const QString logsRoot = QString::fromStdWString(qolt::FilePathManager::Get()->GetLogsFolderPath());
    const QString logsFolder = QString::fromStdWString(qolt::LogManager::Get()->GetLogsFolder());
    ASSERT_TRUE(logsFolder.startsWith(logsRoot + QLatin1Char('/')));
    // The option holds the log folder relative to the logs root, including the separator, which
    // the ASSERT above makes sure of. With the root /a/logs and the folder /a/logs/corvid-1,
    // mid(7) gives /corvid-1 and the option ends in /LogFolderName:/corvid-1.
    const QString logOption = QStringLiteral(" /LogFolderName:") + logsFolder.mid(logsRoot.size());

    struct Row {
        const char* name;
        std::vector<std::wstring> arguments;
        bool inReplay;
        QStringList expected;
    };
    // The leading blank is part of the argument. The expected lists keep it, so the child must
    // receive it unchanged, while -minimize is passed without a blank and arrives without one.
    const std::wstring portOption = L" -ReadyRecieverPort" + port.toStdWString();
    // The rows come in pairs. Outside replay -ForceSingleton follows the caller's arguments; in
    // replay its place is taken by -IsNotSingleton, -InReplay and the log option, in that order.
    const Row rows[] = {
        {"edit command", {portOption, L" -ReadyRecieverFunctionType3"}, false,
         {QStringLiteral(" -ReadyRecieverPort") + port, QStringLiteral(" -ReadyRecieverFunctionType3"), QStringLiteral(" -ForceSingleton")}},
        {"edit command in replay", {portOption, L" -ReadyRecieverFunctionType3"}, true,
         {QStringLiteral(" -ReadyRecieverPort") + port, QStringLiteral(" -ReadyRecieverFunctionType3"), QStringLiteral(" -IsNotSingleton"),
          QStringLiteral(" -InReplay"), logOption}},
        {"user-data sender", {L"-minimize"}, false, {QStringLiteral("-minimize"), QStringLiteral(" -ForceSingleton")}},
        {"user-data sender in replay", {L"-minimize"}, true,
         {QStringLiteral("-minimize"), QStringLiteral(" -IsNotSingleton"), QStringLiteral(" -InReplay"), logOption}},
        {"new and open commands", {}, false, {QStringLiteral(" -ForceSingleton")}},
        {"new and open commands in replay", {}, true, {QStringLiteral(" -IsNotSingleton"), QStringLiteral(" -InReplay"), logOption}},
    };
    // The replay environment holds this process's record (its GUID and port under AppCorvid)
    // for the replaying editor; outside replay nothing writes it.
    const qolt::Guid own = qolt::ProcessServer::GetInstance()->GetServerGuid();
    // GUID and port must both match, so the record of another AppCorvid process is not taken for
    // this one's.
    auto ownRecord = [&] {
        std::vector<qolt::SocketPortConfigRecord> records;
        qolt::SocketPortConfig::GetAppRecords(L"AppCorvid", records);
        for (const auto& record : records)
            if (qolt::GuidUtils::IsEqual(record.GetGuid(), own) && record.GetPort() == OwnPort())
                return true;
        return false;
    };
    for (const Row& r : rows) {
        const QString dir = EditorFolder(QString::fromLatin1(r.name));
        // With the record removed first, one found after the start was written by that start.
        // RemoveRecord must also return true when there is nothing to remove: the first row writes
        // no record, yet the second row removes it again.
        ASSERT_TRUE(qolt::SocketPortConfig::RemoveRecord(own));
        qolt::JournalUtils::SetInReplay(r.inReplay);
        ASSERT_TRUE(CvFamilyEditorAppUtils::StartFamilyEditor(r.arguments, true)) << r.name;
        corvid::test::Invocation invocation;
        ASSERT_TRUE(corvid::test::ReadInvocation(dir, invocation)) << r.name;
        EXPECT_EQ(invocation.program, dir + QLatin1Char('/') + kEditorExe) << r.name;
        EXPECT_EQ(invocation.args, r.expected) << r.name;
        EXPECT_EQ(ownRecord(), r.inReplay) << r.name;
        qolt::JournalUtils::SetInReplay(false);
        EndEditor(dir);
    }
    // Leaves this process registered whatever the last row did; CloseFamilyEditor is tested
    // against a count of AppCorvid records that includes this one.
    ASSERT_TRUE(qolt::SocketPortConfig::AddRecord(qolt::SocketPortConfigRecord(own, OwnPort(), L"AppCorvid")));
}

TEST_F(FamilyEditorLauncherTest, MissingHostServicesStartNothing)
{
    struct Row {
        const char* name;
        bool inReplay;
        void (*switchOff)(bool);
        std::wstring warning;
    };
    // The process server is needed for an ordinary start too. The other two services are switched
    // off in replay, where the log folder option is added to the command line.
    const Row rows[] = {
        {"no process server", false, &qolt::ProcessServer::SetAvailableForTest, L"pProcessServer为空"},
        {"no file path manager in replay", true, &qolt::FilePathManager::SetAvailableForTest, L"pFilePathManager为空"},
        {"no log manager in replay", true, &qolt::LogManager::SetAvailableForTest, L"pLogManager为空"},
    };
    for (const Row& r : rows) {
        const QString dir = EditorFolder(QString::fromLatin1(r.name));
        DebugWarningCapture warnings;
        MessageBoxCapture boxes;
        qolt::JournalUtils::SetInReplay(r.inReplay);
        r.switchOff(false);
        const bool started = CvFamilyEditorAppUtils::StartFamilyEditor({L"-minimize"}, true);
        // The service and the replay flag are restored before the checks, so no later row or test
        // runs without them.
        r.switchOff(true);
        qolt::JournalUtils::SetInReplay(false);
        EXPECT_FALSE(started) << r.name;
        EXPECT_TRUE(warnings.Contains(r.warning)) << r.name;
        // A missing service is reported by a debug warning alone, unlike a failed start, which
        // shows the box.
        EXPECT_TRUE(boxes.Boxes().empty()) << r.name;
        EXPECT_FALSE(corvid::test::Started(dir)) << r.name;
    }
}

TEST_F(FamilyEditorLauncherTest, PathWithBlanksStarts)
{
    // Both folder levels contain blanks. If the path were cut at its first blank, the program
    // would not be found, so the recorded program shows that it arrived whole.
    const QString dir = EditorFolder(QStringLiteral("with blanks/Family Editor Folder"));
    ASSERT_TRUE(CvFamilyEditorAppUtils::StartFamilyEditor({L"-minimize"}, true));
    corvid::test::Invocation invocation;
    ASSERT_TRUE(corvid::test::ReadInvocation(dir, invocation));
    EXPECT_EQ(invocation.program, dir + QLatin1Char('/') + kEditorExe);
}

TEST_F(FamilyEditorLauncherTest, BackgroundCommandLineJoinsEachOptionAndItsNumber)
{
    const QString dir = EditorFolder(QStringLiteral("background with blanks"));
    EXPECT_TRUE(CvFamilyEditorAppUtils::StartFamilyEditorInBackGround());
    ASSERT_TRUE(WaitFor([&] { return corvid::test::Started(dir); }));
    corvid::test::Invocation invocation;
    ASSERT_TRUE(corvid::test::ReadInvocation(dir, invocation));
    EXPECT_EQ(invocation.program, dir + QLatin1Char('/') + kEditorExe);
    // Option and number form one argument: port 5001 gives -ReadyRecieverPort5001. Unlike the
    // options that StartFamilyEditor adds, these arrive without a leading blank.
    EXPECT_EQ(invocation.args, (QStringList{QStringLiteral("-ReadyRecieverPort%1").arg(OwnPort()),
                                            QStringLiteral("-ReadyRecieverFunctionType4"), QStringLiteral("-Hide"),
                                            QStringLiteral("-ForceSingleton")}));
}

TEST_F(FamilyEditorLauncherTest, CloseFamilyEditorOnlyWhenThisIsTheOnlyHost)
{
    struct Row {
        const char* name;
        bool secondHost;
    };
    for (const Row& r : {Row{"one host", false}, Row{"two hosts", true}}) {
        const QString editor = RunStandIn(QString::fromLatin1(r.name) + QStringLiteral(" editor"), {});
        // The editor must have registered before the launcher is called, because without a record
        // no message is sent at all.
        ASSERT_TRUE(WaitFor([] { return !corvid::test::Records(L"AppComponentEditor").empty(); })) << r.name;
        QString host;
        if (r.secondHost) {
            host = RunStandIn(QString::fromLatin1(r.name) + QStringLiteral(" host"), {QStringLiteral("app-name AppCorvid")},
                              QStringLiteral("corvid"));
            ASSERT_TRUE(WaitFor([] { return corvid::test::Records(L"AppCorvid").size() == 2; })) << r.name;
        }

        CvFamilyEditorAppUtils::CloseFamilyEditor();
        if (!r.secondHost) {
            ASSERT_TRUE(WaitFor([&] { return !corvid::test::ReadReceived(editor).empty(); })) << r.name;
            const corvid::test::Received close = corvid::test::ReadReceived(editor).front();
            EXPECT_EQ(close.functionType, 4);
            EXPECT_EQ(close.operation, 17);
            EXPECT_EQ(close.contentClass, QString()) << "CloseApp carries no content";
            EXPECT_TRUE(WaitFor([] { return corvid::test::Records(L"AppComponentEditor").empty(); })) << "the editor did not close";
        } else {
            // The background-run message goes to the same editor after anything sent before it.
            EXPECT_TRUE(CvFamilyEditorAppUtils::LoadFamilyAppBackGroundRunStrategy());
            ASSERT_TRUE(WaitFor([&] { return !corvid::test::ReadReceived(editor).empty(); })) << r.name;
            // Comparing the whole list also proves that CloseFamilyEditor sent nothing before: its
            // message would stand in front as {4, 17}.
            EXPECT_EQ(corvid::test::ReceivedOperations(editor), (std::vector<std::pair<int, int>>{{4, 19}}));
            EXPECT_EQ(corvid::test::ReadReceived(editor).front().contentClass, QString());
        }
        EndDirect();
        // The next row or test must find this process as the only host again.
        ASSERT_TRUE(WaitFor([] { return corvid::test::Records(L"AppCorvid").size() == 1; }));
    }
}

TEST_F(FamilyEditorLauncherTest, NoRecordsMeanNoMessages)
{
    DebugWarningCapture warnings;
    int sent = 0;
    const int observer = qolt::ChannelTrace::AddObserver([&](const qolt::ChannelTraceEvent& e) {
        if (e.direction == qolt::ChannelTraceEvent::Direction::Sent)
            ++sent;
    });
    CvFamilyEditorAppUtils::CloseFamilyEditor();
    // Having no editor to tell counts as success, not as a failure, and gives no warning either.
    EXPECT_TRUE(CvFamilyEditorAppUtils::LoadFamilyAppBackGroundRunStrategy());
    // The observer refers to the local counter, so it has to be removed before this function
    // returns.
    qolt::ChannelTrace::RemoveObserver(observer);
    EXPECT_EQ(sent, 0) << "a message was sent with no editor registered";
    EXPECT_TRUE(warnings.Messages().empty());
}

TEST_F(FamilyEditorLauncherTest, FoldersKeepTheirTrailingSeparator)
{
    const std::wstring exeDir = cv::CvFamilyEditorAppPaths::GetExecutableDirectory();
    // The expected folder is taken from the kernel's own link to the running program,
    // independently of the function under test.
    EXPECT_EQ(exeDir, (QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QLatin1Char('/')).toStdWString());
    EXPECT_EQ(cv::CvFamilyEditorAppPaths::GetFamilyEditorDirectory(), exeDir);
    qputenv("CORVID_FAMILY_EDITOR_DIR", "/opt/editor dir");
    // The variable was set without a trailing separator, and the result has one, so a file name
    // can be appended directly.
    EXPECT_EQ(cv::CvFamilyEditorAppPaths::GetFamilyEditorDirectory(), L"/opt/editor dir/");
    // No lister beside a test executable: the one on PATH.
    EXPECT_EQ(cv::CvFamilyEditorAppPaths::GetTasklistProgram(), QStringLiteral("tasklist"));
}
