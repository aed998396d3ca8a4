// UI documents and views, selection across documents, and the journal client.
#include "TestSupport.h"
#include "UiTestFixture.h"

#include "qolt/ActionBase.h"
#include "qolt/IActionManager.h"
#include "qolt/IApplication.h"
#include "qolt/ICanvas.h"
#include "qolt/IDocument.h"
#include "qolt/IHighlights.h"
#include "qolt/IJournalClient.h"
#include "qolt/IModelView.h"
#include "qolt/ICamera.h"
#include "qolt/ISelection.h"
#include "qolt/IUiDocument.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/IUiView.h"
#include "qolt/UiDocumentViewUtils.h"
#include "ui/Canvas.h"
#include "ui/DeferredIcon.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QStyle>
#include <QTextStream>

using namespace qolt;

namespace {

// Adds nothing of its own: m_doc, m_uiDoc, m_planViewId, m_boxA and m_boxB in the tests below come
// from the base fixture.
class UiServicesTest : public corvid::test::UiProjectTest {};

TEST_F(UiServicesTest, SwitchingRejectsUnknownDocumentsAndViewsAndChangesNothing)
{
    IUiDocumentViewManager* manager = IUiDocumentViewManager::Get();
    IDocument* other = IApplication::Get()->NewDocument(DocumentKind::Project);
    // GetAllUiViews().front() below needs a non-empty list, so the second project gets a view
    // before it is opened.
    IModelView::Create(other, L"PlanViewType", L"其他平面", BuiltInViewType::Plan);
    IUiDocument* otherUi = manager->OpenUiDocument(other);
    // Opening a document also makes it current, and the table's first row starts from that state.
    ASSERT_EQ(manager->GetCurrentUiDocument(), otherUi);
    IUiView* planOfFirst = m_uiDoc->GetUiViewByModelViewId(m_planViewId);
    const int otherViewId = otherUi->GetAllUiViews().front()->GetId();

    struct Case {
        const char* name;
        int documentId;
        int viewId;
        bool result;
        IUiDocument* current;
    };
    // The rows share one manager and run in order, each starting where the previous one ended. The
    // two rejected switches must leave otherUi current; the third row then moves to m_uiDoc and
    // the fourth back again. A viewId of -1 names no particular view.
    const std::vector<Case> cases = {
        {"unknown document", 987654, -1, false, otherUi},
        {"a view of another document", m_uiDoc->GetId(), otherViewId, false, otherUi},
        {"the document with its active view", m_uiDoc->GetId(), -1, true, m_uiDoc},
        {"back, naming the view", otherUi->GetId(), otherViewId, true, otherUi},
    };
    for (const Case& c : cases) {
        // EXPECT failures don't stop the loop, so the trace tells which row a failure belongs to.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manager->SwitchCurrentUiDocument(c.documentId, c.viewId), c.result);
        EXPECT_EQ(manager->GetCurrentUiDocument(), c.current);
    }
    EXPECT_EQ(manager->GetUiDocumentByRuntimeId(m_doc->GetRuntimeId()), m_uiDoc);
    EXPECT_EQ(manager->GetUiDocumentByRuntimeId(L"no such document"), nullptr);
    // The table ends with otherUi current, and the UiDocumentViewUtils calls take no document, so
    // the first document's plan has to be made current before they are checked.
    manager->SwitchCurrentUiDocument(m_uiDoc->GetId(), planOfFirst->GetId());
    EXPECT_EQ(UiDocumentViewUtils::GetCurrentModelView()->GetElementId(), m_planViewId);
    EXPECT_EQ(UiDocumentViewUtils::GetCurrentDocument(), m_doc);
}

TEST_F(UiServicesTest, ClosingTheCurrentDocumentEndsItsActionsAndForgetsItsSelection)
{
    IUiDocumentViewManager* manager = IUiDocumentViewManager::Get();
    IDocument* other = IApplication::Get()->NewDocument(DocumentKind::Project);
    IModelView::Create(other, L"PlanViewType", L"其他平面", BuiltInViewType::Plan);
    IUiDocument* otherUi = manager->OpenUiDocument(other);
    // Opening the second project made it current; without this switch the test would close a
    // document in the background instead.
    manager->SwitchCurrentUiDocument(m_uiDoc->GetId(), -1);

    // Box A is selected and box B highlighted, so the checks after closing can tell a leftover
    // selection from a leftover highlight.
    ISelection::Get()->ReplaceAll(m_doc, [&] {
        GraphicsNodeReferenceOwnerPtrSet s;
        s.insert(IGraphicsNodeReference::Create(m_boxA, GraphicsNodeId(-1), 0));
        return s;
    }());
    GraphicsNodeReferenceOwnerPtrVector highlight;
    highlight.push_back(IGraphicsNodeReference::Create(m_boxB, GraphicsNodeId(-1), 0));
    IHighlights::Get()->ReplaceHighlights(highlight);
    // These preconditions give the checks at the end their meaning: an empty selection proves
    // nothing unless it held something before the close.
    ASSERT_TRUE(IHighlights::Get()->IsHighlighted(m_doc, m_boxB));
    ASSERT_EQ(ISelection::Get()->GetSelectedObjects().size(), 1u);

    IActionManager::Get()->StartAction(NewOwner<ActionBase>());
    ASSERT_EQ(IActionManager::Get()->GetActionCount(), 1);
    ASSERT_TRUE(manager->CloseUiDocument(m_uiDoc->GetId()));
    // The fixture's pointer must not be used once its UI document is closed. m_doc stays in use
    // below as the key for the lookups.
    m_uiDoc = nullptr;
    EXPECT_EQ(IActionManager::Get()->GetActionCount(), 0);
    EXPECT_EQ(manager->GetCurrentUiDocument(), otherUi);
    EXPECT_TRUE(ISelection::Get()->GetSelectedObjects(m_doc).empty());
    EXPECT_FALSE(IHighlights::Get()->IsHighlighted(m_doc, m_boxB));
    EXPECT_EQ(manager->GetUiDocumentByDbDocument(m_doc), nullptr);
}

TEST_F(UiServicesTest, CanvasShowsTheModelAndTracksChanges)
{
    Canvas* plan = CanvasOf(ViewOfType(L"PlanViewType"));
    // The pixel is worked out while box A still exists, because the same spot is tested again
    // after the box is deleted.
    const QPoint a = plan->PixelOfElement(m_boxA);
    ASSERT_TRUE(plan->rect().contains(a));
    EXPECT_EQ(plan->HitTest(a.x(), a.y()), m_boxA);
    // In plan, A's top face (Z = 3000) is what a click meets; the pick plane is the work level.
    Vector3d origin, normal;
    plan->GetDefaultPickPlane(origin, normal);
    // The same pixel that hits box A maps to height 0 here, not 3000: projecting onto the pick
    // plane ignores the geometry in between.
    EXPECT_NEAR(plan->PointOnPlane(a.x(), a.y(), origin, normal).Z(), 0.0, 1e-9);

    ASSERT_TRUE(m_doc->DeleteElement(m_boxA));
    plan->Refresh();
    EXPECT_FALSE(plan->HitTest(a.x(), a.y()).IsValid()) << "the canvas still shows a deleted element";

    // The 3-D view looks at the boxes from above: its camera is perspective and tilted down.
    ICamera* camera = ViewOfType(L"View3DViewType")->GetCanvas()->GetCamera();
    // These are output parameters and type has no initial value, so a failed GetAllParameters has
    // to end the test before they are read.
    CameraType type;
    Vector3d position, direction, up;
    double aspect = 0, nearDist = 0, farDist = 0, fov = 0, ortho = 0;
    ASSERT_TRUE(camera->GetAllParameters(type, position, direction, up, aspect, nearDist, farDist, fov, ortho));
    EXPECT_EQ(type, CameraType::Perspective);
    EXPECT_LT(direction.Z(), 0);
    EXPECT_GT(position.Z(), 3000);
    EXPECT_GT(aspect, 0);
    EXPECT_LT(nearDist, farDist);
}

// Returns the lines from index from onwards; "a\nb\n" with from 1 gives just "b". The final
// newline adds no empty line, and a file that can't be opened yields an empty list, so a missing
// journal counts as 0 lines.
QStringList JournalLinesFrom(const QString& path, int from)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.mid(from);
}

// The journal takes ownership of the sender, so the sender records into variables of the test,
// which can still be read after it is destroyed. Both pointers must outlive it.
class RecordingSender final : public IJournalMessageSender {
public:
    explicit RecordingSender(std::vector<std::map<std::wstring, std::wstring>>* sent, bool* destroyed)
        : m_sent(sent), m_destroyed(destroyed)
    {
    }
    ~RecordingSender() override { *m_destroyed = true; }
    void SendJournalMessage(const std::map<std::wstring, std::wstring>& message) override { m_sent->push_back(message); }

private:
    std::vector<std::map<std::wstring, std::wstring>>* m_sent;
    bool* m_destroyed;
};

TEST(JournalClientTest, RecordsTheSessionAndTalksToTheChildWhileItRuns)
{
    IJournalClient* journal = IJournalClient::Get();
    ASSERT_NE(journal, nullptr);
    const QString path = QString::fromStdWString(journal->GetJournalFilePath());
    // The journal may already hold entries from earlier; counting them first lets the test look at
    // its own lines only.
    const int before = JournalLinesFrom(path, 0).size();

    std::vector<std::map<std::wstring, std::wstring>> sent;
    bool destroyed = false;
    journal->OnChildProcessStarted();
    // The sender is set before the child reports ready, so the ParentReady message has a way out.
    journal->SetChildMessageSender(NewOwner<RecordingSender>(&sent, &destroyed));
    journal->OnChildProcessReady();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at(L"Type"), L"ParentReady");
    EXPECT_EQ(sent[0].at(L"Journal"), path.toStdWString());

    journal->OnChildJournalMessage({{L"Type", L"Command"}, {L"Id", L"tab\there"}});
    // An empty message leaves no line: the four expected below are Started, Ready, the command and
    // Stopped.
    journal->OnChildJournalMessage({});
    journal->OnChildProcessStopped();
    EXPECT_TRUE(destroyed) << "the sender to a stopped child must be dropped";
    EXPECT_FALSE(journal->HasChildMessageSender());

    // The file is read back through a separate QFile, so the entries must have been written out by
    // now, not just buffered.
    const QStringList lines = JournalLinesFrom(path, before);
    ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
    // Only the line endings are compared. Fields are separated by tabs and sorted by key, so State
    // precedes Type; the command's line also gains Source=child, which the message itself did not
    // carry.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("State=Started\tType=ChildProcess")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("State=Ready\tType=ChildProcess")));
    // One line per entry even when a value holds a tab.
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("Id=tab\\there\tSource=child\tType=Command"))) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral("State=Stopped\tType=ChildProcess")));
}

} // namespace

// A deferred icon reads its file when first drawn, and draws as the icon read at once does; the
// deferred standard icons draw as the style's own.
TEST(DeferredIconTest, ReadsItsFileWhenFirstDrawnAndDrawsAsTheIconItStandsFor)
{
    const QString dir = corvid::test::TempDir(QStringLiteral("icons"));
    const QString later = dir + QStringLiteral("/later.svg");
    // The file doesn't exist yet. An icon that read it on construction would have nothing to draw,
    // so the matching images below show that reading happens later.
    const QIcon deferred = qolt::DeferredIcon(later);
    QFile source(QStringLiteral(":/corvid/icons/edit-family.svg"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    ASSERT_TRUE(corvid::test::WriteFile(later, source.readAll()));
    const QSize size(24, 24);
    EXPECT_FALSE(deferred.isNull());
    // Compared as QImage, whose equality operator looks at the pixels; QPixmap offers none.
    EXPECT_EQ(deferred.pixmap(size).toImage(), QIcon(later).pixmap(size).toImage());
    EXPECT_EQ(deferred.pixmap(size, QIcon::Disabled).toImage(), QIcon(later).pixmap(size, QIcon::Disabled).toImage());
    // Nothing was ever written at this path, and an icon without a file must report itself as
    // null.
    EXPECT_TRUE(qolt::DeferredIcon(dir + QStringLiteral("/none.svg")).isNull());

    QStyle* plain = QApplication::style();
    // Rendered before the style is replaced, so the expected image comes from the original style;
    // afterwards plain serves only for comparing addresses.
    const QImage expected = plain->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton).pixmap(size).toImage();
    qolt::DeferStandardIcons();
    // If the style were still the same object, the image comparison below would just match the
    // style against itself.
    ASSERT_NE(QApplication::style(), plain);
    const QIcon standard = QApplication::style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    EXPECT_FALSE(standard.isNull());
    EXPECT_EQ(standard.pixmap(size).toImage(), expected);
}
