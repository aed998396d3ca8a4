// The in-place conversation over the real channel with a peer process in the family editor's
// place: the command launches it, its ready, view requests and journal are answered, a running
// editor is reused, and a launch that never registers gives the project window back.
#include "InplacePeerFolder.h"
#include "TestSupport.h"

#include "ComponentEditProjectState.h"
#include "FamilyEditorPortWait.h"
#include "InplaceEditProcessChatServer.h"
#include "ProjectCommandSupport.h"

#include "cv/StructureInstanceLevelUtils.h"
#include "cv/YarvModelViewUtil.h"
#include "qolt/Guid.h"
#include "qolt/FilePathManager.h"
#include "qolt/IApplication.h"
#include "qolt/IElementPosition.h"
#include "qolt/ICommandManager.h"
#include "qolt/IDocument.h"
#include "qolt/IFamily.h"
#include "qolt/IInstance.h"
#include "qolt/IJournalClient.h"
#include "qolt/IModelView.h"
#include "qolt/ISelection.h"
#include "qolt/IUiDocument.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/InplaceEditSharedContent.h"
#include "qolt/InplaceEditSharedModelViewInfo.h"
#include "qolt/JournalUtils.h"
#include "qolt/LogManager.h"
#include "qolt/ProcessServer.h"
#include "qolt/RpcServerInfo.h"
#include "qolt/SocketPortConfig.h"
#include "qolt/UiDocumentViewUtils.h"
#include "ui/MainWindow.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <gtest/gtest.h>

#include <memory>

// Runs the project's in-place edit command against a small peer executable and checks the
// conversation that follows. Most tests open the sample project with one 柱帽1 instance selected,
// run the command, wait until the peer has recorded a given operation, and compare that record
// with the project. The project's side is read from the shared editing state, the chat server, and
// the captured warnings and message boxes. That state, the process server and the editor folder
// variable belong to the whole test process, so what a test changes there can reach the next one.
// A capture has to exist before the command runs, because it is read for what happened during the
// run.
extern "C" bool InitializeAddin();

using namespace qolt;
using corvid::test::DebugWarningCapture;
using corvid::test::MessageBoxCapture;
using corvid::test::WaitFor;

namespace {

// Each test gets its own window, document and selected instance. Peers are tracked in two lists:
// m_peers holds the folders whose processes are killed at the end, and m_direct holds the
// processes the test started itself, which are waited for as well.
class InplaceConversationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(InitializeAddin()); }

    void SetUp() override
    {
        // These values hold until TearDown resets them. A test that wants the wait to end
        // differently sets its own after SetUp, as the silent launch does.
        cv::FamilyEditorPortWaitTiming::SetForTest(50, 200);
        ASSERT_TRUE(corvid::test::OpenSampleInWindow(QStringLiteral("project"), m_window, m_uiDoc, m_doc));
        // The check for an empty result protects front(), which is undefined on an empty vector.
        const std::vector<IInstance*> caps = corvid::test::InstancesOf(m_doc, L"柱帽1");
        ASSERT_FALSE(caps.empty());
        m_instance = caps.front();
        // Run passes no parameters to a command, so the selection made here is what tells it which
        // instance to edit. The tests later compare the element id the editor received with this
        // instance.
        GraphicsNodeReferenceOwnerPtrSet refs;
        refs.insert(IGraphicsNodeReference::Create(m_instance->GetElementId(), GraphicsNodeId()));
        ISelection::Get()->ReplaceAll(m_doc, refs);
    }

    void TearDown() override
    {
        // The conversation is stopped before its peers are killed, and the documents are closed
        // only after that, so no peer is still talking to a project that is going away.
        cv::InplaceEditProcessChatServer::Get()->Stop();
        for (const QString& dir : m_peers)
            corvid::test::Kill(dir);
        // Kill has already been sent through the folder, so this only waits for the exit, up to 10
        // seconds for each process. A QProcess destroyed while its process still runs would print
        // a warning and kill it itself.
        for (auto& p : m_direct)
            p->waitForFinished(10000);
        // Views close before the documents they show, and the window goes last. The raw document
        // and instance pointers are not cleared, so they must not be used again until the next
        // SetUp has filled them.
        IUiDocumentViewManager::Get()->CloseAllUiDocuments();
        IApplication::Get()->CloseAllDocuments();
        m_window.reset();
        cv::FamilyEditorPortWaitTiming::Reset();
        qunsetenv("CORVID_FAMILY_EDITOR_DIR");
    }

    // The folder is noted at once, before anything runs from it, so TearDown also ends a peer that
    // the command launched when a test stops early at a failed assertion.
    QString PeerFolder(const QString& name, const QStringList& behaviour)
    {
        const QString dir = corvid::test::MakeFolder(name, behaviour);
        m_peers << dir;
        return dir;
    }

    // A peer started by the test, as if the user had started the editor; its port.
    std::uint16_t RunPeer(const QString& name, const QStringList& behaviour)
    {
        const QString dir = PeerFolder(name, behaviour);
        auto p = std::make_unique<QProcess>();
        // The peer gets the same port argument that the command passes on a launch, so it can
        // reach this process's server.
        p->start(corvid::test::Exe(dir),
                 {QStringLiteral("-ReadyRecieverPort%1").arg(ProcessServer::GetInstance()->GetPort())});
        // ASSERT macros cannot be used in a function that returns a value. A failure is therefore
        // only noted here, and a caller that depends on the port checks it against 0.
        EXPECT_TRUE(p->waitForStarted(20000));
        std::uint16_t port = 0;
        // Several editors can be registered at the same time, as when one test runs two peers, so
        // the record is chosen by process id and not by application name alone. Port 0 stands for
        // not registered yet and keeps the wait going.
        EXPECT_TRUE(WaitFor([&] {
            std::vector<SocketPortConfigRecord> records;
            SocketPortConfig::GetAppRecords(L"AppComponentEditor", records);
            for (const auto& r : records)
                if (r.GetProcessId() == p->processId())
                    port = r.GetPort();
            return port != 0;
        }));
        // The process is handed over only after the wait, because the lambda above reads p, which
        // is null once it has been moved from.
        m_direct.push_back(std::move(p));
        return port;
    }

    // True means that the command was executed, not that an edit began: the tests for refused and
    // failed launches expect true here as well.
    bool Run(const std::wstring& command) { return ICommandManager::Get()->ExecuteCommand(command, {}); }

    std::unique_ptr<MainWindow> m_window;
    IUiDocument* m_uiDoc = nullptr;
    IDocument* m_doc = nullptr;
    IInstance* m_instance = nullptr;
    QStringList m_peers;
    std::vector<std::unique_ptr<QProcess>> m_direct;
};

} // namespace

TEST_F(InplaceConversationTest, TheCommandLaunchesTheEditorAndAnswersItsConversation)
{
    // These lines script the peer's part. Its ready is followed by the start content, its view
    // request by the view data, and its journal line by an entry in the project's journal; the
    // checks below take them in that order.
    const QString dir = PeerFolder(QStringLiteral("launched"),
                                   {QStringLiteral("start ready"), QStringLiteral("StartEdit request PlanViewType 1F平面"),
                                    QStringLiteral("StartEdit journal Step started")});
    ASSERT_TRUE(Run(L"cvEnterInplaceEditMode"));

    // Launched in in-place mode: the ready receiver and function type 2, nothing else.
    EXPECT_EQ(corvid::test::Arguments(dir),
              QStringList({QStringLiteral("-ReadyRecieverPort%1").arg(ProcessServer::GetInstance()->GetPort()),
                           QStringLiteral("-ReadyRecieverFunctionType2")}));
    // The window state is a set of flags, so only the minimised bit is tested and others may be
    // set beside it.
    EXPECT_TRUE(m_window->windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(cv::InplaceEditProcessChatServer::Get()->IsRunning());

    // Messages arrive from another process, so each is waited for before it is read. Without a
    // successful wait, front() could be called on an empty list.
    ASSERT_TRUE(corvid::test::WaitForOperation(dir, 3));
    const QJsonObject start = corvid::test::Received(dir, 3).front();
    EXPECT_EQ(start.value(QStringLiteral("functionType")).toInt(), 2);
    EXPECT_EQ(start.value(QStringLiteral("familyName")).toString(), QStringLiteral("柱帽1"));
    // JSON numbers are read as doubles, so the id is converted back to a 64-bit integer before the
    // comparison. This is exact for values up to 2^53.
    EXPECT_EQ(qint64(start.value(QStringLiteral("editingElementId")).toDouble()), m_instance->GetElementId().AsInt64());
    EXPECT_EQ(start.value(QStringLiteral("projectPort")).toInt(), ProcessServer::GetInstance()->GetPort());
    EXPECT_EQ(start.value(QStringLiteral("views")).toArray().size(), int(IModelView::GetAllModelViews(m_doc).size()));
    EXPECT_TRUE(QFile::exists(start.value(QStringLiteral("familyFile")).toString()));
    // Editing an existing family leaves this flag false. The create commands, which use the same
    // launch and the same start content, set it to true.
    EXPECT_FALSE(ComponentEditProjectState::Get()->GetIsCreating());
    // Each value as the project has it: the instance's category, place and storey level, the
    // family's file, the view the user works in and every view of the project in its order.
    EXPECT_EQ(start.value(QStringLiteral("category")).toString(),
              QString::fromStdWString(GuidUtils::ToString(m_instance->GetBasicInformation()->GetCategoryUid().GetGuid(), false, true)));
    const Vector3d at = m_instance->GetElementPosition()->GetPositionGeometry2d()->GetLocationPoint();
    // At the origin the next comparison would prove little, since a point that was never filled in
    // could also read as 0, 0, 0.
    ASSERT_NE(at, Vector3d::Zero()) << "the sample instance must not stand at the origin";
    EXPECT_EQ(start.value(QStringLiteral("insertionPoint")).toArray(), QJsonArray({at.X(), at.Y(), at.Z()}));
    EXPECT_EQ(start.value(QStringLiteral("familyFile")).toString(),
              QString::fromStdWString(IFamilyConfigElement::GetFamilyConfigElementByName(m_doc, L"柱帽1")->GetFamilyDocumentPath(m_doc)));
    EXPECT_EQ(start.value(QStringLiteral("currentView")).toString(), QStringLiteral("1F平面"));
    EXPECT_EQ(start.value(QStringLiteral("currentView")).toString(),
              QString::fromStdWString(UiDocumentViewUtils::GetCurrentModelView()->GetName()));
    // Array equality compares the entries one by one, so this pins the order of the views as well
    // as their text. A view of type T named N is expected as T|N.
    QJsonArray views;
    for (IModelView* view : IModelView::GetAllModelViews(m_doc))
        views.append(QString::fromStdWString(cv::YarvModelViewUtil::GetModelViewType(view) + L"|" + view->GetName()));
    EXPECT_EQ(start.value(QStringLiteral("views")).toArray(), views);
    EXPECT_EQ(ComponentEditProjectState::Get()->GetWorkLevelId(), cv::StructureInstanceLevelUtils::GetInstanceStoreyLevelId(m_instance));
    // The comparison above would also hold for two invalid ids, so validity is checked separately.
    EXPECT_TRUE(ComponentEditProjectState::Get()->GetWorkLevelId().IsValid());

    // The view asked for comes back through shared memory, without the edited instance.
    ASSERT_TRUE(corvid::test::WaitForOperation(dir, 5));
    const QJsonObject view = corvid::test::Received(dir, 5).front();
    EXPECT_EQ(view.value(QStringLiteral("viewName")).toString(), QStringLiteral("1F平面"));
    // The number of elements depends on the sample, so the test asks only that the view did not
    // come back empty.
    EXPECT_GT(view.value(QStringLiteral("elements")).toInt(), 0);
    EXPECT_EQ(view.value(QStringLiteral("styles")).toInt(), 1);

    // Journal both ways: the project's journal client greets the editor, and the editor's line
    // is recorded in the project's journal.
    ASSERT_TRUE(corvid::test::WaitForOperation(dir, 15));
    EXPECT_EQ(corvid::test::Received(dir, 15).front().value(QStringLiteral("journal")).toObject().value(
                  QStringLiteral("Type")),
              QStringLiteral("ParentReady"));
    QFile journal(QString::fromStdWString(IJournalClient::Get()->GetJournalFilePath()));
    // The line takes a while to reach the file, so the file is polled. A miss closes it again,
    // because QFile refuses to open a file that is already open; the next attempt then reads the
    // whole journal from the start.
    EXPECT_TRUE(WaitFor([&] {
        return journal.open(QIODevice::ReadOnly) && QString::fromUtf8(journal.readAll()).contains(
                                                        QStringLiteral("Source=child\tStep=started"))
            ? true
            : (journal.close(), false);
    }));
    // Both ports could be equal by both being 0, so the state's port is checked on its own first.
    EXPECT_NE(ComponentEditProjectState::Get()->GetFamilyPort(), 0);
    EXPECT_EQ(cv::InplaceEditProcessChatServer::Get()->GetFamilyPort(), ComponentEditProjectState::Get()->GetFamilyPort());
}

// Replaying a journal, the in-place launch starts its own editor (never a singleton), says so,
// names the log folder of this run below the logs root, and leaves the project's record for the
// replaying editor to find.
TEST_F(InplaceConversationTest, InReplayTheLaunchCarriesTheReplayOptions)
{
    const QString dir = PeerFolder(QStringLiteral("replay"), {QStringLiteral("start ready")});
    const QString logsRoot = QString::fromStdWString(FilePathManager::Get()->GetLogsFolderPath());
    const QString logsFolder = QString::fromStdWString(LogManager::Get()->GetLogsFolder());
    // The slash is part of the check because the argument keeps it. With a root of /a/logs and a
    // run folder of /a/logs/r1, mid() leaves /r1 and the expected argument is /LogFolderName:/r1.
    ASSERT_TRUE(logsFolder.startsWith(logsRoot + QLatin1Char('/')));
    const Guid own = ProcessServer::GetInstance()->GetServerGuid();
    // The project's own record is removed first, so that finding it after the command shows that
    // the launch wrote it.
    ASSERT_TRUE(SocketPortConfig::RemoveRecord(own));
    // Both the guid and the port must match, so a record with this server's guid but another port
    // does not count.
    auto ownRecord = [&] {
        std::vector<SocketPortConfigRecord> records;
        SocketPortConfig::GetAppRecords(L"AppCorvid", records);
        for (const auto& r : records)
            if (GuidUtils::IsEqual(r.GetGuid(), own) && r.GetPort() == ProcessServer::GetInstance()->GetPort())
                return true;
        return false;
    };
    ASSERT_FALSE(ownRecord());

    JournalUtils::SetInReplay(true);
    const bool ran = Run(L"cvEnterInplaceEditMode");
    // The replay flag is process-wide and is switched off before the result is asserted. A failing
    // ASSERT returns from the test at once and would otherwise leave later tests in replay.
    JournalUtils::SetInReplay(false);
    ASSERT_TRUE(ran);
    EXPECT_EQ(corvid::test::Arguments(dir),
              QStringList({QStringLiteral("-ReadyRecieverPort%1").arg(ProcessServer::GetInstance()->GetPort()),
                           QStringLiteral("-ReadyRecieverFunctionType2"), QStringLiteral("-IsNotSingleton"),
                           QStringLiteral("-InReplay"), QStringLiteral("/LogFolderName:") + logsFolder.mid(logsRoot.size())}));
    EXPECT_TRUE(ownRecord()) << "the replay environment does not hold the project's record";
    EXPECT_TRUE(corvid::test::WaitForOperation(dir, 3));
}

// The peer is already registered and has no scripted behaviour, so the start content cannot be the
// answer to a ready it was told to send. The ports compared below show that this peer was used and
// no second editor was launched.
TEST_F(InplaceConversationTest, ARunningEditorGetsTheContentAtOnceAndTheUserDataAfter)
{
    const QString dir = QStringLiteral("running");
    const std::uint16_t port = RunPeer(dir, {});
    ASSERT_NE(port, 0);
    ASSERT_TRUE(Run(L"cvEnterInplaceEditMode"));
    // RunPeer returns only the port, so the folder it created is taken from the end of m_peers.
    const QString folder = m_peers.back();
    // Waiting for the later message first means that the whole record can be read once and its
    // order checked: operation 3 must come first, so 13 is at least the second entry.
    ASSERT_TRUE(corvid::test::WaitForOperation(folder, 13));
    const std::vector<QJsonObject> received = corvid::test::Received(folder);
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received.front().value(QStringLiteral("operation")).toInt(), 3);
    EXPECT_EQ(received.front().value(QStringLiteral("functionType")).toInt(), 2);
    EXPECT_EQ(cv::InplaceEditProcessChatServer::Get()->GetFamilyPort(), port);
    EXPECT_EQ(ComponentEditProjectState::Get()->GetFamilyPort(), port);
    EXPECT_TRUE(IJournalClient::Get()->HasChildMessageSender());
    // The journal client was told the editor is ready: it greets it through the new sender.
    ASSERT_TRUE(corvid::test::WaitForOperation(folder, 15));
    EXPECT_EQ(corvid::test::Received(folder, 15).front().value(QStringLiteral("journal")).toObject().value(QStringLiteral("Type")),
              QStringLiteral("ParentReady"));
}

TEST_F(InplaceConversationTest, ViewDataGoToTheEditorThatAsked)
{
    // The state still names another editor (an earlier edit's); the asker gets the answer.
    const std::uint16_t other = RunPeer(QStringLiteral("other"), {});
    const QString otherDir = m_peers.back();
    // The state is deliberately pointed at the wrong editor. An answer sent to the port in the
    // state would turn up in the other peer's folder and never reach the asker.
    ComponentEditProjectState::Get()->SetFamilyPort(other);
    RunPeer(QStringLiteral("asker"), {QStringLiteral("start request PlanViewType 1F平面")});
    const QString askerDir = m_peers.back();
    // Each request gets exactly one answer: the asker having it means the other has none.
    ASSERT_TRUE(corvid::test::WaitForOperation(askerDir, 5));
    EXPECT_TRUE(corvid::test::Received(otherDir, 5).empty());
}

TEST_F(InplaceConversationTest, MessagesOfTheWrongKindChangeNothing)
{
    // The handler is called directly, without the channel or a peer, so its warnings can be read
    // as soon as On returns.
    IProcessServerEventHandle* handler = ProcessServer::GetInstance()->GetEventHandle(2);
    ASSERT_NE(handler, nullptr);
    // An arbitrary marker. An accepted ready would put the editor's port here, so finding 1234
    // afterwards shows that the message had no effect.
    ComponentEditProjectState::Get()->SetFamilyPort(1234);
    struct Row {
        const char* name;
        OperationType operation;
        std::wstring warning;
    };
    // The first operation is one this handler does not know, and its warning carries the
    // operation's number, 10. The other three are known but receive a content of a kind they
    // cannot use, and end in the same warning about the content.
    const Row rows[] = {
        {"project window activated", OperationType::ProjectWindowActivated, L"未识别类型：10"},
        {"ready", OperationType::Ready, L"pContent为空"},
        {"view request", OperationType::RequestViewData, L"pContent为空"},
        {"journal", OperationType::Journal, L"pContent为空"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DebugWarningCapture warnings;
        handler->On(row.operation, NewOwner<InplaceEditSharedContent>());
        EXPECT_TRUE(warnings.Contains(row.warning));
        EXPECT_EQ(ComponentEditProjectState::Get()->GetFamilyPort(), 1234);
    }
}

// The current document and view are looked up in one step; each caller names what it warns of,
// and only the first thing found missing is reported.
TEST_F(InplaceConversationTest, WithoutACurrentProjectEachCallerWarnsInItsOwnWords)
{
    // Five different texts, so that the one reported tells which step of the lookup failed.
    const CurrentDocumentAndViewWarnings texts{L"manager", L"window", L"document", L"view", L"model view"};
    IDocument* pDoc = nullptr;
    IModelView* pModelView = nullptr;
    {
        DebugWarningCapture warnings;
        EXPECT_TRUE(CurrentDocumentAndView(texts, pDoc, &pModelView));
        EXPECT_EQ(pDoc, m_doc);
        EXPECT_EQ(pModelView, UiDocumentViewUtils::GetCurrentModelView());
        EXPECT_NE(pModelView, nullptr);
        EXPECT_TRUE(warnings.Messages().empty());
    }

    IUiDocumentViewManager::Get()->CloseAllUiDocuments();
    DebugWarningCapture warnings;
    // Both outputs still point at the document and view found above. The two checks that follow
    // show that a failed lookup sets them to null instead of leaving the old values.
    EXPECT_FALSE(CurrentDocumentAndView(texts, pDoc, &pModelView));
    EXPECT_EQ(pDoc, nullptr);
    EXPECT_EQ(pModelView, nullptr);
    // The document and the views are missing too, yet the list holds a single entry: the lookup
    // stops at the first step that fails.
    EXPECT_EQ(warnings.Messages(), std::vector<std::wstring>{L"window"});

    warnings.Clear();
    // In this overload the flag decides whether a missing document is reported. False returns null
    // in silence, and true returns null with one warning.
    EXPECT_EQ(CurrentDocumentAndView(false, &pModelView), nullptr);
    EXPECT_TRUE(warnings.Messages().empty());
    EXPECT_EQ(CurrentDocumentAndView(true, &pModelView), nullptr);
    EXPECT_EQ(warnings.Messages(), std::vector<std::wstring>{L"pDoc为空"});

    // The in-place handler's view request, answered with nothing.
    warnings.Clear();
    ProcessServer::GetInstance()->GetEventHandle(2)->On(OperationType::RequestViewData,
                                                        NewOwner<InplaceEditSharedModelViewInfo>());
    EXPECT_EQ(warnings.Messages(), (std::vector<std::wstring>{L"pUiDoc为空", L"当前文档为空"}));
}

TEST_F(InplaceConversationTest, ALaunchThatNeverRegistersGivesTheWindowBack)
{
    const QString dir = corvid::test::TempDir(QStringLiteral("silent"));
    ASSERT_TRUE(corvid::test::WriteFile(dir + QStringLiteral("/AppComponentEditor.exe"),
                                        "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/pid\"\nexec sleep 60\n",
                                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("CORVID_FAMILY_EDITOR_DIR", dir.toLocal8Bit());
    // Listed like any other peer, so TearDown still ends the sleeping process if the test stops
    // before its last line.
    m_peers << dir;
    // The second value goes down from the 200 of SetUp to 5, so the wait for a port that will
    // never appear is given up much sooner.
    cv::FamilyEditorPortWaitTiming::SetForTest(50, 5);

    MessageBoxCapture boxes;
    ASSERT_TRUE(Run(L"cvEnterInplaceEditMode"));
    EXPECT_FALSE(cv::InplaceEditProcessChatServer::Get()->IsRunning());
    EXPECT_TRUE(m_window->windowState() & Qt::WindowMaximized);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes().front().text, L"查找族App端口失败。");
    // The child is not ended by the project; the test ends it.
    ASSERT_TRUE(WaitFor([&] { return corvid::test::Pid(dir) > 0; }));
    ::kill(static_cast<pid_t>(corvid::test::Pid(dir)), SIGKILL);
}

TEST_F(InplaceConversationTest, AFailedStartLeavesTheEditingStateAsItWas)
{
    // The folder is empty, so there is no executable to start and the launch itself fails.
    qputenv("CORVID_FAMILY_EDITOR_DIR", corvid::test::TempDir(QStringLiteral("empty")).toLocal8Bit());
    // The pointer is compared, not the content, so a replaced object is noticed even if it holds
    // equal values.
    InplaceEditSharedContent* before = ComponentEditProjectState::Get()->GetInplaceEditSharedContent();
    DebugWarningCapture warnings;
    ASSERT_TRUE(Run(L"cvEnterInplaceEditMode"));
    EXPECT_TRUE(warnings.Contains(L"进程启动失败"));
    EXPECT_EQ(ComponentEditProjectState::Get()->GetInplaceEditSharedContent(), before);
    EXPECT_FALSE(cv::InplaceEditProcessChatServer::Get()->IsRunning());
}

TEST_F(InplaceConversationTest, WithoutAListeningChannelTheEditIsRefusedAndSaysWhy)
{
    // An editor started now could never report back, and the project would stay masked.
    qputenv("CORVID_FAMILY_EDITOR_DIR", corvid::test::TempDir(QStringLiteral("unreached")).toLocal8Bit());
    InplaceEditSharedContent* before = ComponentEditProjectState::Get()->GetInplaceEditSharedContent();
    ProcessServer::GetInstance()->Stop();
    MessageBoxCapture boxes;
    DebugWarningCapture warnings;
    ASSERT_TRUE(Run(L"cvEnterInplaceEditMode"));
    // The server is shared by the whole test process and has to listen again for the tests that
    // follow, so this comes before the box and the state are checked.
    ASSERT_TRUE(ProcessServer::GetInstance()->Listen(0, 1));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(QString::fromStdWString(boxes.Boxes()[0].text).startsWith(QStringLiteral("族编辑通道不可用")));
    // The editor folder is empty, so an attempted launch would have left this warning. Its absence
    // shows that the command gave up before trying to start a process.
    EXPECT_FALSE(warnings.Contains(L"进程启动失败"));
    EXPECT_EQ(ComponentEditProjectState::Get()->GetInplaceEditSharedContent(), before);
    EXPECT_FALSE(cv::InplaceEditProcessChatServer::Get()->IsRunning());
    EXPECT_FALSE(m_window->isMinimized());
}

// A family whose configuration item is gone, or records no file, has no file that could be lost:
// no "family file lost" box; the command stops at its own check of the item or of the path.
TEST_F(InplaceConversationTest, AFamilyWithoutAFileOfRecordStopsWithoutABox)
{
    struct Case {
        const char* name;
        bool removeItem; // else the item's path is emptied
        const wchar_t* command;
        const wchar_t* warning;
    };
    const Case cases[] = {
        {"no item, in place", true, L"cvEnterInplaceEditMode", L"对应FamilyConfigItem不存在"},
        {"no item, in the family editor", true, L"cvEditFamilyCrossProcess", L"对应FamilyConfigItem不存在"},
        {"empty path, in place", false, L"cvEnterInplaceEditMode", L"族文档路径为空"},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The test framework calls SetUp and TearDown once per test, so the loop calls them itself
        // between cases. This is needed because each case deletes or empties the family's
        // configuration item in the open document.
        if (!first) { // a fresh copy of the sample for each case
            TearDown();
            SetUp();
        }
        first = false;
        // Set in each round because TearDown clears the variable. The folder is empty, so a launch
        // would show up as the start failure warning that is checked below.
        qputenv("CORVID_FAMILY_EDITOR_DIR", corvid::test::TempDir(QStringLiteral("nofile")).toLocal8Bit());
        IFamilyConfigElement* item = IFamilyConfigElement::GetFamilyConfigElementByName(m_doc, L"柱帽1");
        ASSERT_TRUE(item);
        if (c.removeItem)
            ASSERT_TRUE(m_doc->DeleteElement(item->GetElementId()));
        else
            item->SetFamilyDocumentPath(L"");
        InplaceEditSharedContent* before = ComponentEditProjectState::Get()->GetInplaceEditSharedContent();
        MessageBoxCapture boxes;
        DebugWarningCapture warnings;
        ASSERT_TRUE(Run(c.command));
        // The streamed text is evaluated only when the check fails, and then there is at least one
        // box, so front() is not reached on an empty list.
        EXPECT_TRUE(boxes.Boxes().empty()) << QString::fromStdWString(boxes.Boxes().front().title).toStdString();
        EXPECT_TRUE(warnings.Contains(c.warning));
        EXPECT_FALSE(warnings.Contains(L"进程启动失败")) << "an editor was started";
        EXPECT_EQ(ComponentEditProjectState::Get()->GetInplaceEditSharedContent(), before);
        EXPECT_FALSE(cv::InplaceEditProcessChatServer::Get()->IsRunning());
    }
}
