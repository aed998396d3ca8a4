// A family editor that stalls for a moment during an in-place edit (stopped and continued, as a
// busy desktop does to a process) and then finishes: whether or not the project gave it up at a
// heartbeat tick meanwhile, the edit lands in the project that started it exactly once, the
// editor counts its finish done only once the project has taken it, and a give-up is told in
// both programs.
#include "RealEditorFixture.h"

#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/InplaceEditSharedJournalContent.h"

#include <QEventLoop>
#include <QTimer>

#include <csignal>

using namespace corvid::test;

namespace {

const std::wstring kTransaction = L"完成编辑并返回项目环境";

class EditorStallTest : public RealEditorTest {
protected:
    bool StartEdit()
    {
        qolt::GraphicsNodeReferenceOwnerPtrSet refs;
        refs.insert(qolt::IGraphicsNodeReference::Create(m_instance->GetElementId(), qolt::GraphicsNodeId()));
        qolt::ISelection::Get()->ReplaceAll(m_doc, refs);
        return Run(L"cvEnterInplaceEditMode") && WaitFor([&] { return EditorPid() > 0; }, 60000);
    }

    // The stall itself: the editor is stopped for that long while this process, the project,
    // goes on running its event loop (and its heartbeat ticks).
    static void Stall(qint64 pid, int ms)
    {
        ::kill(pid_t(pid), SIGSTOP);
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
        ::kill(pid_t(pid), SIGCONT);
    }

    // A journal line from the project: the scripts below finish on the second one (the first is
    // the project's own greeting after Ready).
    bool AskEditorToFinish()
    {
        const auto ready = Events(QStringLiteral("ready"));
        if (ready.empty())
            return false;
        qolt::InplaceEditSharedJournalContent line;
        line.SetJournalMessage({{L"Type", L"Test"}});
        return qolt::CommunicationProtocolUtils::SendIpcMessage(
            std::uint16_t(ready.front().value(QStringLiteral("port")).toInt()), qolt::FunctionType::InplaceEdit,
            qolt::OperationType::Journal, &line);
    }
};

} // namespace

TEST_F(EditorStallTest, AnEditorThatStallsAndThenFinishesLandsItsEditOnce)
{
    const std::wstring hungText =
        L"族编辑器没有响应，在位编辑已中止，项目保持不变。若族编辑器恢复后完成编辑，族仍会载入项目。";
    const struct {
        const char* name;
        int stallMs;
        bool surelyGivenUp; // longer than a tick and its heartbeat's wait, whenever it begins
    } rows[] = {
        {"0.3 s", 300, false},
        {"0.8 s", 800, false},
        {"2 s", 2000, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptEditor(QStringLiteral("stall-%1").arg(row.stallMs),
                     QStringLiteral("on InplaceJournal: log greeted\n"
                                    "on InplaceJournal: add-box 0 0 1 0.3 0.3 0.3; finish\n"));
        const std::string hash = m_doc->GetDocumentHash();
        const std::wstring undo = m_doc->GetUndoName();
        DebugWarningCapture warnings;
        MessageBoxCapture boxes;
        ASSERT_TRUE(StartEdit());
        const qint64 pid = EditorPid();
        ASSERT_TRUE(WaitForEvent(QStringLiteral("context-ready")));
        ASSERT_TRUE(WaitFor([] { return cv::InplaceEditProcessChatServer::Get()->GetFamilyPort() != 0; }, 60000));

        Stall(pid, row.stallMs);
        const bool givenUp = !EditRunning();
        if (row.surelyGivenUp)
            ASSERT_TRUE(givenUp);
        ASSERT_TRUE(AskEditorToFinish());

        // The editor's finish is done once the project has taken it.
        ASSERT_TRUE(WaitForEvent(QStringLiteral("inplace-finished")));
        const QJsonObject finished = Events(QStringLiteral("inplace-finished")).front();
        EXPECT_TRUE(finished.value(QStringLiteral("ok")).toBool());
        EXPECT_EQ(finished.value(QStringLiteral("outcome")).toString(), QStringLiteral("loaded"));
        EXPECT_FALSE(warnings.Contains(L"没有正在进行的在位编辑"));

        // Landed once: one finish transaction on top of the project as it was.
        EXPECT_FALSE(EditRunning());
        EXPECT_EQ(m_doc->GetUndoName(), kTransaction);
        EXPECT_NE(m_doc->GetDocumentHash(), hash) << "the family has its new box";
        ASSERT_TRUE(m_doc->Undo());
        EXPECT_EQ(m_doc->GetDocumentHash(), hash);
        EXPECT_EQ(m_doc->GetUndoName(), undo);
        ASSERT_TRUE(m_doc->Redo());

        // A give-up is told in both programs: once here, and in the editor, which learns that
        // the project no longer watches it.
        if (givenUp) {
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(boxes.Boxes().front().text, hungText);
            EXPECT_EQ(Events(QStringLiteral("given-up")).size(), 1u);
        } else {
            EXPECT_TRUE(boxes.Boxes().empty());
            EXPECT_TRUE(Events(QStringLiteral("given-up")).empty());
        }
        EXPECT_TRUE(WaitFor([&] { return Gone(pid); }, 30000));
    }
}
