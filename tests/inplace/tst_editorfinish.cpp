// The end of an in-place edit with the real family editor: the edited in-place family comes back
// in one transaction without a new instance, also when its save is slow; a new family's instance is placed, put on its storey
// and given its category's data; a cancel, a finish that fails on the project's side and a finish
// the editor sends twice leave the project as they should.
#include "RealEditorFixture.h"

#include "ComponentEditProjectState.h"
#include "UiInplaceEditModeProjectUtil.h"

#include "cv/CvPointElementExternalData.h"
#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/IElementPosition.h"
#include "qolt/IExternalData.h"
#include "qolt/ILevel.h"
#include "qolt/IParameter.h"
#include "qolt/InplaceEditSharedContent.h"
#include "qolt/InplaceEditSharedModelViewInfo.h"

using namespace corvid::test;
using namespace qolt;
using Cat = BuiltInCategoryUniIdentities;

namespace {

const std::wstring kTransaction = L"完成编辑并返回项目环境";
const Vector3d kPicked(1500, 2500, 0);

class EditorFinishTest : public RealEditorTest {
protected:
    // The editor started for the edit ends on its own once the edit is over.
    void ExpectEditorEnds()
    {
        const qint64 pid = EditorPid();
        EXPECT_TRUE(WaitFor([&] { return Gone(pid); }, 30000));
    }
};

} // namespace

TEST_F(EditorFinishTest, AnEditedInPlaceFamilyComesBackInOneTransactionWithoutANewInstance)
{
    // The save takes longer than several heartbeat ticks, as on a busy disk: the editor is not
    // taken for dead meanwhile, and its finish is not dropped.
    ScriptEditor(QStringLiteral("edit"),
                 QStringLiteral("fault slow-save 1500\non context-ready: add-box 0 0 1 0.3 0.3 0.3; finish\n"));
    const std::string hash = m_doc->GetDocumentHash();
    const std::size_t elements = m_doc->GetElementCount();
    const std::size_t instances = InstancesOf(m_doc, L"柱帽1").size();
    ASSERT_TRUE(StartEdit());
    ASSERT_TRUE(WaitFor([&] { return !EditRunning(); }, 60000));

    EXPECT_EQ(m_doc->GetUndoName(), kTransaction);
    EXPECT_NE(m_doc->GetDocumentHash(), hash) << "the family has its new box";
    EXPECT_EQ(m_doc->GetElementCount(), elements);
    EXPECT_EQ(InstancesOf(m_doc, L"柱帽1").size(), instances);
    const auto& selection = ISelection::Get()->GetSelectedObjects(m_doc);
    ASSERT_EQ(selection.size(), 1u);
    EXPECT_EQ((*selection.begin())->GetElementId(), m_instance->GetElementId());
    EXPECT_TRUE(m_window->windowState() & Qt::WindowMaximized);
    // One step: an undo gives the project back as it was.
    ASSERT_TRUE(m_doc->Undo());
    EXPECT_EQ(m_doc->GetDocumentHash(), hash);
    EXPECT_FALSE(m_doc->CanUndo());
    ExpectEditorEnds();
}

TEST_F(EditorFinishTest, ANewFamilyEndsAsItsFinishOrCancelSays)
{
    enum class End { Placed, Cancelled, Refused };
    const struct {
        const char* name;
        std::wstring family;
        UniIdentity category;
        std::wstring workLevel; // empty: none
        const char* script;
        End end;
        std::wstring storey;
        bool categoryData; // external data and hidden level parameters
    } rows[] = {
        {"column cap on the lowest storey", L"柱帽底", Cat::BICU_COLUMN_CAP, L"1F", "on context-ready: finish\n",
         End::Placed, L"1F", true},
        {"column support", L"柱墩新", Cat::BICU_COLUMN_SUPPORT, L"2F", "on context-ready: finish\n", End::Placed, L"2F",
         true},
        {"point family, outside the five", L"点式新", Cat::BICU_POINT_FAMILY, L"2F", "on context-ready: finish\n",
         End::Placed, L"2F", false},
        {"finish sent twice", L"柱帽双", Cat::BICU_COLUMN_CAP, L"2F",
         "fault send-twice FinishEdit\non context-ready: finish\n", End::Placed, L"1F", true},
        {"cancel", L"柱帽弃", Cat::BICU_COLUMN_CAP, L"1F", "on context-ready: add-box 0 0 0 1 1 1; cancel\n",
         End::Cancelled, L"", false},
        {"no work level", L"柱帽无", Cat::BICU_COLUMN_CAP, L"", "on context-ready: finish\n", End::Refused, L"", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptEditor(QString::fromStdWString(row.family), QString::fromLatin1(row.script));
        const std::string hash = m_doc->GetDocumentHash();
        const std::wstring undo = m_doc->GetUndoName();
        const ElementId workLevel = row.workLevel.empty() ? ElementId::InvalidID : LevelId(row.workLevel);
        DebugWarningCapture warnings;
        MessageBoxCapture boxes;
        ASSERT_TRUE(StartCreation(row.family, row.category, workLevel, kPicked));
        ASSERT_TRUE(WaitFor([&] { return !EditRunning(); }, 60000));
        EXPECT_TRUE(m_window->windowState() & Qt::WindowMaximized);
        EXPECT_FALSE(FindMask(m_window.get())->isVisible());

        const std::vector<IInstance*> created = InstancesOf(m_doc, row.family);
        if (row.end != End::Placed) {
            EXPECT_TRUE(created.empty());
            EXPECT_EQ(IFamily::GetFamilyByName(m_doc, row.family), nullptr);
            EXPECT_EQ(m_doc->GetDocumentHash(), hash);
            EXPECT_EQ(m_doc->GetUndoName(), undo);
            EXPECT_FALSE(m_doc->IsInTransaction());
        }
        if (row.end == End::Cancelled)
            EXPECT_TRUE(boxes.Boxes().empty());
        if (row.end == End::Refused) {
            EXPECT_TRUE(warnings.Contains(L"workPlaneId无效"));
            // Told once, with the place of the family the editor saved; the editor, answered,
            // does not count the finish as done and says why.
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            ASSERT_TRUE(WaitForEvent(QStringLiteral("inplace-finished")));
            const auto sent = Events(QStringLiteral("inplace-finished"));
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_NE(boxes.Boxes().front().text.find(sent[0].value(QStringLiteral("path")).toString().toStdWString()),
                      std::wstring::npos);
            EXPECT_FALSE(sent[0].value(QStringLiteral("ok")).toBool());
            EXPECT_EQ(sent[0].value(QStringLiteral("outcome")).toString(), QStringLiteral("load-failed"));
        }
        if (row.end == End::Placed) {
            // The editor reports its finish done once the project has taken it, naming where.
            ASSERT_TRUE(WaitForEvent(QStringLiteral("inplace-finished")));
            const QJsonObject finished = Events(QStringLiteral("inplace-finished")).front();
            EXPECT_TRUE(finished.value(QStringLiteral("ok")).toBool());
            EXPECT_EQ(finished.value(QStringLiteral("project")).toString(), QStringLiteral("sample-project.cvproj"));
            ASSERT_EQ(created.size(), 1u);
            IInstance* instance = created.front();
            EXPECT_EQ(m_doc->GetUndoName(), kTransaction);
            EXPECT_EQ(instance->GetElementPosition()->GetPositionGeometry2d()->GetLocationPoint(), kPicked);
            EXPECT_EQ(instance->GetStoreyLevelId(), LevelId(row.storey));
            EXPECT_EQ(instance->GetBasicInformation()->GetCategoryUid(), row.category);
            const auto* external = dynamic_cast<const cv::CvPointElementExternalData*>(
                instance->GetExternalDataComponent()->GetExternalData(L"OnTopography"));
            EXPECT_EQ(external != nullptr, row.categoryData);
            if (external)
                EXPECT_EQ(external->GetWorkLevelId(), workLevel);
            const IElementParameters* parameters = instance->GetElementParameters();
            for (const IParameterDefinition* hidden :
                 {GetParamDef_BottomAssociatedLevelBuiltInParameter(), GetParamDef_BottomOffsetBuiltInParameter()}) {
                const IParameterOverride* overrider = parameters->GetParameterOverride(hidden->GetUid());
                EXPECT_EQ(overrider != nullptr, row.categoryData);
                if (overrider)
                    EXPECT_FALSE(overrider->IsVisible());
            }
            if (std::string(row.name) == "finish sent twice") {
                // The repeated finish finds the edit over: nothing loaded again, no second
                // instance.
                ASSERT_TRUE(WaitFor([&] { return warnings.Contains(L"没有正在进行的在位编辑"); }, 30000));
                EXPECT_TRUE(WaitFor([&] {
                    int finishes = 0;
                    for (const QJsonObject& e : Events(QStringLiteral("send")))
                        finishes += e.value(QStringLiteral("name")).toString() == QLatin1String("FinishEdit") ? 1 : 0;
                    return finishes == 2;
                }));
                EXPECT_EQ(InstancesOf(m_doc, row.family).size(), 1u);
            }
            // One step: family and instance go with one undo.
            const std::string placed = m_doc->GetDocumentHash();
            ASSERT_TRUE(m_doc->Undo());
            EXPECT_EQ(m_doc->GetDocumentHash(), hash);
            EXPECT_TRUE(InstancesOf(m_doc, row.family).empty());
            ASSERT_TRUE(m_doc->Redo());
            EXPECT_EQ(m_doc->GetDocumentHash(), placed);
        }
        ExpectEditorEnds();
    }
}
