// The whole family-editing conversation with the real family editor as a separate process: the
// test process is the host (real model, UI, channel and add-in), the editor follows a script.
#include "ComponentEditProjectState.h"
#include "EditFamilyInProjectProcessEventHandler.h"
#include "EditorSession.h"
#include "FamilyEditorPortWait.h"
#include "TestSupport.h"

#include "qolt/ChannelTrace.h"
#include "qolt/DocumentPathUtils.h"
#include "qolt/EditFamilySharedContent.h"
#include "qolt/Guid.h"
#include "qolt/IApplication.h"
#include "qolt/ICommandManager.h"
#include "qolt/IDocument.h"
#include "qolt/IElementModelShape.h"
#include "qolt/IElementPosition.h"
#include "qolt/IFamily.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/IInstance.h"
#include "qolt/ISelection.h"
#include "qolt/IUiDocument.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/ProcessServer.h"
#include "qolt/RpcServerInfo.h"
#include "qolt/SocketPortConfig.h"
#include "qolt/UiCommonDialog.h"
#include "ui/MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <map>

// Called once for the whole suite, in SetUpTestSuite, and not before each test.
extern "C" bool InitializeAddin();

using namespace qolt;
using corvid::test::EditorSession;
using corvid::test::InstancesOf;
using BT = UiCommonDialog::ButtonType;

namespace {

// A missing key or a value that is not a string gives an empty string, so tests can compare fields
// without first asking whether they exist.
QString Str(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toString();
}

// A private copy of the samples: the editor saves into the family files it opens.
QString CopySamples(const QString& name)
{
    // The name is part of the folder, so each test that passes its own name works on its own
    // files.
    const QString target = corvid::test::TempDir(QStringLiteral("samples-") + name);
    const QString source = corvid::test::SourceDir() + QStringLiteral("/samples");
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // Cutting off the source folder leaves the relative path with its leading slash:
        // ".../samples/families/台阶1.cvfam" becomes "/families/台阶1.cvfam", which is put behind the
        // target.
        const QString copy = target + file.mid(source.size());
        // QFile::copy does not create folders, so the one for this file has to exist first.
        QDir().mkpath(QFileInfo(copy).absolutePath());
        QFile::copy(file, copy);
    }
    return target;
}

// Gives each test a window, its own copy of the samples and two open projects, with A as the
// current one. The tests run a command in this process, then wait for its effect in the project or
// in the editor's event file, since the editor works on its own time.
class EditFamilyConversationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(InitializeAddin());
        // The product waits 30 times 1000 ms for a new editor's port; the same count, faster.
        cv::FamilyEditorPortWaitTiming::SetForTest(200, 150);
    }

    void SetUp() override
    {
        // The window exists before the projects are opened and is destroyed after they are closed
        // in TearDown.
        m_window = std::make_unique<MainWindow>();
        m_samples = CopySamples(QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        m_a = Open(QStringLiteral("sample-project.cvproj"));
        m_b = Open(QStringLiteral("second-project.cvproj"));
        // Stops the setup before SwitchTo uses a null document.
        ASSERT_TRUE(m_a && m_b);
        // Opening shows each project in turn, B last, so A is made current explicitly. Tests that
        // need B current switch to it themselves.
        SwitchTo(m_a);
    }

    // The order counts. Editors go first, so that none can report into a project that is being
    // closed. The stored edit is dropped because its holder is shared by the process and would
    // carry it into the next test. Then views, documents and finally the window go.
    void TearDown() override
    {
        EditorSession::KillEditors();
        ComponentEditProjectState::Get()->SetEditFamilySharedContent(nullptr);
        IUiDocumentViewManager::Get()->CloseAllUiDocuments();
        IApplication::Get()->CloseAllDocuments();
        m_window.reset();
    }

    // Reports a failed opening with the application's error text and returns null. It uses EXPECT
    // because a fatal check is not possible in a function that returns a value; SetUp stops on the
    // null.
    IDocument* Open(const QString& file)
    {
        std::wstring error;
        IDocument* doc = IApplication::Get()->OpenDocument((m_samples + QLatin1Char('/') + file).toStdWString(), &error);
        EXPECT_NE(doc, nullptr) << QString::fromStdWString(error).toStdString();
        if (doc)
            IUiDocumentViewManager::Get()->OpenUiDocument(doc);
        return doc;
    }

    // The view manager switches by the id of the view document, so the model document is
    // translated first. It therefore has to be one that Open has already shown.
    static void SwitchTo(IDocument* doc)
    {
        IUiDocumentViewManager* manager = IUiDocumentViewManager::Get();
        ASSERT_TRUE(manager->SwitchCurrentUiDocument(manager->GetUiDocumentByDbDocument(doc)->GetId(), -1));
    }

    // Replaces the whole selection, so a second call narrows or changes it and does not add to it.
    static void Select(IDocument* doc, const std::vector<IInstance*>& instances)
    {
        GraphicsNodeReferenceOwnerPtrSet refs;
        for (IInstance* i : instances)
            refs.insert(IGraphicsNodeReference::Create(i->GetElementId(), GraphicsNodeId()));
        ISelection::Get()->ReplaceAll(doc, refs);
    }

    // True does not mean that an edit took place: commands that find nothing to do return true as
    // well. Tests therefore check the effect separately.
    static bool Run(const std::wstring& id, const CommandParameters& parameters = {})
    {
        return ICommandManager::Get()->ExecuteCommand(id, parameters);
    }

    // A family the project does not have gives an empty list, not a failure, so this can be polled
    // before a load has brought the family in.
    static std::vector<std::wstring> TypeNames(IDocument* doc, const std::wstring& family)
    {
        std::vector<std::wstring> names;
        if (IFamily* f = IFamily::GetFamilyByName(doc, family))
            for (IInstanceType* t : f->GetInstanceTypes())
                names.push_back(t->GetBasicInformation()->GetName());
        return names;
    }

    // This process's server as the editor is told it.
    static QString ServerGuidText()
    {
        return QString::fromStdWString(GuidUtils::ToString(ProcessServer::GetInstance()->GetServerGuid(), false, true));
    }

    // This folder is what identifies a project in the conversation: the editor receives it as
    // mainDocumentPath, and the project list is keyed by it.
    static QString TempPath(IDocument* doc) { return QString::fromStdWString(DocumentPathUtils::GetTempDirectoryPath(doc)); }

    // The file the project keeps the family in.
    static QString FamilyFile(IDocument* doc, const std::wstring& family)
    {
        // Empty when the project has no such family.
        const IFamilyConfigElement* config = IFamilyConfigElement::GetFamilyConfigElementByName(doc, family);
        return config ? QString::fromStdWString(config->GetFamilyDocumentPath(doc)) : QString();
    }

    // The fields of an edit as the editor received them.
    static void ExpectEditFields(const QJsonObject& e, const QString& path, const QString& mainDocumentPath)
    {
        // Three separate checks that do not stop the test, so one run shows every field that
        // differs. A family opened from a file belongs to no project, and its caller passes an
        // empty mainDocumentPath.
        EXPECT_EQ(Str(e, "path"), path);
        EXPECT_EQ(Str(e, "mainDocumentPath"), mainDocumentPath);
        EXPECT_EQ(Str(e, "mainServiceGuid"), ServerGuidText());
    }

    // Mostly used as a wait condition: the scripts add a type with a name of their own, and its
    // arrival in the project shows that the edited family was loaded.
    static bool HasType(IDocument* doc, const std::wstring& family, const std::wstring& type)
    {
        const auto names = TypeNames(doc, family);
        return std::find(names.begin(), names.end(), type) != names.end();
    }

    std::unique_ptr<MainWindow> m_window;
    QString m_samples;
    // The application holds the documents; these pointers are good until TearDown closes them.
    IDocument* m_a = nullptr;
    IDocument* m_b = nullptr;
};

} // namespace

TEST_F(EditFamilyConversationTest, EditStartsTheEditorWaitsForItAndLoadsTheResult)
{
    // StartEditAfterLaunch is what an editor started by the command receives; one that is already
    // running gets StartEdit. A script that names the other one would not react.
    EditorSession editor(QStringLiteral("launch"),
                         QStringLiteral("on StartEditAfterLaunch: add-type 加高型; load-into-project\n"));
    // Selects both instances first to make sure that the family really has two, then narrows to
    // one, because the command acts on a single selected instance.
    Select(m_a, InstancesOf(m_a, L"柱帽1"));
    ASSERT_EQ(ISelection::Get()->GetSelectedObjects(m_a).size(), 2u);
    Select(m_a, {InstancesOf(m_a, L"柱帽1").front()});
    corvid::test::MessageBoxCapture boxes;
    // The answer has to be ready before the command runs, since the question comes up during the
    // wait below. Yes overwrites the family in the project.
    boxes.Answer(BT::Yes);

    ASSERT_TRUE(Run(L"cvEditFamilyCrossProcess"));
    // The command returns before the edit is done; the new type is the sign that the editor
    // started, edited, saved and sent the family back.
    ASSERT_TRUE(corvid::test::WaitFor([&] { return HasType(m_a, L"柱帽1", L"加高型"); }, 60000));

    // Started with the two ready-receiver options joined to their numbers, then the singleton flag.
    const auto starts = editor.Events(QStringLiteral("start"));
    ASSERT_EQ(starts.size(), 1u);
    const QJsonArray args = starts[0].value(QStringLiteral("arguments")).toArray();
    const QString port = QString::number(ProcessServer::GetInstance()->GetPort());
    // The leading space belongs to the argument, and the number is joined to the name without a
    // separator: port 5000 would give " -ReadyRecieverPort5000" as one argument.
    EXPECT_TRUE(args.contains(QStringLiteral(" -ReadyRecieverPort") + port));
    EXPECT_TRUE(args.contains(QStringLiteral(" -ReadyRecieverFunctionType3")));
    EXPECT_TRUE(args.contains(QStringLiteral(" -ForceSingleton")));
    QStringList argList;
    for (const auto& a : args)
        argList << a.toString();
    // Compares positions: with the port option at index 2, the function type has to be at index 3.
    EXPECT_EQ(argList.indexOf(QStringLiteral(" -ReadyRecieverPort") + port) + 1,
              argList.indexOf(QStringLiteral(" -ReadyRecieverFunctionType3")))
        << "the port first, the function type right after it";

    // Operation 21 with the edit, then the user data; the answer to Ready is a StartEdit
    // without content, which the editor ignores.
    const auto received = editor.Events(QStringLiteral("recv"));
    // Keeps only messages of function type 3, the one named in the start arguments. Events come
    // oldest first, so the order in this list is the order in which they were received.
    std::vector<int> ops;
    for (const auto& e : received)
        if (e.value(QStringLiteral("functionType")).toInt() == 3)
            ops.push_back(e.value(QStringLiteral("operation")).toInt());
    const auto at21 = std::find(ops.begin(), ops.end(), 21);
    ASSERT_NE(at21, ops.end());
    // The search starts at the 21 and not at the beginning, so user data that came before the edit
    // would not count.
    EXPECT_NE(std::find(at21, ops.end(), 13), ops.end()) << "user data after the edit";
    ASSERT_FALSE(editor.Events(QStringLiteral("start-edit-ignored")).empty());

    const auto opened = editor.Events(QStringLiteral("opened"));
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(Str(opened[0], "family"), QStringLiteral("柱帽1"));
    const QString familyFile = FamilyFile(m_a, L"柱帽1");
    // Checked first, because an empty path could otherwise equal an empty field in the comparison
    // below.
    ASSERT_FALSE(familyFile.isEmpty());
    ExpectEditFields(opened[0], familyFile, TempPath(m_a));

    // Exactly one question, since the family was already in the project and was loaded once.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, L"构件已被载入，是否覆盖？");
    // The load is the newest undo step, under its own name.
    EXPECT_EQ(m_a->GetUndoName(), L"加载构件");
    EXPECT_FALSE(HasType(m_b, L"柱帽2", L"加高型"));

    // The edit named the project only by its working folder; the window still tells the
    // project's file name, asked of the project after the load.
    const QString told = QStringLiteral("已载入到 sample-project.cvproj");
    // The notice may arrive later than the type, so it is waited for separately. All notices are
    // searched, because it need not be the last one.
    EXPECT_TRUE(corvid::test::WaitFor([&] {
        for (const auto& e : editor.Events(QStringLiteral("notice")))
            if (Str(e, "text") == told)
                return true;
        return false;
    }, 30000)) << "the editor's window does not say which project the family went to";
}

TEST_F(EditFamilyConversationTest, RunningEditorGetsStartEditAndNoUserData)
{
    EditorSession editor(QStringLiteral("running"), QStringLiteral("on StartEdit: add-type 宽型; load-into-project\n"));
    // Started before the command, so that the command finds a registered editor and uses it.
    ASSERT_TRUE(editor.StartEditorDirectly());
    // The family given by name (with one more parameter) wins over an empty selection.
    ISelection::Get()->Clear(m_a);
    corvid::test::MessageBoxCapture boxes;
    boxes.Answer(BT::Yes);
    // The second entry is needed for the name to count: with FamilyName alone the command goes by
    // the selection, which is empty here.
    ASSERT_TRUE(Run(L"cvEditFamilyCrossProcess", {{L"FamilyName", L"台阶1"}, {L"Source", L"test"}}));
    ASSERT_TRUE(corvid::test::WaitFor([&] { return HasType(m_a, L"台阶1", L"宽型"); }, 60000));

    const auto received = editor.Events(QStringLiteral("recv"));
    int startEdits = 0;
    // Looks at every received message whatever its function type, so an edit for a fresh launch
    // (21) or user data (13) would fail the test wherever it came in.
    for (const auto& e : received) {
        const int op = e.value(QStringLiteral("operation")).toInt();
        EXPECT_NE(op, 21);
        EXPECT_NE(op, 13) << "no user data for an editor that ran already";
        // The comparison adds 1 for a StartEdit and 0 for anything else.
        startEdits += op == 3;
    }
    EXPECT_EQ(startEdits, 1);
    const auto opened = editor.Events(QStringLiteral("opened"));
    ASSERT_EQ(opened.size(), 1u);
    ExpectEditFields(opened[0], FamilyFile(m_a, L"台阶1"), TempPath(m_a));
    // The one start event comes from StartEditorDirectly above; a launch by the command would have
    // added a second.
    EXPECT_EQ(editor.Events(QStringLiteral("start")).size(), 1u) << "no second editor started";
}

TEST_F(EditFamilyConversationTest, CommandsThatFindNothingToDoStartNothing)
{
    // No script is needed. The session is here so that an editor started by mistake would write
    // its events where the end of the test looks for them.
    EditorSession editor(QStringLiteral("nothing"));
    corvid::test::MessageBoxCapture boxes;
    corvid::test::DebugWarningCapture warnings;

    ISelection::Get()->Clear(m_a);
    ASSERT_TRUE(Run(L"cvEditFamilyCrossProcess", {{L"FamilyName", L"台阶1"}}));  // only entry: the selection counts
    Select(m_a, InstancesOf(m_a, L"柱帽1"));                                    // two instances
    ASSERT_TRUE(Run(L"cvEditFamilyCrossProcess"));
    ASSERT_TRUE(Run(L"cvOpenFamilyProcess"));                                    // no FamilyPath
    ASSERT_TRUE(Run(L"cvOpenFamilyProcess", {{L"FamilyPath", L""}}));
    // The four commands so far end quietly; the missing FamilyPath shows up only as a debug
    // warning, never as a box for the user.
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(warnings.Contains(L"所需参数FamilyPath不存在"));

    // Now there is a family to edit, but its file is gone. The same is tried with a path given by
    // the caller, and both ways have to tell the user.
    Select(m_a, InstancesOf(m_a, L"缺失族文件构件"));
    ASSERT_TRUE(Run(L"cvEditFamilyCrossProcess"));
    ASSERT_TRUE(Run(L"cvOpenFamilyProcess", {{L"FamilyPath", (m_samples + QStringLiteral("/families/没有.cvfam")).toStdWString()}}));
    // One box from each of the two commands.
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    for (const auto& box : boxes.Boxes()) {
        EXPECT_EQ(box.title, L"族文件已丢失");
        EXPECT_FALSE(box.text.empty());
        EXPECT_EQ(box.buttons, 1);
    }

    // Both traces are checked: the event file, which an editor would have written to, and the
    // registry, where it would have a port.
    EXPECT_TRUE(editor.Events().empty());
    EXPECT_EQ(EditorSession::EditorPort(), 0);
}

TEST_F(EditFamilyConversationTest, NewAndOpenFamilyReachTheRunningEditor)
{
    EditorSession editor(QStringLiteral("newopen"), QStringLiteral("on NewFamily: load-into-project\n"));
    ASSERT_TRUE(editor.StartEditorDirectly());
    // Made before the command, because the new family is tied to the project that is current when
    // the command runs.
    SwitchTo(m_b);
    ASSERT_TRUE(Run(L"cvNewFamilyProcess"));
    // The new family ("族<n>", the first name free in the editor's folder) comes back into the
    // project that was current: B.
    ASSERT_TRUE(editor.WaitForEvent(QStringLiteral("new-family")));
    const auto created = editor.Events(QStringLiteral("new-family"));
    ASSERT_EQ(created.size(), 1u);
    // The name is read from the event because it depends on which names are already taken in the
    // editor's folder.
    const std::wstring name = Str(created[0], "family").toStdWString();
    // A search that may only match at position 0, which makes it a test for the prefix.
    EXPECT_EQ(name.rfind(L"族", 0), 0u);
    EXPECT_EQ(Str(created[0], "mainDocumentPath"), TempPath(m_b));
    EXPECT_EQ(Str(created[0], "mainServiceGuid"), ServerGuidText());
    // B receives the family, and A, which is open as well, must not.
    ASSERT_TRUE(corvid::test::WaitFor([&] { return IFamily::GetFamilyByName(m_b, name) != nullptr; }, 60000));
    EXPECT_EQ(IFamily::GetFamilyByName(m_a, name), nullptr);

    const QString path = m_samples + QStringLiteral("/families/散水1.cvfam");
    ASSERT_TRUE(Run(L"cvOpenFamilyProcess", {{L"FamilyPath", path.toStdWString()}}));
    // The new family was reported as "new-family" and not as "opened", so the count of 1 belongs
    // to this file alone.
    ASSERT_TRUE(corvid::test::WaitFor([&] { return editor.Events(QStringLiteral("opened")).size() == 1; }));
    EXPECT_EQ(Str(editor.Events(QStringLiteral("opened")).front(), "family"), QStringLiteral("散水1"));
    // An opened file names no project: the editor asks for the list when it loads.
    ExpectEditFields(editor.Events(QStringLiteral("opened")).front(), path, QString());
    // Covers both commands: an editor that was running already gets no user data from either.
    for (const auto& e : editor.Events(QStringLiteral("recv")))
        EXPECT_NE(e.value(QStringLiteral("operation")).toInt(), 13);
}

TEST_F(EditFamilyConversationTest, OpenedFamilyAsksForTheProjectsAndGoesWhereTheUserChose)
{
    // The script has two parts: what to do when the edit starts, and which project to pick once
    // the editor has to ask where the family should go.
    EditorSession editor(QStringLiteral("choose"),
                         QStringLiteral("on StartEdit: add-type 选中型; load-into-project\nchoose-project second-project.cvproj\n"));
    ASSERT_TRUE(editor.StartEditorDirectly());
    corvid::test::MessageBoxCapture boxes;
    const QString path = m_samples + QStringLiteral("/families/柱帽2.cvfam");
    boxes.Answer(BT::Yes);
    ASSERT_TRUE(Run(L"cvOpenFamilyProcess", {{L"FamilyPath", path.toStdWString()}}));
    ASSERT_TRUE(corvid::test::WaitFor([&] { return HasType(m_b, L"柱帽2", L"选中型"); }, 60000));
    // A was current when the command ran, so the load itself has brought B to the front.
    EXPECT_EQ(IUiDocumentViewManager::Get()->GetCurrentUiDocument()->GetDbDocument(), m_b);

    // The answer listed both open projects, keyed by their main document paths.
    const auto projects = editor.Events(QStringLiteral("projects"));
    // The editor asked once for the list before it loaded.
    ASSERT_EQ(projects.size(), 1u);
    const QJsonArray listed = projects[0].value(QStringLiteral("projects")).toArray();
    ASSERT_EQ(listed.size(), 2);
    // Collected in a map so that the comparison does not depend on the order in which the projects
    // are listed.
    std::map<QString, QString> nameOfPath;
    for (const auto& p : listed)
        nameOfPath[p.toObject().value(QStringLiteral("path")).toString()] = p.toObject().value(QStringLiteral("name")).toString();
    EXPECT_EQ(nameOfPath, (std::map<QString, QString>{{TempPath(m_a), QStringLiteral("sample-project.cvproj")},
                                                      {TempPath(m_b), QStringLiteral("second-project.cvproj")}}));
    EXPECT_EQ(Str(projects[0], "mainServiceGuid"), ServerGuidText());
}

TEST_F(EditFamilyConversationTest, ProjectRequestWithNoProjectOpenListsNone)
{
    EditorSession editor(QStringLiteral("none"), QStringLiteral("on StartEdit: request-projects\n"));
    ASSERT_TRUE(editor.StartEditorDirectly());
    const QString path = m_samples + QStringLiteral("/families/柱帽2.cvfam");
    ASSERT_TRUE(Run(L"cvOpenFamilyProcess", {{L"FamilyPath", path.toStdWString()}}));
    // The command needs a project; the request itself is answered after the projects closed.
    IUiDocumentViewManager::Get()->CloseAllUiDocuments();
    // An answer has to come even when there is nothing to list. The event then carries an empty
    // array, which the next line checks.
    ASSERT_TRUE(editor.WaitForEvent(QStringLiteral("projects")));
    EXPECT_TRUE(editor.Events(QStringLiteral("projects")).front().value(QStringLiteral("projects")).toArray().isEmpty());
}

TEST_F(EditFamilyConversationTest, EveryReadyIsAnsweredWithTheStoredEdit)
{
    EditorSession editor(QStringLiteral("ready"));
    // Only a running editor has a port to which the answers below can be sent.
    ASSERT_TRUE(editor.StartEditorDirectly());
    // Filled in by hand in place of a command, with the two paths an edit needs. The move hands it
    // over to the project state, from which each answer is made.
    auto content = NewOwner<EditFamilySharedContent>();
    content->SetEditFamilyFilePath((m_samples + QStringLiteral("/families/台阶1.cvfam")).toStdWString());
    content->SetMainDocumentPath(DocumentPathUtils::GetTempDirectoryPath(m_a));
    ComponentEditProjectState::Get()->SetEditFamilySharedContent(std::move(content));

    // Calls the handler of function type 3 directly, as if an editor had reported Ready twice; the
    // port in RpcServerInfo says where the answer goes.
    IProcessServerEventHandle* handler = ProcessServer::GetInstance()->GetEventHandle(3);
    ASSERT_NE(handler, nullptr);
    handler->On(OperationType::Ready, NewOwner<RpcServerInfo>(EditorSession::EditorPort()));
    handler->On(OperationType::Ready, NewOwner<RpcServerInfo>(EditorSession::EditorPort()));
    // Two openings of the same family are expected, one for each Ready, so the stored edit is not
    // used up by the first.
    ASSERT_TRUE(corvid::test::WaitFor([&] { return editor.Events(QStringLiteral("opened")).size() == 2; }));
    for (const auto& e : editor.Events(QStringLiteral("opened")))
        EXPECT_EQ(Str(e, "family"), QStringLiteral("台阶1"));
    // Both answers are StartEdit (3).
    std::vector<int> ops;
    for (const auto& e : editor.Events(QStringLiteral("recv")))
        if (e.value(QStringLiteral("functionType")).toInt() == 3)
            ops.push_back(e.value(QStringLiteral("operation")).toInt());
    // Compares the whole list, so any further message of this type, such as user data (13), would
    // fail as well.
    EXPECT_EQ(ops, (std::vector<int>{3, 3}));
    // Still stored after two answers, ready for another Ready.
    EXPECT_NE(ComponentEditProjectState::Get()->GetEditFamilySharedContent(), nullptr);
}

// The script's fault ends the editor after it has added the type and before it reports EndEdit, so
// the project never hears that the edit is over.
TEST_F(EditFamilyConversationTest, EditorKilledDuringTheEditLeavesTheProjectUsable)
{
    EditorSession editor(QStringLiteral("killed"), QStringLiteral("fault crash-at before-EndEdit\n"
                                                                  "on StartEditAfterLaunch: add-type 丢失型; load-into-project\n"));
    Select(m_a, {InstancesOf(m_a, L"台阶1").front()});
    // Taken before the command, so it also shows that starting an edit leaves the project as it
    // was.
    const std::string before = m_a->GetDocumentHash();
    ASSERT_TRUE(Run(L"cvEditFamilyCrossProcess"));
    ASSERT_TRUE(editor.WaitForEvent(QStringLiteral("fault")));
    // The fault event is written while the registry may still list the editor. The next command
    // has to find none registered, or it would turn to the dead one and not start a new one.
    ASSERT_TRUE(corvid::test::WaitFor([] { return EditorSession::EditorPort() == 0; }));
    EXPECT_EQ(m_a->GetDocumentHash(), before);
    EXPECT_FALSE(HasType(m_a, L"台阶1", L"丢失型"));

    // The next edit starts a fresh editor and goes through.
    editor.SetScript(QStringLiteral("on StartEditAfterLaunch: add-type 新型; load-into-project\n"));
    corvid::test::MessageBoxCapture boxes;
    boxes.Answer(BT::Yes);
    // The instance selected at the start is still selected, so the command needs nothing more.
    ASSERT_TRUE(Run(L"cvEditFamilyCrossProcess"));
    ASSERT_TRUE(corvid::test::WaitFor([&] { return HasType(m_a, L"台阶1", L"新型"); }, 60000));
    // The session collects the events of all its editors: one start for the crashed one and one
    // for the fresh one.
    EXPECT_EQ(editor.Events(QStringLiteral("start")).size(), 2u);
}

// A width changed in the editor reaches the project: after the load every instance of the
// family draws its box that wide, and one undo takes the drawing back with the family.
TEST_F(EditFamilyConversationTest, WidthChangedInTheEditorWidensTheInstancesInTheProject)
{
    EditorSession editor(QStringLiteral("wider"),
                         QStringLiteral("on StartEditAfterLaunch: set-parameter 宽度 1500; load-into-project\n"));
    const std::vector<IInstance*> caps = InstancesOf(m_a, L"柱帽1");
    ASSERT_EQ(caps.size(), 2u);
    // Ids are kept, not pointers, and each measurement looks the element up again, so the test
    // does not depend on the objects staying the same through load and undo.
    std::vector<ElementId> ids;
    for (IInstance* i : caps)
        ids.push_back(i->GetElementId());
    // Width as drawn, taken from the box of the instance's shape. The drawing is a thousandth of
    // the parameter's number: 宽度 1500 is drawn 1.5 wide.
    auto widthOf = [this](const ElementId& id) {
        const auto* instance = dynamic_cast<const IInstance*>(m_a->GetElement(id));
        const Box3d box = instance->GetElementModelShape()->GetGraphicsElementShape()->GetBox();
        return box.GetMax().X() - box.GetMin().X();
    };
    // The starting width, which the undo at the end has to bring back.
    for (const ElementId& id : ids)
        EXPECT_NEAR(widthOf(id), 0.8, 1e-9);
    Select(m_a, {caps.front()});
    corvid::test::MessageBoxCapture boxes;
    boxes.Answer(BT::Yes);

    ASSERT_TRUE(Run(L"cvEditFamilyCrossProcess"));
    // The width is not used as the wait condition, so that a wrong width fails with its number
    // below and not as a timeout.
    ASSERT_TRUE(corvid::test::WaitFor([&] { return m_a->GetUndoName() == L"加载构件"; }, 60000));
    for (const ElementId& id : ids) {
        EXPECT_NEAR(widthOf(id), 1.5, 1e-9);
        const auto* instance = dynamic_cast<const IInstance*>(m_a->GetElement(id));
        const Box3d box = instance->GetElementModelShape()->GetGraphicsElementShape()->GetBox();
        EXPECT_NEAR(box.GetMax().Y() - box.GetMin().Y(), 0.8, 1e-9) << "the depth stays";
        // The box has to grow equally to both sides: from 0.8 to 1.5 adds 0.35 left and right, and
        // its centre stays at the insertion point.
        EXPECT_NEAR(box.GetCenter().X(), instance->GetElementPosition()->GetPositionGeometry2d()->GetLocationPoint().X(), 1e-9)
            << "widened about the insertion point";
    }
    // A single undo has to restore both instances, though only one was selected for the edit.
    ASSERT_TRUE(m_a->Undo());
    for (const ElementId& id : ids)
        EXPECT_NEAR(widthOf(id), 0.8, 1e-9);
}

// The editor reports the end of its edit twice, the second time while the project's overwrite
// question about the first is still open (a real modal box, with its own event loop): the second
// waits for the first load, then asks on its own. One question at a time, one load per answer.
TEST_F(EditFamilyConversationTest, ASecondEndOfEditWaitsForTheFirstQuestionAndLoad)
{
    EditorSession editor(QStringLiteral("twice"), QStringLiteral("fault send-twice EndEdit\n"
                                                                 "on StartEditAfterLaunch: add-type 双载型; load-into-project\n"));
    Select(m_a, {InstancesOf(m_a, L"柱帽1").front()});
    int endEdits = 0;
    // Counts each EndEdit (operation 4) as this process receives it, which can be while the first
    // question is still open. The observer refers to local variables, so it is removed before they
    // go out of scope.
    const int trace = ChannelTrace::AddObserver([&](const ChannelTraceEvent& e) {
        if (e.direction == ChannelTraceEvent::Direction::Received && e.functionType == 3 && e.operationType == 4)
            ++endEdits;
    });
    // The boxes of this test have to be real, since the point is what happens inside their event
    // loop. It is set back to headless below for the tests that follow.
    UiCommonDialog::SetHeadless(false);

    // Answers each box with "keep both", once the second end of the edit is in (or once a second
    // box shows, which is the fault), and notes what the project held when it did.
    int mostOpen = 0;
    // One entry per answered box: whether the first copy was already in the project at that
    // moment. The expected result is false, then true.
    std::vector<bool> firstLoadedBefore;
    QTimer answerer;
    // Runs from the timer because an open box keeps control in its own event loop, where timers
    // still fire.
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        std::vector<QMessageBox*> open;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                open.push_back(box);
        mostOpen = std::max(mostOpen, int(open.size()));
        // With one end received and one box open it waits, to give the second end time to arrive.
        // With two ends and one box it answers. With two boxes open it answers at once, so that
        // the test finishes and fails on mostOpen and not on a timeout.
        if (open.empty() || (endEdits < 2 && open.size() < 2))
            return;
        for (QAbstractButton* button : open.back()->buttons())
            if (button->text() == QStringLiteral("保留两者")) {
                // Noted before the click, because the click lets the load go on and would change
                // the answer.
                firstLoadedBefore.push_back(IFamily::GetFamilyByName(m_a, L"柱帽1(2)") != nullptr);
                button->click();
                // One click per tick. After it the box may be closing, so its buttons are not gone
                // through any further.
                return;
            }
    });
    answerer.start(20);

    ASSERT_TRUE(Run(L"cvEditFamilyCrossProcess"));
    // The third name alone is not enough: the last box has to be closed too before the test goes
    // on. The result is kept and asserted only after the timer, the boxes and the observer have
    // been put back, because a fatal check leaves the test at once.
    const bool bothLoaded = corvid::test::WaitFor(
        [&] { return IFamily::GetFamilyByName(m_a, L"柱帽1(3)") && !QApplication::activeModalWidget(); }, 60000);
    answerer.stop();
    UiCommonDialog::SetHeadless(true);
    ChannelTrace::RemoveObserver(trace);
    ASSERT_TRUE(bothLoaded);

    EXPECT_EQ(endEdits, 2);
    EXPECT_EQ(mostOpen, 1) << "a question was asked over another one";
    // Fatal, since the next two lines read both entries.
    ASSERT_EQ(firstLoadedBefore.size(), 2u);
    EXPECT_FALSE(firstLoadedBefore[0]);
    EXPECT_TRUE(firstLoadedBefore[1]) << "the second question came before the first load";
    EXPECT_TRUE(HasType(m_a, L"柱帽1(2)", L"双载型"));
    // "Keep both" gives each load the next free number: the project's own 柱帽1 stays, the first
    // load becomes 柱帽1(2) and the second 柱帽1(3). A (4) would mean a third load.
    EXPECT_EQ(IFamily::GetFamilyByName(m_a, L"柱帽1(4)"), nullptr);
    // Two loads, each its own undo step.
    ASSERT_TRUE(m_a->Undo());
    // The first undo takes back only the second load, and the next one takes back the first.
    EXPECT_EQ(IFamily::GetFamilyByName(m_a, L"柱帽1(3)"), nullptr);
    EXPECT_NE(IFamily::GetFamilyByName(m_a, L"柱帽1(2)"), nullptr);
    ASSERT_TRUE(m_a->Undo());
    EXPECT_EQ(IFamily::GetFamilyByName(m_a, L"柱帽1(2)"), nullptr);
}

// The project answers each end of an edit with what became of the family, and the editor's
// window says that, not merely that the family went out.
TEST_F(EditFamilyConversationTest, TheEditorIsToldWhatTheProjectMadeOfTheLoad)
{
    // Each row gives the answer in the project's question, the outcome code sent to the editor and
    // the text its window then shows.
    const struct {
        const char* name;
        BT answer;
        const char* outcome;
        const char* notice;
    } rows[] = {
        {"load nothing", BT::No, "not-loaded", "未载入到 sample-project.cvproj：项目中选择了不载入"},
        {"overwrite", BT::Yes, "loaded", "已载入到 sample-project.cvproj"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The row name becomes part of the session name with dashes for spaces: "load nothing"
        // gives "answer-load-nothing". The distance from the start of the table numbers the type:
        // 回答型0 for the first row, 回答型1 for the second.
        EditorSession editor(QStringLiteral("answer-") + QString::fromLatin1(row.name).replace(QLatin1Char(' '), QLatin1Char('-')),
                             // The saved file keeps the type even when it is not loaded: a new one each time.
                             QStringLiteral("on StartEditAfterLaunch: add-type 回答型%1; load-into-project\n").arg(int(&row - rows)));
        Select(m_a, {InstancesOf(m_a, L"柱帽1").front()});
        // Taken anew for each row, just before the command, so the comparison at the end covers
        // this row's edit alone.
        const std::string hashBefore = m_a->GetDocumentHash();
        corvid::test::MessageBoxCapture boxes;
        boxes.Answer(row.answer);
        ASSERT_TRUE(Run(L"cvEditFamilyCrossProcess"));
        // -1 means no filter by operation; it is given only to reach the timeout behind it.
        ASSERT_TRUE(editor.WaitForEvent(QStringLiteral("load-answered"), -1, 60000));
        const auto answered = editor.Events(QStringLiteral("load-answered"));
        ASSERT_EQ(answered.size(), 1u);
        EXPECT_EQ(Str(answered[0], "outcome"), QString::fromLatin1(row.outcome));
        EXPECT_EQ(Str(answered[0], "project"), QStringLiteral("sample-project.cvproj"));
        EXPECT_EQ(Str(answered[0], "family"), QStringLiteral("柱帽1"));
        // Only the newest notice counts, so an earlier one that merely says the family was sent
        // does not satisfy the check, and the wait goes on until the answer has replaced it.
        EXPECT_TRUE(corvid::test::WaitFor([&] {
            const auto notices = editor.Events(QStringLiteral("notice"));
            return !notices.empty() && Str(notices.back(), "text") == QString::fromUtf8(row.notice);
        })) << row.notice;
        // Compares two truth values: after No the hash has to be the same, after Yes it has to
        // differ.
        EXPECT_EQ(m_a->GetDocumentHash() == hashBefore, row.answer == BT::No);
    }
}
