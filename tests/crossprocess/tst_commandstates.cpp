// When the family commands are offered: only in a project, and the "New" edit command only for a
// selected instance whose family may be edited.
#include "TestSupport.h"

#include "qolt/IApplication.h"
#include "qolt/ICommandManager.h"
#include "qolt/IDocument.h"
#include "qolt/IFamily.h"
#include "qolt/IInstance.h"
#include "qolt/ISelection.h"
#include "qolt/IUiDocumentViewManager.h"

#include <gtest/gtest.h>

extern "C" bool InitializeAddin();

using namespace qolt;

namespace {

const std::vector<std::wstring> kCommands = {L"cvEditFamilyCrossProcessNew", L"cvEditFamilyCrossProcess",
                                             L"cvNewFamilyProcess", L"cvOpenFamilyProcess"};

IInstance* FirstInstanceOf(IDocument* doc, const std::wstring& family)
{
    for (IElement* e : doc->GetAllElements())
        if (auto* instance = dynamic_cast<IInstance*>(e))
            if (instance->GetFamily() && instance->GetFamily()->GetName() == family)
                return instance;
    return nullptr;
}

} // namespace

TEST(FamilyCommandStates, RegisteredInOrderAndOfferedOnlyWhereTheyApply)
{
    ASSERT_TRUE(InitializeAddin());
    ICommandManager* manager = ICommandManager::Get();
    EXPECT_EQ(manager->GetCommandIds(L"TqUiInplaceEdit"), kCommands);

    // No project shown: every command is disabled; those that follow the environment are hidden.
    for (const auto& id : kCommands) {
        ICommand* command = manager->GetCommand(id);
        ASSERT_NE(command, nullptr);
        EXPECT_FALSE(command->IsEnabled()) << QString::fromStdWString(id).toStdString();
        EXPECT_FALSE(command->IsVisible()) << QString::fromStdWString(id).toStdString();
    }

    std::wstring error;
    IDocument* doc = IApplication::Get()->OpenDocument(
        (corvid::test::SourceDir() + QStringLiteral("/samples/sample-project.cvproj")).toStdWString(), &error);
    ASSERT_NE(doc, nullptr);
    IUiDocumentViewManager::Get()->OpenUiDocument(doc);
    ICommand* editNew = manager->GetCommand(L"cvEditFamilyCrossProcessNew");

    struct Row {
        const char* name;
        std::vector<std::wstring> families; // instances of these are selected
        bool editNewVisible;
    };
    const Row rows[] = {
        {"nothing selected", {}, false},
        {"editable family", {L"柱帽1"}, true},
        {"family not offered for editing", {L"不可编辑构件"}, false},
        {"two instances", {L"柱帽1", L"台阶1"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GraphicsNodeReferenceOwnerPtrSet refs;
        for (const auto& family : row.families) {
            IInstance* instance = FirstInstanceOf(doc, family);
            ASSERT_NE(instance, nullptr);
            refs.insert(IGraphicsNodeReference::Create(instance->GetElementId(), GraphicsNodeId()));
        }
        ISelection::Get()->ReplaceAll(doc, refs);
        EXPECT_EQ(editNew->IsVisible(), row.editNewVisible);
        for (const auto& id : kCommands) {
            EXPECT_TRUE(manager->GetCommand(id)->IsEnabled()) << QString::fromStdWString(id).toStdString();
            if (id != L"cvEditFamilyCrossProcessNew")
                EXPECT_TRUE(manager->GetCommand(id)->IsVisible()) << QString::fromStdWString(id).toStdString();
        }
    }

    IUiDocumentViewManager::Get()->CloseAllUiDocuments();
    IApplication::Get()->CloseAllDocuments();
}
