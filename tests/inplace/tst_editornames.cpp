// A new in-place family whose name the project gives to another family while the real family
// editor works on it (another editor's family, loaded meanwhile): the finish brings the new family
// in under a free name and tells the user; the other family, in the project and on disk, stays
// exactly as it was.
#include "RealEditorFixture.h"

#include "ComponentEditProjectState.h"
#include "UiInplaceEditModeProjectUtil.h"

#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/FamilyFileData.h"
#include "qolt/FamilyUtils.h"
#include "qolt/IElementPosition.h"
#include "qolt/ILevel.h"
#include "qolt/IUserTransaction.h"
#include "qolt/InplaceEditSharedContent.h"
#include "qolt/InplaceEditSharedJournalContent.h"
#include "qolt/InplaceEditSharedModelViewInfo.h"

using namespace corvid::test;
using namespace qolt;

namespace {

QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class EditorNamesTest : public RealEditorTest {
protected:
    // A journal line from the project; the script finishes on the second (the first is the
    // project's greeting after Ready).
    bool AskEditorToFinish()
    {
        const auto ready = Events(QStringLiteral("ready"));
        if (ready.empty())
            return false;
        InplaceEditSharedJournalContent line;
        line.SetJournalMessage({{L"Type", L"Test"}});
        return CommunicationProtocolUtils::SendIpcMessage(std::uint16_t(ready.front().value(QStringLiteral("port")).toInt()),
                                                          FunctionType::InplaceEdit, OperationType::Journal, &line);
    }
};

} // namespace

TEST_F(EditorNamesTest, ANameTakenMeanwhileGivesTheNewFamilyAFreeNameAndLeavesTheOtherAlone)
{
    ScriptEditor(QStringLiteral("taken"), QStringLiteral("on InplaceJournal: log greeted\n"
                                                         "on InplaceJournal: add-box 0 0 1 0.3 0.3 0.3; finish\n"));
    const Vector3d picked(1500, 2500, 0);
    MessageBoxCapture boxes;
    ASSERT_TRUE(StartCreation(L"柱帽新", BuiltInCategoryUniIdentities::BICU_COLUMN_CAP, LevelId(L"2F"), picked));
    ASSERT_TRUE(WaitForEvent(QStringLiteral("context-ready")));

    // Meanwhile another editor saves a family of that name where new families go, and it is
    // loaded into the project: a column support, not in place.
    const QString families = RuntimeFolder::PrivateSubfolder(QStringLiteral("editor-families"), nullptr);
    ASSERT_FALSE(families.isEmpty());
    const QString otherFile = families + QStringLiteral("/柱帽新.cvfam");
    FamilyFileData otherData;
    std::wstring error;
    ASSERT_TRUE(FamilyFile::Read((SourceDir() + QStringLiteral("/samples/families/柱墩1.cvfam")).toStdWString(), otherData, &error));
    otherData.isInplace = false;
    ASSERT_TRUE(FamilyFile::Write(otherFile.toStdWString(), otherData, &error));
    {
        OwnerPtr<IUserTransaction> load = IUserTransaction::Create(m_doc, L"加载构件", true);
        ASSERT_NE(FamilyUtils::LoadFamily(m_doc, LoadFamilyInfos(otherFile.toStdWString(), -1, -1, nullptr), error,
                                          nullptr, nullptr),
                  nullptr)
            << QString::fromStdWString(error).toStdString();
        load->Commit();
    }
    IFamily* other = IFamily::GetFamilyByName(m_doc, L"柱帽新");
    ASSERT_NE(other, nullptr);
    const UniIdentity otherCategory = other->GetBasicInformation()->GetCategoryUid();
    ASSERT_EQ(otherCategory, BuiltInCategoryUniIdentities::BICU_COLUMN_SUPPORT);
    ASSERT_FALSE(other->IsInplace());
    const std::size_t otherTypes = other->GetInstanceTypes().size();
    const QByteArray otherBytes = Bytes(otherFile);
    const std::string hash = m_doc->GetDocumentHash();

    ASSERT_TRUE(AskEditorToFinish());
    ASSERT_TRUE(WaitForEvent(QStringLiteral("inplace-finished")));
    ASSERT_TRUE(WaitFor([&] { return !EditRunning() && IFamily::GetFamilyByName(m_doc, L"柱帽新1"); }, 60000));

    // The other family: the same family, category, flag and types, its file untouched.
    EXPECT_EQ(IFamily::GetFamilyByName(m_doc, L"柱帽新"), other);
    EXPECT_EQ(other->GetBasicInformation()->GetCategoryUid(), otherCategory);
    EXPECT_FALSE(other->IsInplace());
    EXPECT_EQ(other->GetInstanceTypes().size(), otherTypes);
    EXPECT_EQ(Bytes(otherFile), otherBytes);
    const QJsonObject finished = Events(QStringLiteral("inplace-finished")).front();
    EXPECT_NE(finished.value(QStringLiteral("path")).toString(), otherFile);

    // The new one, under the free name, in place, with its instance at the picked point.
    IFamily* created = IFamily::GetFamilyByName(m_doc, L"柱帽新1");
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(created->IsInplace());
    EXPECT_EQ(created->GetBasicInformation()->GetCategoryUid(), BuiltInCategoryUniIdentities::BICU_COLUMN_CAP);
    const std::vector<IInstance*> instances = InstancesOf(m_doc, L"柱帽新1");
    ASSERT_EQ(instances.size(), 1u);
    const Vector3d at = instances.front()->GetElementPosition()->GetPositionGeometry2d()->GetLocationPoint();
    EXPECT_DOUBLE_EQ(at.X(), picked.X());
    EXPECT_DOUBLE_EQ(at.Y(), picked.Y());
    EXPECT_TRUE(InstancesOf(m_doc, L"柱帽新").empty());

    // Told once; one undo step takes the new family back and leaves the other.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes().front().text, L"编辑期间项目中已载入了同名的族“柱帽新”，它保持不变；新建的族以“柱帽新1”载入。");
    EXPECT_EQ(m_doc->GetUndoName(), L"完成编辑并返回项目环境");
    ASSERT_TRUE(m_doc->Undo());
    EXPECT_EQ(m_doc->GetDocumentHash(), hash);
    EXPECT_EQ(IFamily::GetFamilyByName(m_doc, L"柱帽新1"), nullptr);
    EXPECT_EQ(IFamily::GetFamilyByName(m_doc, L"柱帽新"), other);
}
