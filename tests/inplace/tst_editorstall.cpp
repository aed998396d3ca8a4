// A family editor that stalls for a moment during an in-place edit (stopped and continued, as a
// busy desktop does to a process) and then finishes: whether or not the project gave it up at a
// heartbeat tick meanwhile, the edit lands in the project that started it exactly once, the
// editor counts its finish done only once the project has taken it, and a give-up is told in
// both programs.
#include "RealEditorFixture.h"

#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/InplaceEditSharedJournalContent.h"
#include "qolt/IUserTransaction.h"

#include <QFileInfo>

#include <QEventLoop>
#include <QTimer>

#include <csignal>

using namespace corvid::test;

namespace {

const std::wstring kTransaction = L"完成编辑并返回项目环境";

class EditorStallTest : public RealEditorTest {
protected:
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
        ASSERT_TRUE(WaitUntilEditing());

        Stall(pid, row.stallMs);
        if (row.surelyGivenUp)
            ASSERT_FALSE(EditRunning());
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

        // A give-up (at a tick during the stall, or one that missed the editor just after it)
        // is told here once; an editor given up during its stall learns it when it runs again.
        ASSERT_LE(boxes.Boxes().size(), 1u);
        if (!boxes.Boxes().empty())
            EXPECT_EQ(boxes.Boxes().front().text, hungText);
        if (row.surelyGivenUp)
            EXPECT_EQ(Events(QStringLiteral("given-up")).size(), 1u);
        EXPECT_TRUE(WaitFor([&] { return Gone(pid); }, 30000));
    }
}

// A finish that comes after the give-up but cannot go into the project that started the edit:
// that project was closed, or is inside a transaction of its own. The family stays out (the
// project unchanged), the saved file is kept, and both programs say so and where it is.
TEST_F(EditorStallTest, ALateFinishThatCannotLandIsKeptAndToldInBothPrograms)
{
    const struct {
        const char* name;
        bool closeProject; // else: a transaction is open in it
        const char* outcome;
        std::wstring told;
    } rows[] = {
        {"project in a transaction", false, "project-busy",
         L"项目正忙于另一项操作，族未载入，项目保持不变。编辑后的族文件保留在："},
        // Last: the fixture's project is gone after it.
        {"project closed", true, "project-closed", L"开始在位编辑的项目已关闭，族未载入。编辑后的族文件保留在："},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptEditor(QString::fromLatin1(row.outcome),
                     QStringLiteral("on InplaceJournal: log greeted\n"
                                    "on InplaceJournal: add-box 0 0 1 0.3 0.3 0.3; finish\n"));
        MessageBoxCapture boxes;
        ASSERT_TRUE(StartEdit());
        const qint64 pid = EditorPid();
        ASSERT_TRUE(WaitUntilEditing());
        ::kill(pid_t(pid), SIGSTOP);
        ASSERT_TRUE(WaitFor([&] { return !EditRunning(); }, 60000));
        ::kill(pid_t(pid), SIGCONT);

        const std::string hash = m_doc->GetDocumentHash();
        qolt::OwnerPtr<qolt::IUserTransaction> opOther;
        if (row.closeProject) {
            qolt::IUiDocumentViewManager::Get()->CloseUiDocument(m_uiDoc->GetId());
            qolt::IApplication::Get()->CloseDocument(m_doc);
            m_doc = nullptr;
            m_uiDoc = nullptr;
        } else {
            opOther = qolt::IUserTransaction::Create(m_doc, L"另一项操作", true);
            ASSERT_TRUE(opOther);
        }
        ASSERT_TRUE(AskEditorToFinish());
        ASSERT_TRUE(WaitForEvent(QStringLiteral("inplace-finished")));
        const QJsonObject finished = Events(QStringLiteral("inplace-finished")).front();
        EXPECT_FALSE(finished.value(QStringLiteral("ok")).toBool());
        EXPECT_EQ(finished.value(QStringLiteral("outcome")).toString(), QString::fromLatin1(row.outcome));
        const QString path = finished.value(QStringLiteral("path")).toString();
        EXPECT_TRUE(QFileInfo::exists(path)) << "the saved family is kept";

        // Here: the give-up, then what became of the finish, with the file's place.
        ASSERT_EQ(boxes.Boxes().size(), 2u);
        EXPECT_EQ(boxes.Boxes().back().text, row.told + path.toStdWString());
        // There: the same, in the editor's words.
        bool toldThere = false;
        for (const QJsonObject& box : Events(QStringLiteral("message-box")))
            toldThere = toldThere || box.value(QStringLiteral("text")).toString().contains(path);
        EXPECT_TRUE(toldThere);
        if (opOther) {
            opOther.reset();
            EXPECT_EQ(m_doc->GetDocumentHash(), hash);
            EXPECT_FALSE(m_doc->IsInTransaction());
        }
        EXPECT_TRUE(WaitFor([&] { return Gone(pid); }, 30000));
    }
}

// A project that stops checking on the editor without a word (it hangs, or ends without saying
// so; here its watch is stopped behind the editor's back): the editor tells the user once, and
// a finish it sends still lands, since the project never ended the edit.
TEST_F(EditorStallTest, AnEditorLearnsWhenTheProjectStopsCheckingOnIt)
{
    ScriptEditor(QStringLiteral("silent"), QStringLiteral("on InplaceJournal: log greeted\n"
                                                          "on InplaceJournal: finish\n"));
    ASSERT_TRUE(StartEdit());
    const qint64 pid = EditorPid();
    ASSERT_TRUE(WaitUntilEditing());
    cv::InplaceEditProcessChatServer::Get()->Stop();

    ASSERT_TRUE(WaitForEvent(QStringLiteral("project-silent"), 30000));
    EXPECT_TRUE(WaitFor([&] { return !Events(QStringLiteral("message-box")).empty(); }));
    EXPECT_TRUE(Events(QStringLiteral("given-up")).empty());

    ASSERT_TRUE(AskEditorToFinish());
    ASSERT_TRUE(WaitForEvent(QStringLiteral("inplace-finished")));
    EXPECT_TRUE(Events(QStringLiteral("inplace-finished")).front().value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(m_doc->GetUndoName(), kTransaction);
    EXPECT_EQ(Events(QStringLiteral("project-silent")).size(), 1u);
    EXPECT_TRUE(WaitFor([&] { return Gone(pid); }, 30000));
}
