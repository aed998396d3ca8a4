// The editor's side of the EditFamily conversation, with the real AppComponentEditor.exe and this
// test process as the project: start, change, save and hand back; new families; the project
// question for a family opened without a project.

#include "EditorFixtures.h"
#include "EditorProcess.h"
#include "KeylessListener.h"

#include "qolt/EditFamilySharedContent.h"
#include "qolt/EditFamilySharedLoadAnswer.h"
#include "qolt/LoadFamilyToProjectSharedContent.h"
#include "qolt/RpcServerInfo.h"
#include "qolt/RuntimeFolder.h"
#include "qolt/UserDataSharedContent.h"

#include "RecoveryCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>

using namespace corvid::test;

namespace {

const QString kProjectA = QStringLiteral("/tmp/corvid/temp/项目A/");
const QString kProjectB = QStringLiteral("/tmp/corvid/temp/项目B/");

std::wstring W(const QString& s)
{
    return s.toStdWString();
}

unsigned Mode(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0u;
}

qolt::FamilyFileData ReadBack(const QString& path)
{
    qolt::FamilyFileData data;
    std::wstring error;
    EXPECT_TRUE(qolt::FamilyFile::Read(W(path), data, &error)) << QString::fromStdWString(error).toStdString();
    return data;
}

class EditFamilyTest : public EditorProcessTest {
protected:
    // Starts the editor with the script (in the language of CORVID_LANG=language when one is
    // given); with a receiver it reports Ready to this process. Its port, or 0.
    std::uint16_t StartEditor(const QString& name, const QString& script, bool withReceiver = true,
                              const QString& language = QString())
    {
        m_editor = &NewEditor(name);
        m_editor->SetScript(script);
        if (!language.isEmpty())
            m_editor->SetEnv(QStringLiteral("CORVID_LANG"), language);
        QStringList args;
        if (withReceiver)
            args << QStringLiteral(" -ReadyRecieverPort%1").arg(project().Port()) << QStringLiteral(" -ReadyRecieverFunctionType3");
        args << QStringLiteral(" -ForceSingleton");
        EXPECT_TRUE(m_editor->Start(args));
        EXPECT_TRUE(m_editor->WaitForLine());
        if (withReceiver)
            EXPECT_TRUE(project().WaitFor(kEditFamily, kReady));
        return m_editor->ReadyPort();
    }

    QString Family(const QString& name, double width)
    {
        const QString path = WriteFamily(corvid::test::TempDir(QStringLiteral("families-") + name), name, FamilyWithWidth(width));
        EXPECT_FALSE(path.isEmpty());
        return QFileInfo(path).absoluteFilePath();
    }

    qolt::EditFamilySharedContent Content(const QString& file, const QString& mainDocumentPath,
                                          const std::wstring& guid = std::wstring())
    {
        qolt::EditFamilySharedContent c;
        c.SetMainServiceGuid(guid.empty() ? project().GuidText() : guid);
        c.SetMainDocumentPath(W(mainDocumentPath));
        c.SetEditFamilyFilePath(W(file));
        if (!file.isEmpty())
            c.SetFamilyName(W(QFileInfo(file).completeBaseName()));
        return c;
    }

    void Send(std::uint16_t port, int operation, const qolt::NdbObject* content)
    {
        ASSERT_TRUE(qolt::CommunicationProtocolUtils::SendIpcMessage(port, kEditFamily, operation, content));
    }

    // Answers the editor's question for open projects with these (main document path -> name).
    void AnswerProjects(std::map<std::wstring, std::wstring> projects)
    {
        project().SetResponder([this, projects](const Received& r) {
            const auto* request = r.As<qolt::LoadFamilyToProjectSharedContent>();
            if (r.operation != kRequestProjectDocument || !request)
                return;
            qolt::LoadFamilyToProjectSharedContent answer;
            answer.SetRequestPort(request->GetRequestPort());
            for (const auto& kv : projects)
                answer.AddMainDocumentPathToNameMap(kv.first, kv.second);
            answer.SetMainServiceGuid(project().GuidText());
            qolt::CommunicationProtocolUtils::SendIpcMessage(request->GetRequestPort(), kEditFamily, kProjectDocument, &answer);
        });
    }

    bool BoxShown(const QString& text)
    {
        return m_editor->WaitForEvent(QStringLiteral("message-box"), [&](const QJsonObject& e) {
            return e.value(QStringLiteral("text")).toString() == text;
        });
    }

    void CloseApp(std::uint16_t port)
    {
        ASSERT_TRUE(qolt::CommunicationProtocolUtils::SendIpcMessage(port, 4, 17, nullptr));
        EXPECT_EQ(m_editor->WaitForExit(), 0);
    }

    EditorProcess* m_editor = nullptr;
};

struct ReachCase {
    const char* name;
    bool withReceiver;
    bool knownGuid;
    bool reaches;
};

class EditFamilyReachTest : public EditFamilyTest, public ::testing::WithParamInterface<ReachCase> {};

// The edit command's road after a launch: StartEditAfterLaunch, the scripted change, the save and
// EndEdit to the project found by its GUID in the registry, else at the ready receiver.
TEST_P(EditFamilyReachTest, ChangedFamilyGoesBack)
{
    const ReachCase& c = GetParam();
    const std::uint16_t port = StartEditor(QString::fromLatin1(c.name),
                                           QStringLiteral("on StartEditAfterLaunch: set-parameter 宽度 600; save; load-into-project\n"),
                                           c.withReceiver);
    ASSERT_NE(port, 0);
    const QString file = Family(QStringLiteral("柱帽1"), 500);
    const std::wstring guid =
        c.knownGuid ? project().GuidText() : qolt::GuidUtils::ToString(qolt::GuidUtils::NewGuid(), false, true);
    const qolt::EditFamilySharedContent content = Content(file, kProjectA, guid);
    Send(port, kStartEditAfterLaunch, &content);

    ASSERT_TRUE(m_editor->WaitForEvent(QStringLiteral("saved")));
    if (c.reaches) {
        const Received* end = project().WaitFor(kEditFamily, kEndEdit);
        ASSERT_TRUE(end);
        const auto* back = end->As<qolt::EditFamilySharedContent>();
        ASSERT_TRUE(back);
        EXPECT_EQ(back->GetEditFamilyFilePath(), W(file));
        EXPECT_EQ(back->GetMainDocumentPath(), W(kProjectA));
        EXPECT_EQ(back->GetMainServiceGuid(), guid);
    } else {
        EXPECT_TRUE(BoxShown(QStringLiteral("找不到要载入族的项目。")));
        EXPECT_EQ(project().Count(kEditFamily, kEndEdit), 0);
    }
    // Saved either way, with the change, atomically into the file it came from.
    const qolt::FamilyFileData saved = ReadBack(file);
    ASSERT_EQ(saved.instanceTypes.size(), 2u);
    EXPECT_EQ(Width(saved.instanceTypes[0]), 600);
    EXPECT_EQ(Width(saved.instanceTypes[1]), 500);
    EXPECT_TRUE(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files).size() == 1) << "no temporary file left";
    CloseApp(port);
}

INSTANTIATE_TEST_SUITE_P(
    ProjectPort, EditFamilyReachTest,
    ::testing::Values(ReachCase{"ReceiverAndRegistry", true, true, true},
                      ReachCase{"RegistryOnly", false, true, true},
                      ReachCase{"ReceiverOnly", true, false, true},
                      ReachCase{"Neither", false, false, false}),
    [](const ::testing::TestParamInfo<ReachCase>& info) { return std::string(info.param.name); });

// The project is gone and its port is held by a listener without the key: the family is saved,
// nothing of it reaches that listener, and the load is not reported as done.
TEST_F(EditFamilyTest, AProjectPortHeldByAListenerWithoutTheKeyGetsNothing)
{
    corvid::test::KeylessListener stranger;
    m_editor = &NewEditor(QStringLiteral("keyless-project"));
    m_editor->SetScript(QStringLiteral("on StartEditAfterLaunch: set-parameter 宽度 600; save; load-into-project\n"));
    ASSERT_TRUE(m_editor->Start({QStringLiteral(" -ReadyRecieverPort%1").arg(stranger.Port()),
                                 QStringLiteral(" -ReadyRecieverFunctionType3"), QStringLiteral(" -ForceSingleton")}));
    ASSERT_TRUE(m_editor->WaitForLine());
    const std::uint16_t port = m_editor->ReadyPort();
    ASSERT_NE(port, 0);
    const QString file = Family(QStringLiteral("柱帽1"), 500);
    const qolt::EditFamilySharedContent content =
        Content(file, kProjectA, qolt::GuidUtils::ToString(qolt::GuidUtils::NewGuid(), false, true));
    Send(port, kStartEditAfterLaunch, &content);

    EXPECT_TRUE(BoxShown(QStringLiteral("找不到要载入族的项目。")));
    EXPECT_EQ(Width(ReadBack(file).instanceTypes[0]), 600);
    const QByteArray received = stranger.Received();
    EXPECT_FALSE(received.isEmpty()) << "the editor did try the port";
    for (const QByteArray& form : {file.toUtf8(), QByteArray(reinterpret_cast<const char*>(file.utf16()), file.size() * 2),
                                   QFileInfo(file).completeBaseName().toUtf8()}) {
        EXPECT_FALSE(received.contains(form));
        QByteArray swapped = form;
        for (int i = 0; i + 1 < swapped.size(); i += 2)
        {
            const char first = swapped[i];
            swapped[i] = swapped[i + 1];
            swapped[i + 1] = first;
        }
        EXPECT_FALSE(received.contains(swapped));
    }
    EXPECT_EQ(project().Count(kEditFamily, kEndEdit), 0);
    CloseApp(port);
}

TEST_F(EditFamilyTest, NewFamilyTakesTheFirstFreeName)
{
    const struct {
        const char* name;
        QStringList existing;
        const char* family;
    } cases[] = {
        {"EmptyWorkFolder", {}, "族1"},
        {"TwoSavedBefore", {QStringLiteral("族1"), QStringLiteral("族2")}, "族3"},
    };
    for (const auto& c : cases) {
        project().Clear();
        const QString work = corvid::test::RuntimeDir() + QStringLiteral("/editor-families");
        QDir(work).removeRecursively();
        ASSERT_TRUE(qolt::RuntimeFolder::EnsurePrivateDir(work, nullptr));
        for (const QString& name : c.existing)
            ASSERT_FALSE(WriteFamily(work, name, FamilyWithWidth(1)).isEmpty());

        const std::uint16_t port = StartEditor(
            QStringLiteral("new-") + QString::fromLatin1(c.name),
            QStringLiteral("on NewFamily: set-parameter 宽度 800; add-type 类型2; load-into-project\n"));
        ASSERT_NE(port, 0);
        const qolt::EditFamilySharedContent content = Content(QString(), kProjectB);
        Send(port, kNewFamily, &content);

        const Received* end = project().WaitFor(kEditFamily, kEndEdit);
        ASSERT_TRUE(end) << c.name;
        const auto* back = end->As<qolt::EditFamilySharedContent>();
        ASSERT_TRUE(back);
        const QString expected = work + QLatin1Char('/') + QString::fromUtf8(c.family) + QStringLiteral(".cvfam");
        EXPECT_EQ(QString::fromStdWString(back->GetEditFamilyFilePath()).toStdString(), expected.toStdString()) << c.name;
        EXPECT_EQ(back->GetMainDocumentPath(), W(kProjectB));
        EXPECT_EQ(back->GetMainServiceGuid(), project().GuidText());
        const qolt::FamilyFileData saved = ReadBack(expected);
        ASSERT_EQ(saved.instanceTypes.size(), 2u) << c.name;
        EXPECT_EQ(saved.instanceTypes[1].name, L"类型2");
        EXPECT_EQ(Width(saved.instanceTypes[0]), 800);
        EXPECT_EQ(Width(saved.instanceTypes[1]), 800);
        CloseApp(port);
        m_editors.clear();
    }
}

// A StartEdit that would replace a family with unsaved changes asks first: without an answer the
// work is kept and the replacement refused; "discard" drops it, "save" writes it, then the new
// family opens.
TEST_F(EditFamilyTest, AnEditWithUnsavedChangesIsNotReplacedWithoutAnAnswer)
{
    const std::uint16_t port = StartEditor(QStringLiteral("unsaved"),
                                           QStringLiteral("on StartEdit: set-parameter 宽度 650; request-projects\n"
                                                          "on UserData: answer-unsaved discard; request-projects\n"
                                                          "on StartEdit: set-parameter 宽度 700; request-projects\n"
                                                          "on UserData: answer-unsaved save; request-projects\n"));
    ASSERT_NE(port, 0);
    const QString a = Family(QStringLiteral("柱帽1"), 500), b = Family(QStringLiteral("柱帽2"), 100);
    const qolt::EditFamilySharedContent toA = Content(a, kProjectA), toB = Content(b, kProjectA);
    qolt::UserDataSharedContent user;
    // request-projects marks where the script has got to; the answer lets its rule end.
    AnswerProjects({{W(kProjectA), L"项目A.cvproj"}});

    Send(port, kStartEdit, &toA);
    ASSERT_TRUE(project().WaitFor(kEditFamily, kRequestProjectDocument, 0)) << "the first rule did not run";
    Send(port, kStartEdit, &toB);
    ASSERT_TRUE(m_editor->WaitForEvent(QStringLiteral("replace-refused")));
    EXPECT_EQ(m_editor->Events(QStringLiteral("opened")).size(), 1u) << "the unsaved family was replaced";
    EXPECT_TRUE(m_editor->WaitForEvent(QStringLiteral("notice"), [](const QJsonObject& e) {
        return e.value(QStringLiteral("text")).toString().startsWith(QStringLiteral("族“柱帽1”有未保存的修改，已保留"));
    })) << "the window does not say why";

    Send(port, kUserData, &user); // queues "discard"
    ASSERT_TRUE(project().WaitFor(kEditFamily, kRequestProjectDocument, 1));
    Send(port, kStartEdit, &toB);
    ASSERT_TRUE(m_editor->WaitForEvent(QStringLiteral("changes-dropped")));
    ASSERT_TRUE(corvid::test::WaitFor([&] { return m_editor->Events(QStringLiteral("opened")).size() == 2; }));
    EXPECT_EQ(Width(ReadBack(a).instanceTypes[0]), 500) << "discarded changes were written";

    ASSERT_TRUE(project().WaitFor(kEditFamily, kRequestProjectDocument, 2)) << "the second rule did not run";
    Send(port, kUserData, &user); // queues "save"
    ASSERT_TRUE(project().WaitFor(kEditFamily, kRequestProjectDocument, 3));
    Send(port, kStartEdit, &toA);
    ASSERT_TRUE(corvid::test::WaitFor([&] { return m_editor->Events(QStringLiteral("opened")).size() == 3; }));
    EXPECT_EQ(Width(ReadBack(b).instanceTypes[0]), 700) << "the answer save did not save";
    CloseApp(port);
}

// With CORVID_LANG=en the editor's messages built from data read in English too: a refused
// value and the notice of a refused replacement.
TEST_F(EditFamilyTest, MessagesBuiltFromDataAreEnglishWithTheEnglishTranslation)
{
    const std::uint16_t port = StartEditor(QStringLiteral("english"),
                                           QStringLiteral("on StartEdit: set-parameter 宽度 650; set-parameter 宽度 wide\n"),
                                           true, QStringLiteral("en"));
    ASSERT_NE(port, 0);
    const qolt::EditFamilySharedContent toA = Content(Family(QStringLiteral("柱帽1"), 500), kProjectA);
    const qolt::EditFamilySharedContent toB = Content(Family(QStringLiteral("柱帽2"), 100), kProjectA);
    Send(port, kStartEdit, &toA);
    EXPECT_TRUE(m_editor->WaitForEvent(QStringLiteral("script-failed"), [](const QJsonObject& e) {
        return e.value(QStringLiteral("error")).toString() == QStringLiteral("Parameter \"宽度\" needs a number: wide");
    })) << "the refused value is not told in English";
    Send(port, kStartEdit, &toB);
    EXPECT_TRUE(m_editor->WaitForEvent(QStringLiteral("notice"), [](const QJsonObject& e) {
        return e.value(QStringLiteral("text")).toString() ==
               QStringLiteral("The family \"柱帽1\" has unsaved changes, which are kept; not done: opening \"柱帽2.cvfam\"");
    })) << "the refused replacement is not told in English";
    // The family keeps its unsaved changes, so a CloseApp would not end the editor: the test's
    // end does.
}

// The project's CloseApp asks about unsaved changes as closing the window does: without an
// answer the editor keeps them and runs on; answered "save", it saves and ends.
TEST_F(EditFamilyTest, CloseAppAsksAboutUnsavedChangesFirst)
{
    const std::uint16_t port = StartEditor(QStringLiteral("closeapp"),
                                           QStringLiteral("on StartEdit: set-parameter 宽度 650; request-projects\n"
                                                          "on UserData: answer-unsaved save; request-projects\n"));
    ASSERT_NE(port, 0);
    const QString a = Family(QStringLiteral("柱帽1"), 500);
    const qolt::EditFamilySharedContent toA = Content(a, kProjectA);
    AnswerProjects({{W(kProjectA), L"项目A.cvproj"}});
    Send(port, kStartEdit, &toA);
    ASSERT_TRUE(project().WaitFor(kEditFamily, kRequestProjectDocument, 0)) << "the edit did not run";

    ASSERT_TRUE(qolt::CommunicationProtocolUtils::SendIpcMessage(port, 4, 17, nullptr));
    ASSERT_TRUE(m_editor->WaitForEvent(QStringLiteral("replace-refused"), [](const QJsonObject& e) {
        return e.value(QStringLiteral("for")).toString() == QStringLiteral("关闭构件编辑器");
    }));
    EXPECT_TRUE(m_editor->Running()) << "the editor ended with unsaved changes";
    EXPECT_EQ(Width(ReadBack(a).instanceTypes[0]), 500);

    qolt::UserDataSharedContent user;
    Send(port, kUserData, &user); // queues "save"
    ASSERT_TRUE(project().WaitFor(kEditFamily, kRequestProjectDocument, 1));
    CloseApp(port);
    EXPECT_EQ(Width(ReadBack(a).instanceTypes[0]), 650) << "the answer save did not save";
}

// A family the project handed over names the project only by its working folder: the editor asks
// the project once for its names and remembers the answer. A load made while the answer is still
// on its way waits for that answer, which then names the project on the window; later loads are
// told at once, without asking.
TEST_F(EditFamilyTest, TheProjectIsAskedForItsNamesOnce)
{
    const std::uint16_t port = StartEditor(QStringLiteral("names-once"),
                                           QStringLiteral("on StartEdit: load-into-project\n"
                                                          "on StartEdit: load-into-project\n"
                                                          "on StartEdit: load-into-project\n"));
    ASSERT_NE(port, 0);
    const qolt::EditFamilySharedContent toA = Content(Family(QStringLiteral("柱帽1"), 500), kProjectA);
    auto notices = [&](const QString& text) {
        int n = 0;
        for (const QJsonObject& e : m_editor->Events(QStringLiteral("notice")))
            n += e.value(QStringLiteral("text")).toString() == text ? 1 : 0;
        return n;
    };
    const QString unnamed = QStringLiteral("已交给项目，等待项目载入");
    const QString named = QStringLiteral("已交给 项目A.cvproj，等待项目载入");

    // Two loads before the project answers.
    Send(port, kStartEdit, &toA);
    ASSERT_TRUE(project().WaitFor(kEditFamily, kEndEdit, 0));
    const Received* request = project().WaitFor(kEditFamily, kRequestProjectDocument, 0);
    ASSERT_TRUE(request);
    ASSERT_TRUE(request->As<qolt::LoadFamilyToProjectSharedContent>());
    const std::uint16_t answerPort = request->As<qolt::LoadFamilyToProjectSharedContent>()->GetRequestPort();
    Send(port, kStartEdit, &toA);
    ASSERT_TRUE(project().WaitFor(kEditFamily, kEndEdit, 1));
    ASSERT_TRUE(corvid::test::WaitFor([&] { return notices(unnamed) == 2; }));

    qolt::LoadFamilyToProjectSharedContent answer;
    answer.SetRequestPort(answerPort);
    answer.AddMainDocumentPathToNameMap(W(kProjectA), L"项目A.cvproj");
    answer.SetMainServiceGuid(project().GuidText());
    ASSERT_TRUE(qolt::CommunicationProtocolUtils::SendIpcMessage(answerPort, kEditFamily, kProjectDocument, &answer));
    EXPECT_TRUE(corvid::test::WaitFor([&] { return notices(named) == 1; })) << "the awaited answer did not name the project";

    // Known now: told at once. Its EndEdit comes after anything the earlier loads sent.
    Send(port, kStartEdit, &toA);
    ASSERT_TRUE(project().WaitFor(kEditFamily, kEndEdit, 2));
    ASSERT_TRUE(corvid::test::WaitFor([&] { return notices(named) == 2; }));
    EXPECT_EQ(notices(unnamed), 2);
    EXPECT_EQ(project().Count(kEditFamily, kRequestProjectDocument), 1);
    CloseApp(port);
}

// The project answers Ready with a content-less StartEdit when no module set up an edit; that, and
// a StartEdit of the wrong class, change nothing.
TEST_F(EditFamilyTest, StartEditWithoutContentChangesNothing)
{
    const std::uint16_t port = StartEditor(QStringLiteral("nocontent"), QStringLiteral("on UserData: load-into-project\n"));
    ASSERT_NE(port, 0);
    const QString file = Family(QStringLiteral("柱帽1"), 500);
    const qolt::EditFamilySharedContent content = Content(file, kProjectA);
    Send(port, kStartEdit, &content);
    ASSERT_TRUE(m_editor->WaitForEvent(QStringLiteral("opened")));

    Send(port, kStartEdit, nullptr);
    const qolt::RpcServerInfo wrongClass(1234);
    Send(port, kStartEdit, &wrongClass);
    ASSERT_TRUE(corvid::test::WaitFor([&] { return m_editor->Events(QStringLiteral("start-edit-ignored")).size() == 2; }));
    EXPECT_EQ(m_editor->Events(QStringLiteral("opened")).size(), 1u);

    qolt::UserDataSharedContent user;
    Send(port, kUserData, &user);
    const Received* end = project().WaitFor(kEditFamily, kEndEdit);
    ASSERT_TRUE(end);
    ASSERT_TRUE(end->As<qolt::EditFamilySharedContent>());
    EXPECT_EQ(end->As<qolt::EditFamilySharedContent>()->GetEditFamilyFilePath(), W(file)) << "the family open before";
    EXPECT_EQ(end->As<qolt::EditFamilySharedContent>()->GetMainDocumentPath(), W(kProjectA));
    CloseApp(port);
}

struct ChoiceCase {
    const char* name;
    std::map<std::wstring, std::wstring> projects;
    const char* choice; // script line, may be empty
    QString expectedPath; // empty: nothing is loaded
    const char* box;      // the box that tells the user, if any
};

class EditFamilyChoiceTest : public EditFamilyTest, public ::testing::WithParamInterface<ChoiceCase> {};

// The open command's StartEdit has no main document path: on load the editor asks the project
// which projects are open and, with several, the user (here the script) picks one.
TEST_P(EditFamilyChoiceTest, OpenedFamilyGoesToTheChosenProject)
{
    const ChoiceCase& c = GetParam();
    const std::uint16_t port =
        StartEditor(QString::fromLatin1(c.name), QStringLiteral("on StartEdit: set-parameter 宽度 650; load-into-project\n") +
                                                     QString::fromUtf8(c.choice) + QLatin1Char('\n'));
    ASSERT_NE(port, 0);
    AnswerProjects(c.projects);
    const QString file = Family(QStringLiteral("独立基础1"), 500);
    const qolt::EditFamilySharedContent content = Content(file, QString());
    Send(port, kStartEdit, &content);

    const Received* request = project().WaitFor(kEditFamily, kRequestProjectDocument);
    ASSERT_TRUE(request);
    ASSERT_TRUE(request->As<qolt::LoadFamilyToProjectSharedContent>());
    EXPECT_EQ(request->As<qolt::LoadFamilyToProjectSharedContent>()->GetRequestPort(), port) << "the answer comes to the editor";

    if (!c.expectedPath.isEmpty()) {
        const Received* end = project().WaitFor(kEditFamily, kEndEdit);
        ASSERT_TRUE(end);
        const auto* back = end->As<qolt::EditFamilySharedContent>();
        ASSERT_TRUE(back);
        EXPECT_EQ(QString::fromStdWString(back->GetMainDocumentPath()).toStdString(), c.expectedPath.toStdString());
        EXPECT_EQ(back->GetEditFamilyFilePath(), W(file));
        EXPECT_EQ(back->GetMainServiceGuid(), project().GuidText());
        const QString told = QStringLiteral("已交给 %1，等待项目载入").arg(QString::fromStdWString(c.projects.at(W(c.expectedPath))));
        EXPECT_TRUE(m_editor->WaitForEvent(QStringLiteral("notice"), [&](const QJsonObject& e) {
            return e.value(QStringLiteral("text")).toString() == told;
        })) << "the window does not say where the family went: " << told.toStdString();
    } else {
        if (c.box)
            EXPECT_TRUE(BoxShown(QString::fromUtf8(c.box)));
        else
            EXPECT_TRUE(m_editor->WaitForEvent(QStringLiteral("load-cancelled")));
        EXPECT_EQ(project().Count(kEditFamily, kEndEdit), 0);
    }
    EXPECT_EQ(Width(ReadBack(file).instanceTypes[0]), 650) << "saved before asking";
    CloseApp(port);
}

const std::map<std::wstring, std::wstring> kTwoProjects = {{W(kProjectA), L"A.cvproj"}, {W(kProjectB), L"B.cvproj"}};

INSTANTIATE_TEST_SUITE_P(
    Projects, EditFamilyChoiceTest,
    ::testing::Values(ChoiceCase{"ChosenByName", kTwoProjects, "choose-project B.cvproj", kProjectB, nullptr},
                      ChoiceCase{"ChosenByPosition", kTwoProjects, "choose-project 1", kProjectA, nullptr},
                      ChoiceCase{"ChoiceCancelled", kTwoProjects, "choose-project cancel", QString(), nullptr},
                      ChoiceCase{"NoScriptedChoice", kTwoProjects, "", QString(), nullptr},
                      ChoiceCase{"ChoiceNamesNoProject", kTwoProjects, "choose-project C.cvproj", QString(), nullptr},
                      ChoiceCase{"OnlyOneIsTaken", {{W(kProjectB), L"B.cvproj"}}, "", kProjectB, nullptr},
                      ChoiceCase{"NoneOpen", {}, "", QString(), "没有打开的项目，不能载入族。"}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// A family that cannot be saved is not handed back: the user is told why, no EndEdit goes out,
// and the family file keeps its old bytes. Either the editor runs with a file-size limit below
// the family's size, as on a full disk (the family carries a long text so that it, and not the
// editor's small event file, meets the limit), or the family file was made read-only.
TEST_F(EditFamilyTest, AFamilyThatCannotBeSavedIsNotHandedBack)
{
    struct Row {
        const char* name;
        qint64 fileSizeLimit; // 0: none
        bool readOnly;
        const char* reason;
    };
    const Row rows[] = {{"full-disk", 100000, false, "File too large"}, {"read-only", 0, true, "File is not writable"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        project().Clear();
        qolt::FamilyFileData data = FamilyWithWidth(500);
        qolt::FamilyParameterData note;
        note.definition = qolt::UniIdentity(qolt::Guid{0x5C0FFEE1, 0x0003, 0x0004, {1, 2, 3, 4, 5, 6, 7, 8}}, L"说明");
        note.storageType = qolt::ParameterStorageType::String;
        note.stringValue = std::wstring(200000, L'x');
        data.instanceTypes.at(0).parameters.push_back(note);
        const QString file =
            QFileInfo(WriteFamily(corvid::test::TempDir(QStringLiteral("families-") + QLatin1String(row.name)), QStringLiteral("柱帽1"), data))
                .absoluteFilePath();
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        ASSERT_GT(before.size(), 200000);
        if (row.readOnly)
            ASSERT_TRUE(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));

        EditorProcess& editor = NewEditor(QLatin1String(row.name));
        m_editor = &editor;
        editor.SetScript(QStringLiteral("on StartEdit: set-parameter 宽度 700; load-into-project\n"));
        if (row.fileSizeLimit > 0)
            editor.SetFileSizeLimit(row.fileSizeLimit);
        ASSERT_TRUE(editor.Start({QStringLiteral(" -ReadyRecieverPort%1").arg(project().Port()),
                                  QStringLiteral(" -ReadyRecieverFunctionType3"), QStringLiteral(" -ForceSingleton")}));
        ASSERT_TRUE(editor.WaitForLine());
        ASSERT_TRUE(project().WaitFor(kEditFamily, kReady));
        const qolt::EditFamilySharedContent content = Content(file, kProjectA);
        Send(editor.ReadyPort(), kStartEdit, &content);

        EXPECT_TRUE(BoxShown(QStringLiteral("无法写入文件：%1（%2）").arg(file, QLatin1String(row.reason))));
        EXPECT_TRUE(editor.Events(QStringLiteral("saved")).empty());
        EXPECT_EQ(project().Count(kEditFamily, kEndEdit), 0);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);
        f.close();
        EXPECT_EQ(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(file).fileName()});
        if (row.readOnly)
            EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther), 0);
        // The changes that could not be written stay with the editor: the project's CloseApp does
        // not end it without an answer.
        ASSERT_TRUE(qolt::CommunicationProtocolUtils::SendIpcMessage(editor.ReadyPort(), 4, 17, nullptr));
        EXPECT_TRUE(editor.WaitForEvent(QStringLiteral("replace-refused")));
        EXPECT_TRUE(editor.Running());
        m_editor = nullptr;
        m_editors.clear();
    }
}

TEST_F(EditFamilyTest, CrashBeforeEndEditLeavesTheSavedFile)
{
    const std::uint16_t port = StartEditor(QStringLiteral("crash"), QStringLiteral("fault crash-at before-EndEdit\n"
                                                                                   "on StartEdit: set-parameter 宽度 700; load-into-project\n"));
    ASSERT_NE(port, 0);
    const QString file = Family(QStringLiteral("柱帽1"), 500);
    const qolt::EditFamilySharedContent content = Content(file, kProjectA);
    Send(port, kStartEdit, &content);
    EXPECT_EQ(m_editor->WaitForExit(), -1);
    EXPECT_EQ(m_editor->ExitStatus(), QProcess::CrashExit);
    EXPECT_EQ(project().Count(kEditFamily, kEndEdit), 0);
    EXPECT_EQ(Width(ReadBack(file).instanceTypes[0]), 700);
}

// Unsaved work outlives a killed editor: the copy it kept (private, in the runtime folder) is
// offered at the next start; kept for later it waits, restored it is the family again, with its
// changes and its file, and saving it removes the copy.
TEST_F(EditFamilyTest, AKilledEditorsUnsavedWorkIsRestoredAtTheNextStart)
{
    // Editors that earlier cases of this program crashed may have left copies of their own in the
    // runtime folder they share with this one; this case counts only what its editors leave.
    ASSERT_TRUE(QDir(corvid::test::RuntimeDir() + QStringLiteral("/editor-recovery")).removeRecursively());
    const std::uint16_t port = StartEditor(QStringLiteral("recovery-killed"), QStringLiteral("on StartEdit: set-parameter 宽度 777\n"));
    ASSERT_NE(port, 0);
    const QString file = Family(QStringLiteral("柱帽1"), 500);
    const qolt::EditFamilySharedContent content = Content(file, kProjectA);
    Send(port, kStartEdit, &content);
    ASSERT_TRUE(m_editor->WaitForEvent(QStringLiteral("parameter-set")));
    ASSERT_TRUE(m_editor->WaitForEvent(QStringLiteral("recovery-written")));
    const QString copy = m_editor->Events(QStringLiteral("recovery-written")).back().value(QStringLiteral("path")).toString();
    const QFileInfo copyInfo(copy), folderInfo(QFileInfo(copy).absolutePath()), rootInfo(folderInfo.absolutePath());
    EXPECT_EQ(Mode(copy), 0600u);
    EXPECT_EQ(Mode(folderInfo.absoluteFilePath()), 0700u);
    EXPECT_EQ(Mode(rootInfo.absoluteFilePath()), 0700u);
    EXPECT_EQ(rootInfo.absolutePath(), QDir(corvid::test::RuntimeDir()).absolutePath());

    ASSERT_EQ(::kill(static_cast<pid_t>(m_editor->Pid()), SIGKILL), 0);
    EXPECT_EQ(m_editor->WaitForExit(), -1);
    EXPECT_EQ(Width(ReadBack(file).instanceTypes[0]), 500);
    ASSERT_TRUE(QFileInfo::exists(copy)) << "the kill took the copy";

    auto offered = [](EditorProcess& editor, const QString& answer) {
        return editor.WaitForEvent(QStringLiteral("recovery-offered"), [&](const QJsonObject& e) {
            return e.value(QStringLiteral("family")).toString() == QStringLiteral("柱帽1") &&
                   e.value(QStringLiteral("answer")).toString() == answer;
        });
    };
    // Without an answer the copy is kept for a later start.
    const std::uint16_t later = StartEditor(QStringLiteral("recovery-later"), QStringLiteral("# no answer\n"));
    ASSERT_NE(later, 0);
    ASSERT_TRUE(offered(*m_editor, QStringLiteral("keep")));
    EXPECT_TRUE(m_editor->Events(QStringLiteral("recovered")).empty());
    CloseApp(later);
    ASSERT_TRUE(QFileInfo::exists(copy)) << "a copy nobody restored was removed";

    StartEditor(QStringLiteral("recovery-restore"), QStringLiteral("answer-recovery restore\non recovered: save\n"));
    ASSERT_TRUE(offered(*m_editor, QStringLiteral("restore")));
    ASSERT_TRUE(m_editor->WaitForEvent(QStringLiteral("recovered"), [&](const QJsonObject& e) {
        return e.value(QStringLiteral("path")).toString() == file;
    }));
    ASSERT_TRUE(m_editor->WaitForEvent(QStringLiteral("saved"), [&](const QJsonObject& e) {
        return e.value(QStringLiteral("path")).toString() == file;
    }));
    EXPECT_EQ(Width(ReadBack(file).instanceTypes[0]), 777) << "the restored change did not reach the family's file";
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_TRUE(QDir(rootInfo.absoluteFilePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << "a saved family left a recovery copy";
}

// A clean end leaves no copy, whatever became of the changes; an answered discard drops the
// copy of an editor that ended.
TEST_F(EditFamilyTest, ACleanEndOrADiscardLeavesNoRecoveryCopy)
{
    const std::uint16_t port = StartEditor(QStringLiteral("recovery-clean"),
                                           QStringLiteral("on StartEdit: set-parameter 宽度 650\n"
                                                          "on UserData: answer-unsaved discard; close-app\n"));
    ASSERT_NE(port, 0);
    const qolt::EditFamilySharedContent content = Content(Family(QStringLiteral("柱帽1"), 500), kProjectA);
    Send(port, kStartEdit, &content);
    ASSERT_TRUE(m_editor->WaitForEvent(QStringLiteral("recovery-written")));
    const QString copy = m_editor->Events(QStringLiteral("recovery-written")).back().value(QStringLiteral("path")).toString();
    qolt::UserDataSharedContent user;
    Send(port, kUserData, &user);
    EXPECT_EQ(m_editor->WaitForExit(), 0);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(copy).absolutePath())) << "a clean end left its recovery copy";
    const QString root = QFileInfo(QFileInfo(copy).absolutePath()).absolutePath();
    EXPECT_TRUE(!QFileInfo::exists(root) || !QDir(root).isEmpty()) << "an empty recovery folder was left";

    // A copy an ended editor left (written by this test as that editor would have) and dropped.
    cv::RecoveredFamily family;
    family.data = FamilyWithWidth(640);
    family.name = QStringLiteral("柱帽2");
    const QString orphan = QFileInfo(copy).absolutePath() + QStringLiteral("-ended");
    ASSERT_TRUE(qolt::RuntimeFolder::EnsurePrivateDir(root, nullptr));
    ASSERT_TRUE(qolt::RuntimeFolder::EnsurePrivateDir(orphan, nullptr));
    ASSERT_TRUE(corvid::test::WriteFile(cv::RecoveryCopy::FileIn(orphan), cv::RecoveryCopy::Encode(family)));
    ASSERT_TRUE(corvid::test::WriteFile(orphan + QStringLiteral("/.owner"), "1 1\n"));
    StartEditor(QStringLiteral("recovery-discard"), QStringLiteral("answer-recovery discard\n"));
    ASSERT_TRUE(m_editor->WaitForEvent(QStringLiteral("recovery-offered"), [](const QJsonObject& e) {
        return e.value(QStringLiteral("family")).toString() == QStringLiteral("柱帽2") &&
               e.value(QStringLiteral("answer")).toString() == QStringLiteral("discard");
    }));
    EXPECT_TRUE(corvid::test::WaitFor([&] { return !QFileInfo::exists(orphan); })) << "a discarded copy stayed";
    EXPECT_TRUE(m_editor->Events(QStringLiteral("opened")).empty());
    CloseApp(m_editor->ReadyPort());
}

} // namespace

// A family sent back is told as handed over until the project answers what it made of it; the
// answer decides the notice, in the interface language.
TEST_F(EditFamilyTest, TheProjectsAnswerToALoadIsWhatTheWindowSays)
{
    using Outcome = qolt::EditFamilySharedLoadAnswer::Outcome;
    const struct {
        const char* name;
        const char* language;
        Outcome outcome;
        const wchar_t* reason;
        const char* notice;
    } rows[] = {
        {"loaded", "", Outcome::Loaded, L"", "已载入到 项目A.cvproj"},
        {"the user chose not to load", "", Outcome::NotLoaded, L"", "未载入到 项目A.cvproj：项目中选择了不载入"},
        {"the load failed", "", Outcome::LoadFailed, L"文件已损坏", "未能载入到 项目A.cvproj：文件已损坏"},
        {"no project", "", Outcome::NoProject, L"", "未载入：项目中没有打开的项目"},
        {"not loaded, in English", "en", Outcome::NotLoaded, L"", "Not loaded into 项目A.cvproj: the project chose not to load it"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        AnswerProjects({{W(kProjectA), L"项目A.cvproj"}});
        const std::uint16_t port = StartEditor(QStringLiteral("answer-%1").arg(int(&row - rows)),
                                               QStringLiteral("on StartEdit: load-into-project\n"), true,
                                               QString::fromLatin1(row.language));
        ASSERT_NE(port, 0);
        const qolt::EditFamilySharedContent content = Content(Family(QStringLiteral("柱帽1"), 500), kProjectA);
        Send(port, kStartEdit, &content);
        ASSERT_TRUE(project().WaitFor(kEditFamily, kEndEdit, int(&row - rows)));
        qolt::EditFamilySharedLoadAnswer answer;
        answer.SetOutcome(row.outcome);
        answer.SetFamilyName(L"柱帽1");
        if (row.outcome != Outcome::NoProject)
            answer.SetProjectName(L"项目A.cvproj");
        answer.SetReason(row.reason);
        Send(port, static_cast<int>(qolt::OperationType::EndEditAnswer), &answer);
        EXPECT_TRUE(m_editor->WaitForEvent(QStringLiteral("notice"), [&](const QJsonObject& e) {
            return e.value(QStringLiteral("text")).toString() == QString::fromUtf8(row.notice);
        })) << row.notice;
        // What came before the answer never claimed the load.
        for (const QJsonObject& e : m_editor->Events(QStringLiteral("notice")))
            if (row.outcome != Outcome::Loaded)
                EXPECT_FALSE(e.value(QStringLiteral("text")).toString().startsWith(QStringLiteral("已载入")))
                    << e.value(QStringLiteral("text")).toString().toStdString();
        CloseApp(port);
    }
}
