// AppComponentEditor.exe as a process: readiness, the port registry, singleton hand-over, the
// application control messages, user data, the closed-pipe trap and the scripted faults.

#include "EditorProcess.h"
#include "LoopbackPort.h"

#include "qolt/EditFamilySharedContent.h"
#include "qolt/FilePath.h"
#include "qolt/RpcServerInfo.h"
#include "qolt/UserDataSharedContent.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <csignal>

using namespace corvid::test;

namespace {

// The value is glued to the option with no separator, so Arg(" -ReadyRecieverPort", 5000) gives
// the single argument " -ReadyRecieverPort5000". A leading blank in the option text is kept, and
// the cases below pass options both with and without it.
QString Arg(const char* option, int value)
{
    return QString::fromLatin1(option) + QString::number(value);
}

// Signal 0 delivers nothing and only asks whether the process can be signalled. The pid > 0 guard
// matters because kill() takes 0 and negative numbers as process groups, so a missing pid could
// otherwise look alive. The second test needs Linux's /proc.
bool Alive(qint64 pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0 &&
           QFile::exists(QStringLiteral("/proc/%1/cmdline").arg(pid));
}

// Sends one heartbeat and drops the reply; only whether one came back counts. A case that needs
// the content of the reply calls SendHeartBeat itself.
bool AnswersHeartbeat(std::uint16_t port)
{
    return qolt::CommunicationProtocolUtils::SendHeartBeat(port) != nullptr;
}

// A StartEdit content as the project's commands build it.
qolt::EditFamilySharedContent EditContent(const Project& project, const QString& file, const QString& mainDocumentPath)
{
    qolt::EditFamilySharedContent c;
    c.SetMainServiceGuid(project.GuidText());
    c.SetMainDocumentPath(mainDocumentPath.toStdWString());
    c.SetEditFamilyFilePath(file.toStdWString());
    // The name is derived from the path, so the two always agree: "/nowhere/x.cvfam" gives the
    // family name "x".
    c.SetFamilyName(qolt::FilePath(file.toStdWString()).GetFileNameWithoutExtension());
    return c;
}

// Shared base of the process cases: StartReporting brings an editor up to its first output line
// and CloseApp takes it down again. Both record failures with EXPECT, so a case goes on after them
// and must itself stop on a port of 0.
class EditorStartTest : public EditorProcessTest {
protected:
    // Starts an editor that reports to this process under the function type and waits until it
    // is ready; its port, or 0.
    std::uint16_t StartReporting(EditorProcess& editor, int functionType, QStringList extra = {})
    {
        // Both numbers travel as options: the port says where the editor reports, and the function
        // type is what the cases later pass to project().WaitFor to find that report.
        QStringList args = {Arg(" -ReadyRecieverPort", project().Port()), Arg(" -ReadyRecieverFunctionType", functionType)};
        args << extra;
        // EXPECT rather than ASSERT, because googletest's fatal assertions return without a value
        // and so do not compile in a function that returns one.
        EXPECT_TRUE(editor.Start(args));
        EXPECT_TRUE(editor.WaitForLine()) << editor.Output().toStdString();
        return editor.ReadyPort();
    }

    // Asks for the end with message 4/17, which carries no content, and then waits for exit code
    // 0. Once it returns the process is over, so callers may check the records, the output and the
    // event file without racing the editor.
    void CloseApp(EditorProcess& editor, std::uint16_t port)
    {
        EXPECT_TRUE(qolt::CommunicationProtocolUtils::SendIpcMessage(port, 4, 17, nullptr));
        EXPECT_EQ(editor.WaitForExit(), 0);
    }
};

// One form of the command line for EditorReadyTest. The strings in arguments are templates, and
// functionType must repeat the number written in the -ReadyRecieverFunctionType argument, or the
// test waits for a report under the wrong type.
struct ReadyCase {
    const char* name;
    QStringList arguments; // %1: this process's port
    bool scriptAsOption;
    int functionType;
};

// EditorStartTest does not carry a parameter, so WithParamInterface is mixed in here to make
// TEST_P and GetParam usable while keeping its helpers.
class EditorReadyTest : public EditorStartTest, public ::testing::WithParamInterface<ReadyCase> {};

TEST_P(EditorReadyTest, ReportsReadyAndRegisters)
{
    const ReadyCase& c = GetParam();
    EditorProcess& editor = NewEditor(QString::fromLatin1(c.name));
    editor.SetScript(QStringLiteral("# nothing scripted\n"));
    QStringList args;
    // Each argument is copied first, since replace() works in place and the table is const.
    // replace() also leaves arguments without the marker alone, where QString::arg() would print a
    // warning for them.
    for (const QString& a : c.arguments)
        args << QString(a).replace(QStringLiteral("%1"), QString::number(project().Port()));
    if (c.scriptAsOption)
        args << QStringLiteral("--script") << editor.Dir() + QStringLiteral("/script.txt");
    ASSERT_TRUE(editor.Start(args));
    // The line has to be there before ReadyPort() is asked, as the port is announced in it.
    ASSERT_TRUE(editor.WaitForLine()) << editor.Output().toStdString();
    const std::uint16_t port = editor.ReadyPort();
    ASSERT_NE(port, 0) << editor.Output().toStdString();

    // Registered under its application name before it says so.
    const auto records = EditorRecords();
    // Fatal, because the next lines index the first record. Reading the records straight after the
    // line, with no waiting, is what shows the order: an editor that wrote first and registered
    // later could be caught here.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].GetPort(), port);
    EXPECT_EQ(records[0].GetProcessId(), editor.Pid());

    // The third witness of the same port: the output line, the record and now the content of the
    // Ready message have to agree.
    const Received* ready = project().WaitFor(c.functionType, kReady);
    ASSERT_TRUE(ready);
    ASSERT_TRUE(ready->As<qolt::RpcServerInfo>());
    EXPECT_EQ(ready->As<qolt::RpcServerInfo>()->GetPort(), port);
    EXPECT_EQ(project().All().size(), 1u) << "Ready only";
    EXPECT_TRUE(AnswersHeartbeat(port));

    // The checks below depend on the exit that CloseApp waits for. Before it, a second output line
    // or the quit event could still be on its way.
    CloseApp(editor, port);
    EXPECT_TRUE(EditorRecords().empty()) << "the record goes with CloseApp";
    EXPECT_EQ(editor.Output().count(QLatin1Char('\n')), 1) << "one line on standard output, no more";
    EXPECT_EQ(editor.Events(QStringLiteral("quit")).size(), 1u);
}

// The same options come with a leading blank, without one, and with -Hide for a background start.
// Each row uses another function type (3, 2, 4), so an editor that ignored the option and used a
// fixed type would fail at least two rows. The lambda turns name into the test's suffix, so names
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    OptionForms, EditorReadyTest,
    ::testing::Values(
        ReadyCase{"ProcessArguments", {" -ReadyRecieverPort%1", " -ReadyRecieverFunctionType3", " -ForceSingleton"}, false, 3},
        ReadyCase{"SplitCommandLine", {"-ReadyRecieverPort%1", "-ReadyRecieverFunctionType2", "-IsNotSingleton", "-InReplay",
                                       "/LogFolderName:/editor-ready"}, true, 2},
        ReadyCase{"BackgroundLaunch", {"-ReadyRecieverPort%1", "-ReadyRecieverFunctionType4", "-Hide", "-ForceSingleton"}, false, 4}),
    [](const ::testing::TestParamInfo<ReadyCase>& info) { return std::string(info.param.name); });

// An editor started for an in-place edit whose project is gone before it could report (the
// project quit right after starting it): no edit will ever come, so it ends instead of living on
// with its record. An editor started for the family-editing conversation stays, for the user.
TEST_F(EditorStartTest, AnInPlaceEditorWhoseProjectIsGoneEnds)
{
    // A port that refuses every connection for the whole case, and that no project's record names.
    const RefusingPort gone;
    ASSERT_NE(gone.Port(), 0);
    const int port = gone.Port();
    // The two types differ in outcome: 2 has to end by itself with code 0, 3 has to keep running
    // until it is told to close.
    for (const int functionType : {2, 3}) {
        SCOPED_TRACE(functionType);
        EditorProcess& editor = NewEditor(QStringLiteral("project-gone-%1").arg(functionType));
        editor.SetScript(QString());
        ASSERT_TRUE(editor.Start({Arg(" -ReadyRecieverPort", port), Arg(" -ReadyRecieverFunctionType", functionType)}));
        // The event file is watched here because the Ready message cannot arrive: the port refuses
        // the connection.
        ASSERT_TRUE(editor.WaitForEvent(QStringLiteral("ready")));
        if (functionType == 2) {
            // The exit is awaited first, so that the project-gone event and the removal of the
            // record are both settled when they are checked.
            EXPECT_EQ(editor.WaitForExit(), 0);
            EXPECT_EQ(editor.Events(QStringLiteral("project-gone")).size(), 1u);
            EXPECT_TRUE(EditorRecords().empty());
        } else {
            EXPECT_TRUE(editor.Running());
            EXPECT_TRUE(editor.Events(QStringLiteral("project-gone")).empty());
            ASSERT_TRUE(editor.WaitForLine());
            CloseApp(editor, editor.ReadyPort());
        }
    }
}

// Checks the first window state of an editor for each start option. Each editor is a local of the
// loop body and is closed before the next one starts, so no earlier editor is there to take over
// the next start.
TEST_F(EditorStartTest, WindowComesUpAsAsked)
{
    const struct {
        const char* name;
        QStringList extra;
        const char* state;
    } cases[] = {
        {"plain", {}, "normal"},
        {"hidden", {QStringLiteral(" -Hide")}, "hidden"},
        {"minimised", {QStringLiteral("-minimize")}, "minimized"},
    };
    for (const auto& c : cases) {
        EditorProcess editor(QStringLiteral("window-") + QString::fromLatin1(c.name));
        editor.SetScript(QString());
        const std::uint16_t port = StartReporting(editor, 3, c.extra);
        ASSERT_NE(port, 0) << c.name;
        const auto states = editor.Events(QStringLiteral("window"));
        ASSERT_FALSE(states.empty()) << c.name;
        // Only the first window event is compared, since the question is how the window comes up;
        // states it may reach later do not matter here.
        EXPECT_EQ(states.front().value(QStringLiteral("state")).toString().toStdString(), std::string(c.state)) << c.name;
        CloseApp(editor, port);
    }
}

// What the second start adds to its command line, and whether it should then give way to the
// first. The first editor is started with -ForceSingleton in every case.
struct SingletonCase {
    const char* name;
    QStringList secondArguments;
    bool handsOver;
};

class EditorSingletonTest : public EditorStartTest, public ::testing::WithParamInterface<SingletonCase> {};

TEST_P(EditorSingletonTest, SecondStart)
{
    const SingletonCase& c = GetParam();
    EditorProcess& first = NewEditor(QStringLiteral("first"));
    first.SetScript(QString());
    const std::uint16_t firstPort = StartReporting(first, 3, {QStringLiteral(" -ForceSingleton")});
    ASSERT_NE(firstPort, 0);
    // The first editor's own report is taken in before the second starts, so the start-up of the
    // first is complete when the two meet.
    ASSERT_TRUE(project().WaitFor(3, kReady));

    // The second reports to the same port under another conversation, so that the two Ready
    // messages can be told apart.
    EditorProcess& second = NewEditor(QStringLiteral("second"));
    second.SetScript(QString());
    QStringList args = {Arg("-ReadyRecieverPort", project().Port()), QStringLiteral("-ReadyRecieverFunctionType4")};
    args << c.secondArguments;
    ASSERT_TRUE(second.Start(args));
    // Either outcome writes a line: the ready line of an editor that stays, or the hand-over line
    // of one that leaves.
    ASSERT_TRUE(second.WaitForLine()) << second.Output().toStdString();

    // A Ready message under type 4 is due in both outcomes. The port inside tells who sent it: the
    // first editor's after a hand-over, the second's own otherwise.
    const Received* ready = project().WaitFor(4, kReady);
    ASSERT_TRUE(ready);
    ASSERT_TRUE(ready->As<qolt::RpcServerInfo>());
    if (c.handsOver) {
        EXPECT_EQ(second.WaitForExit(), 0);
        // The whole output is compared, including the line end, so a ready line before the
        // hand-over line would fail. With the first editor on port 40001 it must read
        // "AppComponentEditor handed over port=40001".
        EXPECT_EQ(second.Output().toStdString(), "AppComponentEditor handed over port=" + std::to_string(firstPort) + "\n");
        EXPECT_EQ(ready->As<qolt::RpcServerInfo>()->GetPort(), firstPort) << "the running editor reports to the new receiver";
        EXPECT_TRUE(first.WaitForEvent(QStringLiteral("handover-received"), [](const QJsonObject& e) {
            return e.value(QStringLiteral("readyFunctionType")).toInt() == 4;
        }));
        // One record, still with the first port: the second start neither added its own nor
        // replaced the one that was there.
        const auto records = EditorRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].GetPort(), firstPort);
    } else {
        const std::uint16_t secondPort = second.ReadyPort();
        ASSERT_NE(secondPort, 0);
        EXPECT_NE(secondPort, firstPort);
        EXPECT_EQ(ready->As<qolt::RpcServerInfo>()->GetPort(), secondPort);
        EXPECT_TRUE(second.Running());
        EXPECT_EQ(EditorRecords().size(), 2u);
        EXPECT_TRUE(first.Events(QStringLiteral("handover-received")).empty());
        CloseApp(second, secondPort);
    }
    // Exactly one, which rules out that both the running editor and the new one reported for the
    // same start.
    EXPECT_EQ(project().Count(4, kReady), 1);
    CloseApp(first, firstPort);
}

// Without any option the second start hands over just as with -ForceSingleton. Where both options
// are given, in the order shown, -IsNotSingleton decides and two editors run.
INSTANTIATE_TEST_SUITE_P(
    Modes, EditorSingletonTest,
    ::testing::Values(SingletonCase{"ForceSingleton", {QStringLiteral("-ForceSingleton"), QStringLiteral("-minimize")}, true},
                      SingletonCase{"SingletonByDefault", {}, true},
                      SingletonCase{"IsNotSingleton", {QStringLiteral("-IsNotSingleton")}, false},
                      SingletonCase{"NotSingletonWins", {QStringLiteral("-ForceSingleton"), QStringLiteral("-IsNotSingleton")}, false}),
    [](const ::testing::TestParamInfo<SingletonCase>& info) { return std::string(info.param.name); });

// Two editors started at the same moment: one registers, the other hands over to it, round after
// round (without one lock around the check and the registration both would stay, often).
TEST_F(EditorStartTest, TwoStartedAtOnceLeaveOneEditor)
{
    // Which editor wins is left to chance, so one round could pass by luck. The round number in
    // the names keeps the editors of different rounds apart.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        EditorProcess& a = NewEditor(QStringLiteral("at-once-a-%1").arg(round));
        EditorProcess& b = NewEditor(QStringLiteral("at-once-b-%1").arg(round));
        a.SetScript(QString());
        b.SetScript(QString());
        ASSERT_TRUE(a.Start({QStringLiteral(" -ForceSingleton")}));
        ASSERT_TRUE(b.Start({QStringLiteral(" -ForceSingleton")}));
        // Both lines must be in before the roles are assigned, because a port of 0 means "handed
        // over" only for an editor that has already spoken.
        ASSERT_TRUE(a.WaitForLine()) << a.Output().toStdString();
        ASSERT_TRUE(b.WaitForLine()) << b.Output().toStdString();
        // The editor with a port is the one that stays. If both have one, a is taken as staying
        // and the check on goes fails; if neither has one, b is taken and the assertion on stays
        // stops the test.
        EditorProcess& stays = a.ReadyPort() != 0 ? a : b;
        EditorProcess& goes = a.ReadyPort() != 0 ? b : a;
        ASSERT_NE(stays.ReadyPort(), 0);
        EXPECT_EQ(goes.ReadyPort(), 0) << "both registered";
        EXPECT_EQ(goes.WaitForExit(), 0);
        EXPECT_TRUE(goes.Output().startsWith(QStringLiteral("AppComponentEditor handed over port=%1").arg(stays.ReadyPort())))
            << goes.Output().toStdString();
        const auto records = EditorRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].GetPort(), stays.ReadyPort());
        // Closing the winner also empties the registry. Left running, it would take over both
        // starts of the next round.
        CloseApp(stays, stays.ReadyPort());
    }
}

// Closing the window ends the editor, unless the project asked it to run on in the background;
// CloseApp always ends it.
TEST_F(EditorStartTest, ClosingAndBackgroundRunning)
{
    // Two ways of ending, each with and without background running. Only the closed window of a
    // background editor leaves the process alive.
    const struct {
        const char* name;
        bool background;
        bool closeWindow;
        bool runsOn;
    } cases[] = {
        {"CloseApp", false, false, false},
        {"WindowClosed", false, true, false},
        {"WindowClosedInBackground", true, true, true},
        {"CloseAppInBackground", true, false, false},
    };
    for (const auto& c : cases) {
        project().Clear();
        EditorProcess editor(QStringLiteral("close-") + QString::fromLatin1(c.name));
        // UserData is only the trigger here.
        editor.SetScript(QStringLiteral("on UserData: close-window\n"));
        const std::uint16_t port = StartReporting(editor, 3);
        ASSERT_NE(port, 0) << c.name;
        if (c.background) {
            ASSERT_TRUE(qolt::CommunicationProtocolUtils::SendIpcMessage(port, 4, 19, nullptr));
            // The background request has to be seen as received before the window is closed,
            // otherwise the close might be handled first and end the editor.
            ASSERT_TRUE(editor.WaitForEvent(QStringLiteral("recv"), [](const QJsonObject& e) {
                return e.value(QStringLiteral("operation")).toInt() == 19;
            })) << c.name;
        }
        if (c.closeWindow) {
            qolt::UserDataSharedContent user;
            ASSERT_TRUE(qolt::CommunicationProtocolUtils::SendIpcMessage(port, 3, 13, &user));
        } else {
            ASSERT_TRUE(qolt::CommunicationProtocolUtils::SendIpcMessage(port, 4, 17, nullptr));
        }
        if (c.runsOn) {
            // The hidden state is the sign that the close was carried out. Checking Running()
            // without waiting for it would also pass for an editor that had not yet reacted.
            ASSERT_TRUE(editor.WaitForEvent(QStringLiteral("window"), [](const QJsonObject& e) {
                return e.value(QStringLiteral("state")).toString() == QLatin1String("hidden");
            })) << c.name;
            EXPECT_TRUE(editor.Running()) << c.name;
            EXPECT_TRUE(AnswersHeartbeat(port)) << c.name;
            EXPECT_EQ(EditorRecords().size(), 1u) << c.name;
            CloseApp(editor, port);
        } else {
            EXPECT_EQ(editor.WaitForExit(), 0) << c.name;
        }
        // Holds for all four rows: the editor that ran on has been ended by CloseApp just above.
        EXPECT_TRUE(EditorRecords().empty()) << c.name;
    }
}

TEST_F(EditorStartTest, UserDataIsKeptAndTheTokenNeverWritten)
{
    EditorProcess& editor = NewEditor(QStringLiteral("userdata"));
    editor.SetScript(QString());
    const std::uint16_t port = StartReporting(editor, 3, {QStringLiteral(" /LogFolderName:/editor-userdata")});
    ASSERT_NE(port, 0);

    const QString token = QStringLiteral("tok-SECRET-4711");
    qolt::UserDataSharedContent user;
    user.SetGlobalId(L"g-1");
    user.SetUserId(L"zhang.san");
    user.SetDeviceId(L"d-7");
    user.SetCloudTextureLibToken(token.toStdWString());
    user.SetCloudTextureLibId(L"lib-3");
    user.SetCloudTextureLibProductCode(L"P-9");
    ASSERT_TRUE(qolt::CommunicationProtocolUtils::SendIpcMessage(port, 3, 13, &user));
    ASSERT_TRUE(editor.WaitForEvent(QStringLiteral("user-data")));
    const QJsonObject e = editor.Events(QStringLiteral("user-data")).front();
    EXPECT_EQ(e.value(QStringLiteral("userId")).toString().toStdString(), "zhang.san");
    EXPECT_EQ(e.value(QStringLiteral("globalId")).toString().toStdString(), "g-1");
    EXPECT_EQ(e.value(QStringLiteral("deviceId")).toString().toStdString(), "d-7");
    EXPECT_EQ(e.value(QStringLiteral("cloudTextureLibId")).toString().toStdString(), "lib-3");
    EXPECT_EQ(e.value(QStringLiteral("cloudTextureLibProductCode")).toString().toStdString(), "P-9");
    // The event only says that a token arrived. Its value must not appear, as the search at the
    // end includes the event file.
    EXPECT_TRUE(e.value(QStringLiteral("hasToken")).toBool());
    // The editor is ended before its files are read, so lines written while closing are searched
    // too.
    CloseApp(editor, port);

    const QString log = corvid::test::RuntimeDir() + QStringLiteral("/logs/editor-userdata/AppComponentEditor.log");
    ASSERT_TRUE(QFile::exists(log)) << "the log goes into the folder the project named";
    QFile logFile(log);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    // Shows that the sign-in did reach the log. Without this, the search below would pass just as
    // well on an empty log.
    EXPECT_TRUE(logFile.readAll().contains("signed-in user zhang.san"));
    // Nowhere: not in any log, not in the event file.
    QStringList files = {editor.EventFile()};
    // Goes through all subfolders, so a log written outside the folder named by the project is
    // searched as well.
    QDirIterator it(corvid::test::RuntimeDir() + QStringLiteral("/logs"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    for (const QString& f : files) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << f.toStdString();
        EXPECT_FALSE(file.readAll().contains(token.toUtf8())) << f.toStdString();
    }
}

// The launcher gives up its process object after the start; the pipes behind the editor's
// output close. Writing there again (warnings go to standard error too) must not end it.
TEST_F(EditorStartTest, LivesOnAfterTheLauncherLetGo)
{
    EditorProcess& editor = NewEditor(QStringLiteral("sigpipe"));
    editor.SetScript(QString());
    const std::uint16_t port = StartReporting(editor, 3);
    ASSERT_NE(port, 0);
    // Taken before Detach(), because the later checks ask the system about the process and not the
    // object.
    const qint64 pid = editor.Pid();
    editor.Detach();

    const QString dir = corvid::test::TempDir(QStringLiteral("sigpipe-files"));
    // A file that is not there: the editor warns, on standard error among other places.
    qolt::EditFamilySharedContent missing = EditContent(project(), dir + QStringLiteral("/没有.cvfam"), QStringLiteral("/tmp/p"));
    ASSERT_TRUE(qolt::CommunicationProtocolUtils::SendIpcMessage(port, 3, 3, &missing));
    ASSERT_TRUE(editor.WaitForEvent(QStringLiteral("open-failed")));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(qolt::CommunicationProtocolUtils::SendIpcMessage(port, 3, 3, &missing));
    // One failure above plus the three just sent make four events. The count shows that the editor
    // handled every message after the first warning, not merely that it was still there.
    ASSERT_TRUE(corvid::test::WaitFor([&] { return editor.Events(QStringLiteral("open-failed")).size() == 4; }));

    EXPECT_TRUE(Alive(pid));
    EXPECT_TRUE(AnswersHeartbeat(port));
    qolt::OwnerPtr<qolt::RpcServerInfo> beat = qolt::CommunicationProtocolUtils::SendHeartBeat(port);
    ASSERT_TRUE(beat);
    EXPECT_EQ(beat->GetPort(), port);

    // And it still does its work.
    const QString family = dir + QStringLiteral("/族A.cvfam");
    // The editor is given a copy in the temporary folder, so the sample in the source tree cannot
    // be changed by the test.
    ASSERT_TRUE(QFile::copy(corvid::test::SourceDir() + QStringLiteral("/samples/families/柱帽1.cvfam"), family));
    qolt::EditFamilySharedContent edit = EditContent(project(), family, QStringLiteral("/tmp/p"));
    ASSERT_TRUE(qolt::CommunicationProtocolUtils::SendIpcMessage(port, 3, 3, &edit));
    EXPECT_TRUE(editor.WaitForEvent(QStringLiteral("opened")));
    EXPECT_TRUE(Alive(pid));

    // CloseApp is not used, as it waits for an exit code through the object that was detached. The
    // vanished record stands for the end instead.
    ASSERT_TRUE(qolt::CommunicationProtocolUtils::SendIpcMessage(port, 4, 17, nullptr));
    EXPECT_TRUE(corvid::test::WaitFor([] { return EditorRecords().empty(); }));
}

// One scripted fault and the state it must leave behind. The expectations cover the process, its
// output, the registry and the messages received, since a fault can hit one of them and spare the
// others.
struct FaultCase {
    const char* name;
    const char* script;
    // What the test does once the editor runs (may be nothing).
    bool sendStartEdit;
    // False demands that nothing at all was written, not that the output is left unchecked.
    bool expectLine;
    const char* line; // the expected first line, if any ("" with expectLine: any ready line)
    int exitCode;     // expected exit code, -1 crash, -2 still running
    bool registered;
    // Number of Ready messages under function type 3, the type that every case starts with.
    int readyMessages;
};

class EditorFaultTest : public EditorStartTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(EditorFaultTest, Behaves)
{
    const FaultCase& c = GetParam();
    EditorProcess& editor = NewEditor(QString::fromLatin1(c.name));
    editor.SetScript(QString::fromUtf8(c.script));
    ASSERT_TRUE(editor.Start({Arg(" -ReadyRecieverPort", project().Port()), QStringLiteral(" -ReadyRecieverFunctionType3")}));

    // The message needs the editor's port, so the ready line comes first. These faults therefore
    // strike after a complete start, which is why their rows expect one Ready message.
    if (c.sendStartEdit) {
        ASSERT_TRUE(editor.WaitForLine());
        qolt::EditFamilySharedContent edit = EditContent(project(), QStringLiteral("/nowhere/x.cvfam"), QStringLiteral("/tmp/p"));
        ASSERT_TRUE(qolt::CommunicationProtocolUtils::SendIpcMessage(editor.ReadyPort(), 3, 3, &edit));
    }
    // The ready event is recorded even where the fault suppresses the registration, so it marks
    // the moment from which a missing record or message means something.
    if (c.exitCode == -2) {
        // It runs on: wait for the moment it would have reported.
        ASSERT_TRUE(editor.WaitForEvent(QStringLiteral("ready")));
        EXPECT_TRUE(editor.Running());
    } else {
        EXPECT_EQ(editor.WaitForExit(), c.exitCode);
    }
    if (c.expectLine) {
        ASSERT_TRUE(editor.WaitForLine());
        // An empty line in the table asks only for a port other than 0, as the number is not known
        // beforehand. Otherwise the text must match exactly with its line end, as with
        // "AppComponentEditor ready port=0".
        if (*c.line)
            EXPECT_EQ(editor.Output().toStdString(), std::string(c.line) + "\n");
        else
            EXPECT_NE(editor.ReadyPort(), 0);
    } else {
        EXPECT_TRUE(editor.Output().isEmpty()) << editor.Output().toStdString();
    }
    // Also checked after a crash: an editor killed during StartEdit had registered before, yet no
    // record may be reported for it afterwards.
    EXPECT_EQ(EditorRecords().size(), c.registered ? 1u : 0u);
    EXPECT_EQ(project().Count(3, kReady), c.readyMessages);
    const auto faults = editor.Events(QStringLiteral("fault"));
    EXPECT_FALSE(faults.empty()) << "the fault is on record";
}

// The exit-at faults end with code 3 and the crashes count as -1. Faults up to ready leave no line
// and no message, while those at StartEdit leave both. With write-ready the line appears although
// nothing was registered, and its port is 0.
INSTANTIATE_TEST_SUITE_P(
    Scripted, EditorFaultTest,
    ::testing::Values(FaultCase{"ExitAtStart", "fault exit-at start\n", false, false, "", 3, false, 0},
                      FaultCase{"CrashAtReady", "fault crash-at ready\n", false, false, "", -1, false, 0},
                      FaultCase{"ExitAtStartEdit", "fault exit-at StartEdit\n", true, true, "", 3, false, 1},
                      FaultCase{"CrashAtStartEdit", "fault crash-at StartEdit\n", true, true, "", -1, false, 1},
                      FaultCase{"NeverRegister", "fault never-register\n", false, false, "", -2, false, 0},
                      FaultCase{"NeverRegisterButWrites", "fault never-register write-ready\n", false, true,
                                "AppComponentEditor ready port=0", -2, false, 0}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// Separates the heartbeat from the rest of the service: the heartbeat goes unanswered before and
// after a message that the editor does process, and CloseApp still works.
TEST_F(EditorStartTest, NoHeartbeatButStillServing)
{
    EditorProcess& editor = NewEditor(QStringLiteral("noheartbeat"));
    editor.SetScript(QStringLiteral("fault no-heartbeat\n"));
    const std::uint16_t port = StartReporting(editor, 3);
    ASSERT_NE(port, 0);
    EXPECT_FALSE(AnswersHeartbeat(port));
    qolt::UserDataSharedContent user;
    user.SetUserId(L"li.si");
    ASSERT_TRUE(qolt::CommunicationProtocolUtils::SendIpcMessage(port, 3, 13, &user));
    EXPECT_TRUE(editor.WaitForEvent(QStringLiteral("user-data")));
    EXPECT_FALSE(AnswersHeartbeat(port));
    CloseApp(editor, port);
}

TEST_F(EditorStartTest, SlowReadyRegistersFirstAndReportsLate)
{
    EditorProcess& editor = NewEditor(QStringLiteral("slowready"));
    editor.SetScript(QStringLiteral("fault slow-ready 1500\n"));
    QElapsedTimer clock;
    // Started before the process, so the measured time includes its launch. That can only lengthen
    // it, which suits the lower bound of 1500 ms below.
    clock.start();
    ASSERT_TRUE(editor.Start({Arg(" -ReadyRecieverPort", project().Port()), QStringLiteral(" -ReadyRecieverFunctionType3")}));
    ASSERT_TRUE(corvid::test::WaitFor([] { return !EditorRecords().empty(); }));
    // On a slow machine the record may be noticed only after the delay has passed, and then the
    // line may rightly be there. Output is wrong only while fewer than 1500 ms have gone by.
    EXPECT_TRUE(editor.Output().isEmpty() || clock.elapsed() >= 1500);
    ASSERT_TRUE(editor.WaitForLine());
    EXPECT_GE(clock.elapsed(), 1500) << "the ready line waits";
    const Received* ready = project().WaitFor(3, kReady);
    ASSERT_TRUE(ready);
    CloseApp(editor, editor.ReadyPort());
}

} // namespace

namespace {

// A person's command lines: --help needs no display; an option no caller sends is warned about
// on standard error (and in the log) while the editor starts as usual.
TEST(EditorCommandLine, HelpWithoutADisplayAndUnknownOptionsWarn)
{
    const QString exe = corvid::test::BinDir() + QStringLiteral("/AppComponentEditor.exe");
    // The platform choice goes along with the display variables; had QT_QPA_PLATFORM named a
    // platform without a display, its presence would hide a need for one.
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        noDisplay.remove(QString::fromLatin1(name));
    QProcess help;
    help.setProcessEnvironment(noDisplay);
    help.start(exe, {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(30000));
    EXPECT_EQ(help.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(help.exitCode(), 0);
    const QString text = QString::fromUtf8(help.readAllStandardOutput());
    for (const char* option : {"-ReadyRecieverPort", "-ReadyRecieverFunctionType", "-IsNotSingleton", "/LogFolderName:"})
        EXPECT_TRUE(text.contains(QLatin1String(option))) << option << " missing from\n" << text.toStdString();

    const QString dir = corvid::test::TempDir(QStringLiteral("editor-unknown-option"));
    const QString script = dir + QStringLiteral("/quit.script");
    // Nobody is there to close this editor, so the script does it as soon as it is ready.
    // Otherwise the wait below would run into its 30 seconds.
    ASSERT_TRUE(WriteFile(script, "on ready: close-app\n"));
    QProcess editor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A plain TEST has no fixture to prepare its surroundings, so the editor gets a runtime folder
    // of its own in the temporary folder.
    env.insert(QStringLiteral("CORVID_RUNTIME_DIR"), dir + QStringLiteral("/runtime"));
    editor.setProcessEnvironment(env);
    editor.start(exe, {QStringLiteral(" -NoSuchOption"), QStringLiteral(" -IsNotSingleton"), QStringLiteral("--script"), script});
    ASSERT_TRUE(editor.waitForFinished(30000));
    EXPECT_EQ(editor.exitCode(), 0);
    // The option was passed with a leading blank, but the warning names it without one. The exit
    // code of 0 above shows that the unknown option did not stop the start.
    EXPECT_TRUE(QString::fromLocal8Bit(editor.readAllStandardError()).contains(QStringLiteral("argument ignored: -NoSuchOption: unknown argument")));
}

} // namespace
