// The editor's side of the in-place conversation, with the real AppComponentEditor.exe and this
// test process as the project: Ready, the start content, the view requests and their answers
// through shared memory, journal lines both ways, finish and cancel, and the scripted faults
// the project's tests rely on.

#include "EditorFixtures.h"
#include "EditorProcess.h"

#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/EditFamilySharedContent.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/IGraphicsStyleData.h"
#include "qolt/InplaceEditSharedCameraInfo.h"
#include "qolt/InplaceEditSharedContent.h"
#include "qolt/InplaceEditSharedFinishAnswer.h"
#include "qolt/InplaceEditSharedJournalContent.h"
#include "qolt/InplaceEditSharedModelViewInfo.h"
#include "qolt/InplaceEditSharedViewContent.h"
#include "qolt/RpcServerInfo.h"
#include "ShapeTriangles.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <gtest/gtest.h>

#include <csignal>

using namespace corvid::test;
using namespace qolt;

namespace {

const Vector3d kInsertion(10, 0, 0);

std::wstring W(const QString& s)
{
    return s.toStdWString();
}

OwnerPtr<InplaceEditSharedModelViewInfo> View(const wchar_t* type, const wchar_t* name, BuiltInViewType builtIn)
{
    OwnerPtr<InplaceEditSharedModelViewInfo> v(new InplaceEditSharedModelViewInfo(type, name, builtIn));
    v->SetViewDirection(builtIn == BuiltInViewType::Plan ? Vector3d(0, 0, -1) : Vector3d(-1, 1, -1));
    v->SetUpDirection(builtIn == BuiltInViewType::Plan ? Vector3d(0, 1, 0) : Vector3d(0, 0, 1));
    return v;
}

// The start content of an in-place edit of that family file (empty: a new family of that name).
OwnerPtr<InplaceEditSharedContent> StartContent(std::uint16_t projectPort, const QString& file, const QString& name)
{
    OwnerPtr<InplaceEditSharedContent> c(new InplaceEditSharedContent);
    c->SetCategoryId(BuiltInCategoryUniIdentities::BICU_COLUMN_CAP);
    c->SetEditFamilyFilePath(W(file));
    c->SetFamilyName(W(name));
    c->SetInsertionPoint(kInsertion);
    c->SetEditingElementId(ElementId(file.isEmpty() ? -1 : 42));
    std::vector<OwnerPtr<InplaceEditSharedModelViewInfo>> views;
    views.push_back(View(L"View3DViewType", L"三维", BuiltInViewType::ThreeD));
    views.push_back(View(L"PlanViewType", L"1F平面", BuiltInViewType::Plan));
    views.push_back(View(L"PlanViewType", L"2F平面", BuiltInViewType::Plan));
    c->SetViewInfos(std::move(views));
    c->SetCurrentViewName(L"1F平面");
    c->SetProjectAppPort(projectPort);
    return c;
}

// What the project answers for a view: one red box beside the insertion point, its style, and
// a camera looking down.
OwnerPtr<InplaceEditSharedViewContent> ViewContent(const std::wstring& name)
{
    OwnerPtr<InplaceEditSharedViewContent> content(new InplaceEditSharedViewContent);
    content->SetViewName(name);
    OwnerPtr<InplaceEditSharedElementInfo> element(new InplaceEditSharedElementInfo);
    element->SetGRep(corvid::test::MakeBoxShape(Vector3d(4, -1, 0), Vector3d(6, 1, 1), ElementId(7)));
    content->GetSharedElementInfosFW().push_back(std::move(element));
    auto style = IGraphicsStyleData::Create();
    style->SetColor(Color(220, 40, 40));
    content->AddStyleInfo(ElementId(7), style.get());
    OwnerPtr<InplaceEditSharedCameraInfo> camera(new InplaceEditSharedCameraInfo);
    camera->SetType(1);
    camera->SetPosition(Vector3d(0, 0, 10));
    camera->SetDirection(Vector3d(0, 0, -1));
    camera->SetUpDirection(Vector3d(0, 1, 0));
    camera->SetOrthoWindowHeight(20);
    content->SetCameraInfo(std::move(camera));
    return content;
}

std::size_t TriangleCount(const FamilyFileData& data)
{
    std::vector<cv::ShapeTriangle> triangles;
    cv::CollectShapeTriangles(data.shape.get(), {}, triangles);
    return triangles.size();
}

class InplaceEditTest : public EditorProcessTest {
protected:
    // The project's side: Ready is answered with the start content, every view request with the
    // view's data through shared memory (unless answerViews is false).
    void PlayProject(const QString& file, const QString& name, bool answerViews = true)
    {
        project().SetResponder([this, file, name, answerViews](const Received& r) {
            if (r.functionType != kInplace)
                return;
            if (r.operation == kReady) {
                const auto* info = r.As<RpcServerInfo>();
                if (!info)
                    return;
                m_editorPort = info->GetPort();
                const auto content = StartContent(project().Port(), file, name);
                CommunicationProtocolUtils::SendIpcMessage(m_editorPort, kInplace, kStartEdit, content.get());
            } else if (r.operation == kRequestViewData && answerViews) {
                const auto* view = r.As<InplaceEditSharedModelViewInfo>();
                const auto content = ViewContent(view ? view->GetViewName() : L"");
                CommunicationProtocolUtils::SendIpcSharedMemoryMessage(m_editorPort, kViewData, content.get());
            } else if (r.operation == kFinishEdit) {
                // Taken: the editor's finish counts once the project says so.
                InplaceEditSharedFinishAnswer answer;
                answer.SetProjectName(L"project.cvproj");
                CommunicationProtocolUtils::SendIpcMessage(m_editorPort, kInplace,
                                                           std::int32_t(OperationType::FinishEditAnswer), &answer);
            }
        });
    }

    EditorProcess& StartEditor(const QString& name, const QString& script)
    {
        EditorProcess& editor = NewEditor(name);
        editor.SetScript(script);
        EXPECT_TRUE(editor.Start({QStringLiteral(" -ReadyRecieverPort%1 -ReadyRecieverFunctionType2").arg(project().Port())}));
        return editor;
    }

    QString Family(const QString& name)
    {
        const QString path = WriteFamily(corvid::test::TempDir(QStringLiteral("families-") + name), name, FamilyWithWidth(500));
        EXPECT_FALSE(path.isEmpty());
        return QFileInfo(path).absoluteFilePath();
    }

    std::vector<std::map<std::wstring, std::wstring>> JournalLines()
    {
        std::vector<std::map<std::wstring, std::wstring>> lines;
        for (const auto& r : project().All())
            if (r->functionType == kInplace && r->operation == kJournal)
                if (const auto* j = r->As<InplaceEditSharedJournalContent>())
                    lines.push_back(j->GetJournalMessage());
        return lines;
    }

    std::uint16_t m_editorPort = 0;
};

} // namespace

// The whole road of an edit: the current view and the 3D view asked for and drawn, the family
// changed, journal lines both ways, the window raised on operation 10, and the saved family
// handed back; the editor then ends on its own.
TEST_F(InplaceEditTest, EditsInContextAndFinishes)
{
    const QString file = Family(QStringLiteral("柱帽1"));
    const std::size_t trianglesBefore = TriangleCount(corvid::test::FamilyWithWidth(500));
    PlayProject(file, QStringLiteral("柱帽1"));
    EditorProcess& editor = StartEditor(QStringLiteral("finish"),
                                        QStringLiteral("on context-ready: add-box 0 0 1 0.2 0.2 0.2; journal step=演示\n"
                                                       "on InplaceProjectWindowActivated: finish\n"));
    ASSERT_TRUE(project().WaitFor(kInplace, kReady));
    ASSERT_TRUE(editor.WaitForEvent(QStringLiteral("context-ready")));

    // The view the user works in first, then the 3D view; never the other plan.
    ASSERT_EQ(project().Count(kInplace, kRequestViewData), 2);
    EXPECT_EQ(project().Find(kInplace, kRequestViewData, 0)->As<InplaceEditSharedModelViewInfo>()->GetViewName(), L"1F平面");
    EXPECT_EQ(project().Find(kInplace, kRequestViewData, 1)->As<InplaceEditSharedModelViewInfo>()->GetViewTypeName(),
              L"View3DViewType");
    const auto received = editor.Events(QStringLiteral("view-received"));
    ASSERT_EQ(received.size(), 2u);
    QStringList drawn;
    for (const QJsonObject& e : received)
        drawn << e.value(QStringLiteral("view")).toString();
    drawn.sort();
    EXPECT_EQ(drawn, (QStringList{QStringLiteral("1F平面"), QStringLiteral("三维")}));
    EXPECT_EQ(editor.Events(QStringLiteral("context-ready")).at(0).value(QStringLiteral("views")).toInt(), 2);
    for (const QJsonObject& e : received) {
        EXPECT_EQ(e.value(QStringLiteral("elements")).toInt(), 1);
        EXPECT_EQ(e.value(QStringLiteral("styles")).toInt(), 1);
        EXPECT_EQ(e.value(QStringLiteral("triangles")).toInt(), 12);
        EXPECT_TRUE(e.value(QStringLiteral("hasCamera")).toBool());
    }
    const auto started = editor.Events(QStringLiteral("inplace-started"));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].value(QStringLiteral("insertionPoint")).toArray(), (QJsonArray{10, 0, 0}));

    // The project's journal line is recorded; operation 10 raises the window (and, scripted,
    // finishes).
    ASSERT_TRUE(corvid::test::WaitFor([&] { return JournalLines().size() >= 3; }));
    InplaceEditSharedJournalContent toEditor;
    toEditor.SetJournalMessage({{L"command", L"cvEnterInplaceEditMode"}});
    ASSERT_TRUE(CommunicationProtocolUtils::SendIpcMessage(m_editorPort, kInplace, kJournal, &toEditor));
    ASSERT_TRUE(editor.WaitForEvent(QStringLiteral("journal-received"), [](const QJsonObject& e) {
        return e.value(QStringLiteral("entries")).toObject().value(QStringLiteral("command")).toString() ==
               QStringLiteral("cvEnterInplaceEditMode");
    }));
    ASSERT_TRUE(CommunicationProtocolUtils::SendIpcMessage(m_editorPort, kInplace, kProjectWindowActivated, nullptr));
    ASSERT_TRUE(editor.WaitForEvent(QStringLiteral("project-window-activated")));

    const Received* finish = project().WaitFor(kInplace, kFinishEdit);
    ASSERT_TRUE(finish);
    const auto* back = finish->As<EditFamilySharedContent>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetEditFamilyFilePath(), W(file));
    EXPECT_EQ(back->GetFamilyName(), L"柱帽1");
    FamilyFileData saved;
    std::wstring error;
    ASSERT_TRUE(FamilyFile::Read(W(file), saved, &error));
    EXPECT_EQ(TriangleCount(saved), trianglesBefore + 12) << "the added box is in the saved family";

    // Journal lines in order, numbered, each naming its action.
    const auto lines = JournalLines();
    std::vector<std::wstring> actions;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].at(L"seq"), std::to_wstring(i + 1));
        EXPECT_EQ(lines[i].at(L"app"), L"AppComponentEditor");
        actions.push_back(lines[i].count(L"action") ? lines[i].at(L"action") : L"step=" + lines[i].at(L"step"));
    }
    EXPECT_EQ(actions, (std::vector<std::wstring>{L"start", L"add-box", L"step=演示", L"finish"}));

    EXPECT_EQ(editor.WaitForExit(), 0) << "started for the edit, the editor ends after it";
    EXPECT_EQ(project().Count(kInplace, kCancelEdit), 0);
}

// A new family has no file: it is saved into the work folder under its own name, never over the
// file an earlier edit left there; its category is the one the project gave.
TEST_F(InplaceEditTest, NewFamilyIsSavedUnderItsName)
{
    const QString work = corvid::test::RuntimeDir() + QStringLiteral("/editor-families");
    QDir(work).removeRecursively();
    std::vector<QString> files;
    for (const char* run : {"first", "second"}) {
        project().Clear();
        PlayProject(QString(), QStringLiteral("柱帽X1"));
        EditorProcess& editor = StartEditor(QString::fromLatin1(run), QStringLiteral("on context-ready: finish\n"));
        const Received* finish = project().WaitFor(kInplace, kFinishEdit);
        ASSERT_TRUE(finish);
        const auto* back = finish->As<EditFamilySharedContent>();
        ASSERT_TRUE(back);
        EXPECT_EQ(back->GetFamilyName(), L"柱帽X1");
        const QString path = QString::fromStdWString(back->GetEditFamilyFilePath());
        EXPECT_EQ(QFileInfo(path).completeBaseName(), QStringLiteral("柱帽X1"));
        FamilyFileData data;
        std::wstring error;
        ASSERT_TRUE(FamilyFile::Read(W(path), data, &error)) << QString::fromStdWString(error).toStdString();
        EXPECT_EQ(data.category, BuiltInCategoryUniIdentities::BICU_COLUMN_CAP);
        files.push_back(path);
        EXPECT_EQ(editor.WaitForExit(), 0);
    }
    EXPECT_EQ(files[0], work + QStringLiteral("/柱帽X1.cvfam"));
    EXPECT_NE(files[1], files[0]);
    EXPECT_TRUE(QFileInfo::exists(files[0]));
}

// Giving up: from the script, and when the family file cannot be read (the project must not stay
// masked for an edit that never began).
TEST_F(InplaceEditTest, CancelTellsTheProject)
{
    const struct {
        const char* name;
        bool missingFile;
        const char* script;
    } cases[] = {
        {"scripted", false, "on context-ready: cancel\n"},
        {"unreadable", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        project().Clear();
        const QString file = c.missingFile ? corvid::test::TempDir(QStringLiteral("none")) + QStringLiteral("/无.cvfam")
                                           : Family(QStringLiteral("柱帽2"));
        PlayProject(file, QStringLiteral("柱帽2"));
        EditorProcess& editor = StartEditor(QString::fromLatin1(c.name), QString::fromLatin1(c.script));
        const Received* cancel = project().WaitFor(kInplace, kCancelEdit);
        ASSERT_TRUE(cancel);
        EXPECT_FALSE(cancel->content);
        EXPECT_EQ(project().Count(kInplace, kFinishEdit), 0);
        if (c.missingFile)
            EXPECT_TRUE(editor.WaitForEvent(QStringLiteral("message-box")));
        EXPECT_EQ(editor.WaitForExit(), 0);
    }
}

// The faults the project's tests provoke: what the project has seen when the editor dies or
// hangs at each point.
TEST_F(InplaceEditTest, FaultPoints)
{
    const struct {
        const char* name;
        const char* fault;
        int readies;
        int viewRequests;
        bool hangs;
    } cases[] = {
        {"CrashBeforeReady", "fault crash-at ready", 0, 0, false},
        {"CrashAfterReady", "fault crash-at after-ready", 1, 0, false},
        {"CrashDuringViewRequests", "fault crash-at after-RequestViewData", 1, 1, false},
        {"CrashBeforeFinish", "fault crash-at before-FinishEdit\non context-ready: finish", 1, 2, false},
        {"HangAfterReady", "fault hang-at after-ready", 1, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        project().Clear();
        m_editorPort = 0;
        // The views are asked for but never answered: a crash during the requests stays there.
        PlayProject(Family(QStringLiteral("柱帽3")), QStringLiteral("柱帽3"), c.viewRequests == 2);
        EditorProcess& editor = StartEditor(QString::fromLatin1(c.name), QString::fromLatin1(c.fault));
        ASSERT_TRUE(editor.WaitForEvent(QStringLiteral("fault")));
        if (c.hangs) {
            ASSERT_TRUE(project().WaitFor(kInplace, kReady));
            const std::uint16_t port = m_editorPort;
            ASSERT_NE(port, 0);
            EXPECT_FALSE(CommunicationProtocolUtils::SendHeartBeat(port)) << "a hung editor answers no heartbeat";
            EXPECT_TRUE(editor.Running());
            ::kill(pid_t(editor.Pid()), SIGKILL);
        }
        EXPECT_EQ(editor.WaitForExit(), -1);
        // Whatever the editor wrote before it went has arrived by now.
        corvid::test::WaitFor([&] {
            return project().Count(kInplace, kReady) >= c.readies &&
                   project().Count(kInplace, kRequestViewData) >= c.viewRequests;
        });
        EXPECT_EQ(project().Count(kInplace, kReady), c.readies);
        EXPECT_EQ(project().Count(kInplace, kRequestViewData), c.viewRequests);
        EXPECT_EQ(project().Count(kInplace, kFinishEdit), 0);
        if (QString::fromLatin1(c.name) == QLatin1String("CrashBeforeFinish"))
            EXPECT_FALSE(editor.Events(QStringLiteral("saved")).empty()) << "the family was saved before";
    }
}

// A live editor answers heartbeats from its event loop, also while it is drawing a view.
TEST_F(InplaceEditTest, AnswersHeartbeatsWhileEditing)
{
    PlayProject(Family(QStringLiteral("柱帽4")), QStringLiteral("柱帽4"));
    EditorProcess& editor = StartEditor(QStringLiteral("alive"), QString());
    ASSERT_TRUE(editor.WaitForEvent(QStringLiteral("context-ready")));
    EXPECT_TRUE(CommunicationProtocolUtils::SendHeartBeat(m_editorPort));
    ASSERT_TRUE(CommunicationProtocolUtils::SendIpcMessage(m_editorPort, 4, 17, nullptr));
    EXPECT_EQ(editor.WaitForExit(), 0);
}
