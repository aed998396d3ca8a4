// An in-place edit whose family editor dies or hangs: the real editor, launched by the add-in,
// crashes after its ready, while it asks for the views, or just before it finishes, or is stopped
// with its port known. Each time the project comes back on its own at a heartbeat tick, changed in
// nothing, says why, and the editor leaves nothing behind: no process, no shared memory, no port
// record.
#include "RealEditorFixture.h"

#include "ComponentEditProjectState.h"

#include "qolt/ProcessServer.h"
#include "qolt/RpcServerInfo.h"
#include "qolt/TranslatorManager.h"

#include <csignal>

using namespace corvid::test;

namespace {

class EditorFaultTest : public RealEditorTest {};

} // namespace

TEST_F(EditorFaultTest, TheProjectComesBackUnchangedAndTheEditorLeavesNothingBehind)
{
    const struct {
        const char* name;
        const char* script;
        bool hang; // stopped by SIGSTOP once its views have arrived
        bool english = false; // the project's interface in English
    } cases[] = {
        {"crash after Ready", "fault crash-at after-ready\n", false},
        {"crash after Ready, English interface", "fault crash-at after-ready\n", false, true},
        {"crash during the view requests", "fault crash-at after-RequestViewData\n", false},
        {"crash before FinishEdit",
         "fault crash-at before-FinishEdit\non context-ready: add-box 0 0 1 0.3 0.3 0.3; finish\n", false},
        {"hung with its port known", "", true},
    };
    const std::wstring quitText = L"族编辑器已意外退出，在位编辑已结束，项目保持不变。";
    const std::wstring quitTextEnglish =
        L"The family editor quit unexpectedly, so the in-place edit has ended; the project is unchanged.";
    const std::wstring hungText =
        L"族编辑器没有响应，在位编辑已中止，项目保持不变。若族编辑器恢复后完成编辑，族仍会载入项目。";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptEditor(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')), QString::fromLatin1(c.script));
        const std::string hash = m_doc->GetDocumentHash();
        const std::wstring undo = m_doc->GetUndoName();
        MessageBoxCapture boxes;
        qolt::TranslatorManager::Get()->SetLanguage(c.english ? L"en" : L"");
        ASSERT_TRUE(StartEdit());
        const qint64 pid = EditorPid();
        if (c.hang) {
            ASSERT_TRUE(WaitUntilEditing());
            ASSERT_TRUE(EditRunning());
            ::kill(pid_t(pid), SIGSTOP);
        } else {
            ASSERT_TRUE(WaitForEvent(QStringLiteral("fault")));
        }

        // A tick finds the editor gone: the window comes back, unmasked, and the journal knows.
        ASSERT_TRUE(WaitFor([&] { return !EditRunning(); }, 60000));
        EXPECT_FALSE(FindMask(m_window.get())->isVisible());
        EXPECT_TRUE(m_window->windowState() & Qt::WindowMaximized);
        EXPECT_FALSE(qolt::IJournalClient::Get()->IsChildProcessRunning());
        // The user learns why, in words, once: whether the editor quit or stopped answering.
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes().front().text, c.hang ? hungText : c.english ? quitTextEnglish : quitText);
        EXPECT_EQ(m_window->GetStatusOutcomeText().toStdWString(),
                  c.hang      ? L"族编辑器没有响应，已返回项目"
                  : c.english ? L"The family editor has quit; back in the project"
                              : L"族编辑器已退出，已返回项目");
        qolt::TranslatorManager::Get()->SetLanguage(L"");
        EXPECT_EQ(m_doc->GetDocumentHash(), hash);
        EXPECT_EQ(m_doc->GetUndoName(), undo);
        EXPECT_FALSE(m_doc->IsInTransaction());

        if (c.hang) {
            // A hung editor is neither told nor ended by the project; the test ends it.
            EXPECT_TRUE(IsAlive(pid));
            EndEditor(pid);
        }
        // Reaped: the project closed its handles of the process (an ended child with a handle
        // still open stays a zombie).
        EXPECT_TRUE(WaitFor([&] { return Gone(pid); }, 30000));
        // What was sent to the editor but never picked up is removed at the latest when its
        // pick-up time has run out.
        EXPECT_TRUE(WaitFor([&] { return SegmentsOf(pid).isEmpty() && SegmentsOf(::getpid()).isEmpty(); }, 90000))
            << SegmentsOf(pid).join(QLatin1Char(' ')).toStdString() << ' '
            << SegmentsOf(::getpid()).join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(WaitFor([&] { return RecordsOf(pid) == 0; }, 30000));
    }
}

// A Ready that comes after its edit has ended (the editor reported just before it died) must not
// leave its port behind for the next edit: a newly launched editor is watched through its own
// process until its own Ready, not given up at the first tick on the dead editor's port.
TEST_F(EditorFaultTest, AReadyAfterTheEditEndedDoesNotEndTheNextEdit)
{
    ScriptEditor(QStringLiteral("dies"), QStringLiteral("fault crash-at after-ready\n"));
    ASSERT_TRUE(StartEdit());
    const qint64 dead = EditorPid();
    ASSERT_TRUE(WaitFor([&] { return !EditRunning() && Gone(dead); }, 60000));
    const std::uint16_t deadPort = std::uint16_t(Events(QStringLiteral("ready")).at(0).value(QStringLiteral("port")).toInt());
    ASSERT_NE(deadPort, 0);
    qolt::ProcessServer::GetInstance()->GetEventHandle(2)->On(qolt::OperationType::Ready,
                                                             qolt::NewOwner<qolt::RpcServerInfo>(deadPort));

    // The next editor takes longer to start than a tick; it finishes all the same.
    ScriptEditor(QStringLiteral("next"), QStringLiteral("fault slow-ready 1500\non context-ready: finish\n"));
    ASSERT_TRUE(StartEdit());
    ASSERT_TRUE(WaitFor([&] { return !EditRunning(); }, 60000));
    EXPECT_EQ(m_doc->GetUndoName(), L"完成编辑并返回项目环境");
}

// After an editor was given up while hung, the next in-place edit is not handed to it: the user
// is asked whether to end it. Left alone, no edit starts (no mask, nothing sent to it); ended, a
// new editor takes the edit and finishes it.
TEST_F(EditorFaultTest, AHungEditorIsNotReusedForTheNextEdit)
{
    using Answer = qolt::UiCommonDialog::ButtonType;
    const std::wstring question =
        L"族编辑器没有响应，不能用于在位编辑。是否结束它并启动新的族编辑器？它未保存的修改将丢失。";
    ScriptEditor(QStringLiteral("hung"), QString());
    MessageBoxCapture boxes;
    ASSERT_TRUE(StartEdit());
    const qint64 hung = EditorPid();
    ASSERT_TRUE(WaitUntilEditing());
    ::kill(pid_t(hung), SIGSTOP);
    ASSERT_TRUE(WaitFor([&] { return !EditRunning(); }, 60000));
    ASSERT_EQ(boxes.Boxes().size(), 1u) << "the give-up is told";

    boxes.Answer(Answer::Cancel);
    Run(L"cvEnterInplaceEditMode");
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes().back().text, question);
    EXPECT_EQ(boxes.Boxes().back().buttons, int(Answer::Yes) | int(Answer::Cancel));
    EXPECT_FALSE(EditRunning());
    EXPECT_FALSE(m_window->windowState() & Qt::WindowMinimized);
    EXPECT_FALSE(FindMask(m_window.get())->isVisible());
    EXPECT_EQ(m_window->GetStatusOutcomeText().toStdWString(), L"族编辑器没有响应，在位编辑未开始");
    EXPECT_TRUE(IsAlive(hung)) << "left alone as answered";

    ScriptEditor(QStringLiteral("next"), QStringLiteral("on context-ready: add-box 0 0 1 0.3 0.3 0.3; finish\n"));
    boxes.Answer(Answer::Yes);
    ASSERT_TRUE(StartEdit());
    EXPECT_EQ(boxes.Boxes().size(), 3u);
    EXPECT_NE(EditorPid(), hung);
    EXPECT_TRUE(WaitFor([&] { return Gone(hung); }, 30000)) << "the hung editor was ended";
    ASSERT_TRUE(WaitForEvent(QStringLiteral("inplace-finished")));
    EXPECT_TRUE(Events(QStringLiteral("inplace-finished")).front().value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(m_doc->GetUndoName(), L"完成编辑并返回项目环境");
}
