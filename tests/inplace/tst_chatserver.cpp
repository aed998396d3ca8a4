// The window mask and heartbeat while a family editor runs an in-place edit: what the project
// window does, which of its events reach the editor, and how the end of the editor is noticed.
#include "InplacePeerFolder.h"
#include "TestSupport.h"

#include "InplaceEditProcessChatServer.h"
#include "InplaceEditProjectJournalMessageSender.h"

#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/IJournalClient.h"
#include "qolt/InplaceEditSharedJournalContent.h"
#include "qolt/ProcessServer.h"
#include "qolt/SocketPortConfig.h"
#include "qolt/Win32Api.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <QWindowStateChangeEvent>
#include <QPaintEvent>
#include <QProcess>
#include <QResizeEvent>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using corvid::test::WaitFor;
using cv::InplaceEditProcessChatServer;

namespace {

// The mask is recognised by its style sheet alone, compared character for character. If the
// window's mask gets another style, FindMask returns null and the tests fail at their lookup.
const QString kMaskStyle = QStringLiteral("background-color: rgba(0, 0, 0, 128)");

QWidget* FindMask(QWidget* window)
{
    // Only direct children of the window count, and the first match is returned whether it is
    // shown or hidden. Tests rely on that to find the mask after an edit has ended and check that
    // it is no longer visible.
    for (QWidget* child : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child->styleSheet() == kMaskStyle)
            return child;
    return nullptr;
}

// A child started the way the in-place launch starts the family editor.
qolt::OwnerPtr<PROCESS_INFORMATION> StartChild(const std::wstring& commandLine)
{
    // CreateProcessW takes a writable command line, so the text is copied into a buffer. The
    // iterator range leaves out the terminating null, which is therefore appended by hand.
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startupInfo;
    std::memset(&startupInfo, 0, sizeof(startupInfo));
    startupInfo.cb = sizeof(startupInfo);
    auto info = qolt::NewOwner<PROCESS_INFORMATION>();
    std::memset(info.get(), 0, sizeof(PROCESS_INFORMATION));
    // With no application name given, the program is the first token of the command line, so a
    // path that may hold spaces has to be quoted by the caller. A failed start gives null, which
    // the tests assert on before they read the record.
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startupInfo, info.get()))
        return nullptr;
    return info;
}

// Each test gets a fresh main window, while the chat server and the listening process server are
// singletons that outlive it. State left in the chat server would reach the next test, so TearDown
// stops it whatever the test did.
class ChatServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(qolt::ProcessServer::GetInstance()->Listen(0, 1)); }

    void SetUp() override
    {
        m_window = std::make_unique<qolt::MainWindow>();
        m_window->show();
        m_server = InplaceEditProcessChatServer::Get();
    }

    void TearDown() override
    {
        // The edit is stopped while its window still exists, then the peer is killed, and the
        // window goes last. An empty m_peerDir means the test never called StartPeer, so there is
        // no peer to end.
        m_server->Stop();
        if (!m_peerDir.isEmpty())
            corvid::test::Kill(m_peerDir);
        m_window.reset();
    }

    // A peer that only records what it receives; its port.
    std::uint16_t StartPeer(const QString& name)
    {
        m_peerDir = corvid::test::MakeFolder(name);
        m_peer.setProgram(corvid::test::Exe(m_peerDir));
        m_peer.start();
        // ASSERT macros cannot be used in a function that returns a value, so a failed start or
        // lookup is recorded here and shows up as port 0, which callers assert against.
        EXPECT_TRUE(m_peer.waitForStarted(20000));
        std::uint16_t port = 0;
        EXPECT_TRUE(WaitFor([&] {
            std::vector<qolt::SocketPortConfigRecord> records;
            qolt::SocketPortConfig::GetAppRecords(L"AppComponentEditor", records);
            // Records are looked up by application name, which other processes may share, so only
            // the one with this peer's process id supplies the port.
            for (const auto& r : records)
                if (r.GetProcessId() == m_peer.processId())
                    port = r.GetPort();
            return port != 0;
        }));
        return port;
    }

    // Sends a marker after everything else and waits until the peer has it: the messages sent
    // before it on the same connection have arrived by then.
    void Flush(std::uint16_t port)
    {
        // The wait is for the running total of markers, not for one. At the third call m_markers
        // is 3 and three operation 15 records must be there; waiting for a single one would be met
        // at once by the first marker. The count therefore fits only one peer per test.
        qolt::InplaceEditSharedJournalContent marker;
        marker.SetJournalMessage({{L"Marker", QString::number(++m_markers).toStdWString()}});
        ASSERT_TRUE(qolt::CommunicationProtocolUtils::SendIpcMessage(port, 2, 15, &marker));
        ASSERT_TRUE(corvid::test::WaitForOperation(m_peerDir, 15, m_markers));
    }

    bool Stopped() const { return !m_server->IsRunning(); }

    std::unique_ptr<qolt::MainWindow> m_window;
    InplaceEditProcessChatServer* m_server = nullptr;
    QString m_peerDir;
    QProcess m_peer;
    std::size_t m_markers = 0;
};

} // namespace

TEST_F(ChatServerTest, StartMasksTheMinimisedWindowAndStopReleasesIt)
{
    m_server->SetFamilyPort(4321);
    m_server->Start(nullptr);
    EXPECT_TRUE(m_window->windowState() & Qt::WindowMinimized);
    QWidget* mask = FindMask(m_window.get());
    ASSERT_NE(mask, nullptr);
    EXPECT_TRUE(mask->isVisible());
    EXPECT_EQ(mask->geometry(), m_window->geometry());
    EXPECT_TRUE(m_server->IsRunning());
    EXPECT_TRUE(qolt::IJournalClient::Get()->IsChildProcessRunning());
    // One liveness check every 500 ms.
    const QList<QTimer*> timers = m_server->findChildren<QTimer*>();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_EQ(timers.front()->interval(), 500);
    EXPECT_TRUE(timers.front()->isActive());

    m_server->Stop();
    EXPECT_FALSE(mask->isVisible());
    EXPECT_FALSE(m_server->IsRunning());
    EXPECT_FALSE(qolt::IJournalClient::Get()->IsChildProcessRunning());
    // The next launched editor is watched through its process until it reports ready.
    EXPECT_EQ(m_server->GetFamilyPort(), 0);

    // A second stop only repeats the harmless parts.
    m_server->Stop();
    EXPECT_FALSE(mask->isVisible());
}

TEST_F(ChatServerTest, AMainWindowCreatedAfterAnEarlierOneIsMaskedToo)
{
    // The first round lets the server work with a window that is then destroyed together with its
    // child mask. The second Start must mask the new window and not hold on to the old one.
    m_server->Start(nullptr);
    m_server->Stop();
    m_window.reset();
    m_window = std::make_unique<qolt::MainWindow>();
    m_window->show();

    m_server->Start(nullptr);
    EXPECT_TRUE(m_window->windowState() & Qt::WindowMinimized);
    QWidget* mask = FindMask(m_window.get());
    ASSERT_NE(mask, nullptr);
    EXPECT_TRUE(mask->isVisible());
}

TEST_F(ChatServerTest, WindowEventsDuringAnEditKeepTheWindowMinimisedAndReachAKnownEditor)
{
    const std::uint16_t port = StartPeer(QStringLiteral("filter"));
    ASSERT_NE(port, 0);

    struct Row {
        const char* name;
        std::function<void(QWidget*)> deliver;
        bool turnsToWindow; // eaten, and reported to the editor when its port is known
    };
    const Row rows[] = {
        {"activate", [](QWidget* w) { QEvent e(QEvent::WindowActivate); QApplication::sendEvent(w, &e); }, true},
        // As the window system reports a restore or a maximise of the task-bar entry.
        {"restore", [](QWidget* w) { QWindowStateChangeEvent e(Qt::WindowMinimized); QApplication::sendEvent(w, &e); }, true},
        {"close", [](QWidget* w) { w->close(); }, true},
        {"resize", [](QWidget* w) { QResizeEvent e(QSize(300, 200), w->size()); QApplication::sendEvent(w, &e); }, false},
        {"paint", [](QWidget* w) { QPaintEvent e(w->rect()); QApplication::sendEvent(w, &e); }, false},
    };
    for (bool portKnown : {false, true}) {
        m_server->SetFamilyPort(portKnown ? port : 0);
        m_server->Start(nullptr);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (portKnown ? ", port known" : ", port not known"));
            const std::size_t before = corvid::test::Received(m_peerDir, 10).size();
            row.deliver(m_window.get());
            EXPECT_TRUE(m_window->windowState() & Qt::WindowMinimized);
            EXPECT_TRUE(m_window->isVisible());
            Flush(port);
            EXPECT_EQ(corvid::test::Received(m_peerDir, 10).size() - before, portKnown && row.turnsToWindow ? 1u : 0u);
        }
        m_server->Stop();
    }
    // The window itself restored (as the user does from the task bar): it is minimised again at
    // once, and the editor hears of it (the window system may activate the window as well,
    // which is one more report).
    m_server->SetFamilyPort(port);
    m_server->Start(nullptr);
    const std::size_t before = corvid::test::Received(m_peerDir, 10).size();
    m_window->setWindowState(Qt::WindowNoState);
    EXPECT_TRUE(m_window->windowState() & Qt::WindowMinimized);
    Flush(port);
    EXPECT_GE(corvid::test::Received(m_peerDir, 10).size() - before, 1u);
    m_server->Stop();
    // Every operation 10 went without content.
    for (const QJsonObject& o : corvid::test::Received(m_peerDir, 10))
        EXPECT_TRUE(o.value(QStringLiteral("class")).toString().isEmpty());
}

// The journal client's lines reach the editor as they are, one message each; an empty one is
// not sent.
TEST_F(ChatServerTest, TheJournalSenderSendsEachLineButNoEmptyOne)
{
    const std::uint16_t port = StartPeer(QStringLiteral("journal"));
    ASSERT_NE(port, 0);
    cv::InplaceEditProjectJournalMessageSender sender(port);
    const std::size_t before = corvid::test::Received(m_peerDir, 15).size();
    corvid::test::DebugWarningCapture warnings;
    sender.SendJournalMessage({});
    EXPECT_TRUE(warnings.Contains(L"message为空"));
    sender.SendJournalMessage({{L"Step", L"one"}, {L"Type", L"child"}});
    ASSERT_TRUE(corvid::test::WaitForOperation(m_peerDir, 15, before + 1));
    // Messages on one connection keep their order: an empty line sent first would come first.
    const std::vector<QJsonObject> received = corvid::test::Received(m_peerDir, 15);
    EXPECT_EQ(received[before].value(QStringLiteral("journal")).toObject(),
              QJsonObject({{QStringLiteral("Step"), QStringLiteral("one")}, {QStringLiteral("Type"), QStringLiteral("child")}}));
    EXPECT_EQ(received[before].value(QStringLiteral("functionType")).toInt(), 2);
}

TEST_F(ChatServerTest, AnEditorThatStopsAnsweringEndsTheEditAtTheNextTick)
{
    const std::uint16_t port = StartPeer(QStringLiteral("hung"));
    ASSERT_NE(port, 0);
    m_server->SetFamilyPort(port);
    // No process record is passed, so the port is the server's only link to this editor.
    m_server->Start(nullptr);
    QWidget* mask = FindMask(m_window.get());
    ASSERT_NE(mask, nullptr);

    ::kill(static_cast<pid_t>(m_peer.processId()), SIGSTOP);
    // A stopped process still exists and keeps its socket open, so the edit can end here only
    // because answers fail to come, not because the process has exited.
    ASSERT_TRUE(WaitFor([&] { return Stopped(); }));
    EXPECT_FALSE(mask->isVisible());
    EXPECT_TRUE(m_window->windowState() & Qt::WindowMaximized);
    EXPECT_FALSE(qolt::IJournalClient::Get()->IsChildProcessRunning());
    // The editor is neither told nor ended.
    EXPECT_TRUE(corvid::test::Exists(m_peer.processId()));
}

TEST_F(ChatServerTest, ALaunchedEditorThatEndsBeforeItsPortIsKnownEndsTheEdit)
{
    const std::wstring peerDir = corvid::test::MakeFolder(QStringLiteral("ends"), {QStringLiteral("start crash")})
                                     .toStdWString();
    qolt::OwnerPtr<PROCESS_INFORMATION> child = StartChild(L"\"" + peerDir + L"/AppComponentEditor.exe\"");
    ASSERT_TRUE(child);
    // Start takes ownership of the record, so its handle values and process id are copied first
    // for the checks after the edit has ended.
    const PROCESS_INFORMATION record = *child;
    m_server->Start(std::move(child));

    ASSERT_TRUE(WaitFor([&] { return Stopped(); }));
    EXPECT_TRUE(m_window->windowState() & Qt::WindowMaximized);
    EXPECT_FALSE(FindMask(m_window.get())->isVisible());
    EXPECT_FALSE(qolt::IJournalClient::Get()->IsChildProcessRunning());
    // Both handles are closed, and nothing of the child is left behind.
    DWORD code = 0;
    // Both calls must fail: a handle value that has been closed can be neither queried nor closed
    // again.
    EXPECT_FALSE(GetExitCodeProcess(record.hProcess, &code));
    EXPECT_FALSE(CloseHandle(record.hThread));
    EXPECT_TRUE(WaitFor([&] { return !corvid::test::Exists(record.dwProcessId); }));
}

TEST_F(ChatServerTest, ARecordReplacedByALaterStartIsClosed)
{
    // The child sleeps far longer than the checks need, so it is still running when its record is
    // replaced and ends only when the test kills it.
    qolt::OwnerPtr<PROCESS_INFORMATION> first = StartChild(L"sleep 60");
    ASSERT_TRUE(first);
    const PROCESS_INFORMATION firstRecord = *first;
    m_server->Start(std::move(first));
    qolt::OwnerPtr<PROCESS_INFORMATION> second = StartChild(L"sleep 60");
    ASSERT_TRUE(second);
    const PROCESS_INFORMATION secondRecord = *second;
    m_server->Start(std::move(second));

    DWORD code = 0;
    // The first handle must already be closed although its process still runs. Closing a handle
    // does not end the process, which is why the test kills both children itself.
    EXPECT_FALSE(GetExitCodeProcess(firstRecord.hProcess, &code));
    ASSERT_TRUE(GetExitCodeProcess(secondRecord.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    ::kill(static_cast<pid_t>(firstRecord.dwProcessId), SIGKILL);
    ::kill(static_cast<pid_t>(secondRecord.dwProcessId), SIGKILL);
    // The second child's end is noticed through its own record.
    ASSERT_TRUE(WaitFor([&] { return Stopped(); }));
    // Exists also counts a process that has ended but is not yet reaped, so this shows that
    // closing the first record early leaves no zombie behind.
    EXPECT_TRUE(WaitFor([&] { return !corvid::test::Exists(firstRecord.dwProcessId); }));
    EXPECT_TRUE(WaitFor([&] { return !corvid::test::Exists(secondRecord.dwProcessId); }));
}
