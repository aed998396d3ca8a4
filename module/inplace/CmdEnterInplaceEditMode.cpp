// The command that opens the selected in-place instance in the family editor.
#include "CmdEnterInplaceEditMode.h"

#include "ComponentEditProjectState.h"
#include "ProjectCommandSupport.h"
#include "CvUiInplaceEditModule.h"
#include "UiInplaceEditModeProjectUtil.h"

#include "cv/CmdStatusUtils.h"
#include "cv/CorVidCategoryUniIdentities.h"
#include "cv/CvEditFamilyUtils.h"
#include "cv/CvStructureFamUtil.h"
#include "cv/StructureFamilyUtils.h"
#include "cv/StructureInstanceLevelUtils.h"
#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/DebugMessageMgr.h"
#include "qolt/IDocument.h"
#include "qolt/IElement.h"
#include "qolt/IElementPosition.h"
#include "qolt/IFamily.h"
#include "qolt/IInstance.h"
#include "qolt/IModelView.h"
#include "qolt/ISelection.h"
#include "qolt/InplaceEditSharedContent.h"
#include "qolt/UiCommonDialog.h"
#include "qolt/UiDocumentViewUtils.h"

#include <cstdint>
#include <cstring>
#include <unordered_set>

namespace cv {

namespace {

// Lets unordered_set hold category identities. Equality stays with the identity's own comparison,
// so the hash only has to be equal for equal identities; a collision costs time, not correctness.
struct UniIdentityHash {
    std::size_t operator()(const qolt::UniIdentity& id) const
    {
        // The copy below fills two 8-byte halves. This stops the build if the GUID size ever
        // differs, since the copy would then miss bytes or read past the end.
        static_assert(sizeof(qolt::Guid) == 16, "a GUID is 16 bytes");
        std::uint64_t halves[2];
        // Copying the bytes avoids reading the GUID through a pointer of another type, which would
        // break the aliasing rules and might be misaligned.
        std::memcpy(halves, &id.GetGuid(), sizeof(halves));
        // Multiplying one half first keeps equal halves from cancelling out and makes the order of
        // the halves count. For halves 1 and 1 a plain XOR gives 0, while this gives
        // 0x9E3779B97F4A7C14. The product may overflow, which for unsigned values simply wraps.
        return std::hash<std::uint64_t>()(halves[0] ^ (halves[1] * 0x9E3779B97F4A7C15ull));
    }
};

} // namespace

CmdEnterInplaceEditMode::CmdEnterInplaceEditMode() : YarvCommandBase(L"cvEnterInplaceEditMode", true)
{
}

// Looks at the environment but not at the selection; the selection is tested by IsVisible and
// again by ExecuteCommand.
bool CmdEnterInplaceEditMode::IsEnabled() const
{
    return YarvCommandBase::IsEnabled() && CmdStatusUtils::IsInProjectEnvironment();
}

bool CmdEnterInplaceEditMode::IsVisible() const
{
    // Tested first so that the selection is examined only inside a project.
    if (!YarvCommandBase::IsVisible() || !CmdStatusUtils::IsInProjectEnvironment())
        return false;
    const qolt::IInstance* pInstance = GetSelectedInstance();
    return pInstance && pInstance->GetElementId().IsValid();
}

// IsVisible and ExecuteCommand both go through this test, so the command is shown for the same
// instances it agrees to open. Change the conditions here rather than in one of the callers.
qolt::IInstance* CmdEnterInplaceEditMode::GetSelectedInstance() const
{
    const std::unordered_set<qolt::UniIdentity, UniIdentityHash> inplaceCategories{
        qolt::BuiltInCategoryUniIdentities::BICU_POINT_FAMILY,
        CorVidCategoryUniIdentities::BICU_CONCRETE_INDEPENDENT_FOUNDATION,
        CorVidCategoryUniIdentities::BICU_CONCRETE_PILE_FOUNDATION,
        CorVidCategoryUniIdentities::BICU_CONCRETE_PILE_FOUNDATION_CAP,
        qolt::BuiltInCategoryUniIdentities::BICU_COLUMN_CAP,
        qolt::BuiltInCategoryUniIdentities::BICU_COLUMN_SUPPORT,
        qolt::BuiltInCategoryUniIdentities::BICU_STEP_INS,
        CorVidCategoryUniIdentities::CV_RETAINING_PILE,
        CorVidCategoryUniIdentities::CV_SUPPORT_COLUMN,
    };

    qolt::IInstance* pInstance = GetSingleSelectedInstance();
    if (!pInstance)
        return nullptr;
    // Applies whatever the category: an instance not made from that template is refused even if
    // its category is in the set above.
    if (!CvStructureFamUtil::IsFromPonitFamilyTemplateCreated(pInstance))
        return nullptr;
    const qolt::IElementBasicInformation* pBasicInfo = pInstance->GetBasicInformation();
    QOLT_CHECK(pBasicInfo, L"为空", return nullptr);
    const qolt::UniIdentity& category = pBasicInfo->GetCategoryUid();
    if (inplaceCategories.count(category))
        return pInstance;
    // Second source of editable categories: one missing from the fixed set still qualifies when
    // CvEditFamilySupport knows it.
    return CvEditFamilySupport::Get()->FindInplaceEditCategory(category) ? pInstance : nullptr;
}

qolt::OwnerPtr<qolt::IAction> CmdEnterInplaceEditMode::ExecuteCommand(const qolt::CommandParameters& parameters)
{
    (void)parameters;
    qolt::IModelView* pModelView = nullptr;
    // Passing true asks for a warning when there is no current document; the create commands
    // mostly pass false.
    qolt::IDocument* pDoc = CurrentDocumentAndView(true, &pModelView);
    if (!pDoc)
        return nullptr;
    qolt::IInstance* pSelectedInstance = GetSelectedInstance();
    QOLT_CHECK(pSelectedInstance, L"pSelectedInstance为空", return nullptr);
    const qolt::ElementId instanceId = pSelectedInstance->GetElementId();
    if (!instanceId.IsValid())
        return nullptr;
    // The element is fetched again by its id from the current document, so its type, position and
    // category are read from the document that is handed to the launch below.
    qolt::IElement* pSelectedElement = pDoc->GetElement(instanceId);
    QOLT_CHECK(pSelectedElement, L"pSelectedElement为空", return nullptr);
    const qolt::IElementBasicInformation* pSelectedElementBasicInfo = pSelectedElement->GetBasicInformation();
    QOLT_CHECK(pSelectedElementBasicInfo, L"pSelectedElementBasicInfo为空", return nullptr);
    const qolt::UniIdentity categoryId = pSelectedElementBasicInfo->GetCategoryUid();
    const qolt::ElementId instanceTypeId = pSelectedElementBasicInfo->GetInstanceTypeId();
    QOLT_CHECK(instanceTypeId.IsValid(), L"instanceTypeId无效", return nullptr);
    // The instance holds only the id of its type, and the family is reached through that type. The
    // cast gives null both for a missing element and for one that is not an instance type, so one
    // check covers the two cases.
    auto* pInstanceType = dynamic_cast<qolt::IInstanceType*>(pDoc->GetElement(instanceTypeId));
    QOLT_CHECK(pInstanceType, L"pInstanceType为空", return nullptr);
    qolt::IFamily* pFamily = pInstanceType->GetFamily();
    QOLT_CHECK(pFamily, L"pFamily为空", return nullptr);
    const qolt::IElementBasicInformation* pFamilyBasicInfo = pFamily->GetBasicInformation();
    QOLT_CHECK(pFamilyBasicInfo, L"pFamilyBasicInfo为空", return nullptr);
    const std::wstring familyName = pFamilyBasicInfo->GetName();

    std::wstring familyFilePath;
    if (!GetFamilyFileForEdit(pDoc, familyName, familyFilePath))
        return nullptr;
    // A call that succeeds but yields no path is stopped separately, because the editor is to open
    // an existing file here.
    if (familyFilePath.empty()) {
        QOLT_DEBUG_WARN(L"族文档路径为空");
        return nullptr;
    }
    const qolt::IElementPosition* pElementPosition = pSelectedElement->GetElementPosition();
    QOLT_CHECK(pElementPosition, L"pElementPosition为空", return nullptr);
    const qolt::IPositionGeometry2d* pPositionGeometry2d = pElementPosition->GetPositionGeometry2d();
    QOLT_CHECK(pPositionGeometry2d, L"pPositionGeometry2d为空", return nullptr);
    const qolt::Vector3d insertionPoint = pPositionGeometry2d->GetLocationPoint();

    auto opContent = qolt::NewOwner<qolt::InplaceEditSharedContent>();
    opContent->SetCategoryId(categoryId);
    opContent->SetEditingElementId(instanceId);
    // The name ties the finished edit to the project: the load on return uses the overwrite
    // strategy, and for an edit, unlike a creation, places no new instance.
    opContent->SetFamilyName(familyName);
    opContent->SetEditFamilyFilePath(familyFilePath);
    opContent->SetInsertionPoint(insertionPoint);
    std::vector<qolt::OwnerPtr<qolt::InplaceEditSharedModelViewInfo>> viewInfos;
    UiInplaceEditModeProjectUtil::GetViewList(pDoc, viewInfos);
    opContent->SetViewInfos(std::move(viewInfos));
    opContent->SetCurrentViewName(pModelView->GetName());

    // Set after the last check, so a command that stops early leaves the shared level alone. The
    // level comes from the instance's own storey, not from the current view as in the create
    // commands.
    ComponentEditProjectState::Get()->SetWorkLevelId(StructureInstanceLevelUtils::GetInstanceStoreyLevelId(pSelectedInstance));
    // Takes over the content, so every field must be set before this call. The editing goes on
    // outside this command, which is why there is no action to return.
    UiInplaceEditModeProjectUtil::StartInplaceEditProject(pDoc, std::move(opContent), false);
    return nullptr;
}

} // namespace cv
