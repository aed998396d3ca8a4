// The project that started an in-place edit is closed while the real family editor writes the
// finish's file: the editor is told, and ends only once that file is whole, the work in it.
#include "RealEditorFixture.h"


using namespace corvid::test;

namespace {

class EditorProjectEndTest : public RealEditorTest {};

} // namespace

TEST_F(EditorProjectEndTest, TheProjectClosedWhileTheFinishIsWrittenLosesNothing)
{
    ScriptEditor(QStringLiteral("closed-while-saving"),
                 QStringLiteral("fault slow-save 2000\non context-ready: add-box 0 0 1 0.3 0.3 0.3; finish\n"));
    ASSERT_TRUE(StartEdit());
    const qint64 pid = EditorPid();
    ASSERT_TRUE(WaitForEvent(QStringLiteral("inplace-started")));
    const QString file = Events(QStringLiteral("inplace-started")).front().value(QStringLiteral("path")).toString();
    ASSERT_FALSE(file.isEmpty());
    const std::size_t before = FamilyTriangles(file);

    ASSERT_TRUE(WaitForEvent(QStringLiteral("finish-saving")));
    ASSERT_TRUE(EditRunning());
    ASSERT_TRUE(qolt::IUiDocumentViewManager::Get()->CloseUiDocument(m_uiDoc->GetId()));
    EXPECT_FALSE(EditRunning());

    // Told, and gone only after the file was written whole.
    EXPECT_TRUE(WaitFor([&] { return Gone(pid); }, 60000));
    EXPECT_FALSE(Events(QStringLiteral("inplace-ended-by-project")).empty());
    EXPECT_EQ(FamilyTriangles(file), before + 12);
    EXPECT_TRUE(Events(QStringLiteral("inplace-finished")).empty()) << "no finish goes to a project that ended the edit";
    EXPECT_EQ(RecordsOf(pid), 0);
}
