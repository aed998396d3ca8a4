// The command that creates a line-type component with a customised profile.
#include "CmdCreateCustomizedProfileByCategory.h"

#include "CvUiInplaceEditModule.h"
#include "InplaceCreateCommands.h"
#include "NewInPlaceFamDlg.h"

#include "cv/WrenUiUtils.h"
#include "cv/YarvModelViewUtil.h"
#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/CommandParameters.h"
#include "qolt/DebugMessageMgr.h"
#include "qolt/ICommandManager.h"
#include "qolt/IModelView.h"

#include <utility>
#include <vector>

namespace {

// The categories offered, in the dialog's order, each with the application's command that
// creates its family document.
const std::vector<std::pair<qolt::UniIdentity, std::wstring>>& FamilyDocumentCommands()
{
    // Built on the first call, so it does not depend on category constants from another source
    // file being initialised before this one. The dialog's choices and the command lookup both
    // read this table, which means a category added here is offered and can be run without a
    // second change.
    static const std::vector<std::pair<qolt::UniIdentity, std::wstring>> commands = {
        {qolt::BuiltInCategoryUniIdentities::BICU_LINE_FAMILY, L"cvCreateCustomizedProfileLineFamilyDocumentCmd"},
        {qolt::BuiltInCategoryUniIdentities::BICU_PRESSURE_TOP,
         L"CmdCreateStructureCustomizedProfilePressureTopFamilyDocument"},
        {qolt::BuiltInCategoryUniIdentities::BICU_APROLL, L"cvCmdCreateStructureCustomizedProfileAprollFamilyDocument"},
    };
    return commands;
}

} // namespace

CmdCreateCustomizedProfileByCategory::CmdCreateCustomizedProfileByCategory()
    : ProjectCreateCommand(L"CmdCreateCustomizedProfileByCategory", true)
{
}

qolt::OwnerPtr<qolt::IAction> CmdCreateCustomizedProfileByCategory::ExecuteCommand(const qolt::CommandParameters&)
{
    // Logged before any check, so a run that is refused for its view or cancelled in the dialog is
    // recorded as well.
    LogInplaceCreateUsage();

    qolt::IModelView* pModelView = nullptr;
    // The view pointer is filled in only when a document is returned, so the null check below
    // covers both of them.
    qolt::IDocument* pDoc = CurrentDocumentForCreate(L"自定义截面线式构件创建", L"此视图下不支持自定义截面线式构件创建",
                                                     false, &pModelView);
    if (!pDoc)
        return nullptr;
    const qolt::ElementId workLevelId = cv::YarvModelViewUtil::GetWorkLevelId(pModelView);
    QOLT_CHECK(workLevelId.IsValid(), L"workLevelId无效", return nullptr);

    std::vector<qolt::UniIdentity> categories;
    for (const auto& entry : FamilyDocumentCommands())
        categories.push_back(entry.first);
    NewInPlaceFamDlg dialog(pDoc, workLevelId, categories, true, cv::WrenUiUtils::GetWrenMainWindow());
    // Leaving here has run no command, so no family document has been created.
    if (dialog.exec() != 1)
        return nullptr;
    const qolt::UniIdentity categoryUid = dialog.m_exchangeData.m_categoryUid;
    const std::wstring familyName = dialog.m_exchangeData.m_familyName;

    qolt::CommandParameters parameters;
    parameters[L"FamilyName"] = qolt::CommandParameterValue(familyName);

    qolt::ICommandManager* pCommandManager = qolt::ICommandManager::Get();
    QOLT_CHECK(pCommandManager, L"pCommandManager为空", return nullptr);
    for (const auto& entry : FamilyDocumentCommands()) {
        // Only the GUIDs are compared, and the first match ends the loop. For BICU_PRESSURE_TOP
        // the first entry is passed over, the second entry's command runs, and the third is not
        // looked at. A category without an entry runs nothing.
        if (entry.first.GetGuid() == categoryUid.GetGuid()) {
            pCommandManager->ExecuteCommand(entry.second, parameters);
            break;
        }
    }
    return nullptr;
}
