// The picture of the project that the family editor shows around an in-place family: the
// project's views, and for one view its camera, the surrounding graphics moved so that the
// insertion point is the origin, and the styles and materials those graphics use.
#include "UiInplaceEditModeProjectUtil.h"

#include "ComponentEditProjectState.h"

#include "cv/YarvModelViewUtil.h"
#include "qolt/DebugMessageMgr.h"
#include "qolt/ICamera.h"
#include "qolt/ICanvas.h"
#include "qolt/IDocument.h"
#include "qolt/IElement.h"
#include "qolt/IElementModelShape.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/IGraphicsElementShapeReference.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/IGraphicsNodeGroup.h"
#include "qolt/IGraphicsNodePathCollector.h"
#include "qolt/IGraphicsStyle.h"
#include "qolt/IModelView.h"
#include "qolt/IPlane.h"
#include "qolt/ISelection.h"
#include "qolt/IUiDocument.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/IUiView.h"
#include "qolt/Matrix4d.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

// Shared geometry may itself refer to shared geometry. Deeper chains than this, and chains that
// come back to an element already being resolved, stay references (with a debug warning).
const std::size_t MAX_REFERENCE_DEPTH = 16;

const qolt::IGraphicsElementShapeReference* AsReference(const qolt::IGraphicsNode* pNode)
{
    return pNode && pNode->GetType() == qolt::GraphicsNodeType::ElementShapeReference
        ? dynamic_cast<const qolt::IGraphicsElementShapeReference*>(pNode)
        : nullptr;
}

// Only groups and element shapes have children: the type answers for meshes and references
// without a cast.
qolt::IGraphicsGroupBase* AsGroup(qolt::IGraphicsNode* pNode)
{
    if (!pNode)
        return nullptr;
    const qolt::GraphicsNodeType type = pNode->GetType();
    return type == qolt::GraphicsNodeType::Group || type == qolt::GraphicsNodeType::ElementShape
        ? dynamic_cast<qolt::IGraphicsGroupBase*>(pNode)
        : nullptr;
}

// Keeps the paths that end in a group holding at least one element-shape reference.
class GReferenceTester : public qolt::IGraphicsNodePathTester {
public:
    ~GReferenceTester() override = default;

    bool Test(const qolt::GraphicsNodePath& path) const override
    {
        if (!path.IsValid() || path.GetNodeCount() < 1)
            return false;
        const qolt::IGraphicsGroupBase* pGroup = AsGroup(path.GetLastNode());
        if (!pGroup)
            return false;
        for (int i = 0; i < pGroup->GetChildCount(); ++i) {
            if (AsReference(pGroup->GetChild(i)))
                return true;
        }
        return false;
    }
};

// Replaces the element-shape references among a group's children by copies of the referenced
// geometry, placed by each reference's transform.
class GReferenceProcessor : public qolt::IGraphicsNodeProcessor {
public:
    explicit GReferenceProcessor(qolt::IDocument* pDoc) : m_pDoc(pDoc) {}
    ~GReferenceProcessor() override = default;

    void Process(qolt::IGraphicsNode* pNode) override
    {
        if (qolt::IGraphicsGroupBase* pGroup = AsGroup(pNode))
            ReplaceReferences(pGroup, false);
    }

    // A group standing for the referenced element's geometry, or null.
    qolt::OwnerPtr<qolt::IGraphicsNode> GetRealNode(const qolt::IGraphicsElementShapeReference* pReference)
    {
        QOLT_CHECK(pReference, L"pReference为空", return nullptr);
        QOLT_CHECK(m_pDoc, L"m_pDoc为空", return nullptr);
        const qolt::ElementId refId = pReference->GetReferencedElementId();
        const qolt::IElement* pRefElement = m_pDoc->GetElement(refId);
        QOLT_CHECK(pRefElement, L"pRefElement为空", return nullptr);
        const qolt::IElementModelShape* pModelShape = pRefElement->GetElementModelShape();
        QOLT_CHECK(pModelShape, L"pModelShape为空", return nullptr);
        const qolt::IGraphicsElementShape* pGrep = pModelShape->GetGraphicsElementShape();
        QOLT_CHECK(pGrep, L"GrepHolder里面形体为空", return nullptr);
        qolt::OwnerPtr<qolt::IGraphicsNodeGroup> opGroup = qolt::IGraphicsNodeGroup::Create();
        QOLT_CHECK(opGroup, L"opGroup为空", return nullptr);
        // The group is drawn with what the reference was drawn with.
        opGroup->SetGraphicsStyleId(pReference->GetGraphicsStyleId());
        opGroup->ReserveChildren(pGrep->GetChildCount());
        // Each child is copied already placed by the reference's transform (one pass over its
        // vertices, the same result as copying the whole and transforming it).
        const qolt::Matrix4d& transform = pReference->GetTransform();
        const bool placed = !transform.IsIdentity();
        for (int i = 0; i < pGrep->GetChildCount(); ++i) {
            const qolt::IGraphicsNode* pChild = pGrep->GetChild(i);
            QOLT_CHECK(pChild, L"pGrep->GetChild(i)为空", continue);
            opGroup->AddChild(placed ? pChild->CloneTransformed(transform) : pChild->Clone());
        }
        // References inside the referenced geometry are resolved too; their transforms have
        // taken the outer one in front.
        m_chain.push_back(refId);
        ReplaceReferences(opGroup.get(), true);
        m_chain.pop_back();
        return qolt::OwnerPtr<qolt::IGraphicsNode>(opGroup.release());
    }

private:
    // deep: also the groups below (inside copied geometry, which the collector does not visit).
    void ReplaceReferences(qolt::IGraphicsGroupBase* pGroup, bool deep)
    {
        for (int i = 0; i < pGroup->GetChildCount(); ++i) {
            qolt::IGraphicsNode* pChild = pGroup->GetChildFW(i);
            if (const qolt::IGraphicsElementShapeReference* pReference = AsReference(pChild)) {
                const qolt::ElementId refId = pReference->GetReferencedElementId();
                if (m_chain.size() >= MAX_REFERENCE_DEPTH ||
                    std::find(m_chain.begin(), m_chain.end(), refId) != m_chain.end()) {
                    QOLT_DEBUG_WARN(L"引用嵌套过深或循环引用");
                    continue;
                }
                qolt::OwnerPtr<qolt::IGraphicsNode> opReal = GetRealNode(pReference);
                if (opReal)
                    pGroup->ReplaceChild(i, std::move(opReal));
                else
                    QOLT_DEBUG_WARN(L"获取引用节点失败");
            } else if (deep) {
                if (qolt::IGraphicsGroupBase* pChildGroup = AsGroup(pChild))
                    ReplaceReferences(pChildGroup, true);
            }
        }
    }

    qolt::IDocument* m_pDoc;
    // The referenced elements being resolved, outermost first.
    std::vector<qolt::ElementId> m_chain;
};

const qolt::InplaceEditSharedContent* GetStartContent()
{
    ComponentEditProjectState* pComponentEditProjectState = ComponentEditProjectState::Get();
    QOLT_CHECK(pComponentEditProjectState, L"pComponentEditProjectState为空", return nullptr);
    const qolt::InplaceEditSharedContent* pContent = pComponentEditProjectState->GetInplaceEditSharedContent();
    if (!pContent)
        QOLT_DEBUG_WARN(L"获取在位编辑插入点信息失败");
    return pContent;
}

qolt::OwnerPtr<qolt::InplaceEditSharedCameraInfo> GetCameraInfo(const qolt::IModelView* pModelView)
{
    QOLT_CHECK(pModelView, L"pModelView为空", return nullptr);
    qolt::IUiDocumentViewManager* pDocViewManager = qolt::IUiDocumentViewManager::Get();
    QOLT_CHECK(pDocViewManager, L"pDocViewManger不能为空", return nullptr);
    const qolt::IDocument* pDocument = pModelView->GetDocument();
    QOLT_CHECK(pDocument, L"pDocument为空", return nullptr);
    qolt::IUiDocument* pUIDoc = pDocViewManager->GetUiDocumentByRuntimeId(pDocument->GetRuntimeId());
    QOLT_CHECK(pUIDoc, L"pUIDoc不能为空", return nullptr);
    qolt::IUiView* pUiView = nullptr;
    for (qolt::IUiView* pUiViewItem : pUIDoc->GetAllUiViews()) {
        QOLT_CHECK(pUiViewItem, L"pUiViewItem为空", continue);
        if (pUiViewItem->GetModelViewId() == pModelView->GetElementId()) {
            pUiView = pUiViewItem;
            break;
        }
    }
    // A view that no window shows has no camera.
    if (!pUiView)
        return nullptr;
    qolt::ICanvas* pCanvas = pUiView->GetCanvas();
    QOLT_CHECK(pCanvas, L"pCanvas为空", return nullptr);
    const qolt::ICamera* pCamera = pCanvas->GetCamera();
    QOLT_CHECK(pCamera, L"视图相机不能为空", return nullptr);
    qolt::CameraType type = qolt::CameraType::Orthographic;
    qolt::Vector3d position, direction, upDirection;
    double aspectRatio = 0.0, nearDist = 0.0, farDist = 0.0, fieldOfView = 0.0, orthoWindowHeight = 0.0;
    pCamera->GetAllParameters(type, position, direction, upDirection, aspectRatio, nearDist, farDist, fieldOfView,
                              orthoWindowHeight);

    const qolt::InplaceEditSharedContent* pStartContent = GetStartContent();
    if (!pStartContent)
        return nullptr;
    position = position - pStartContent->GetInsertionPoint();

    auto opCameraInfo = qolt::NewOwner<qolt::InplaceEditSharedCameraInfo>();
    QOLT_CHECK(opCameraInfo, L"opCameraInfo为空", return nullptr);
    opCameraInfo->SetAspectRatio(aspectRatio);
    opCameraInfo->SetDirection(direction);
    opCameraInfo->SetFarDist(farDist);
    opCameraInfo->SetFieldOfView(fieldOfView);
    opCameraInfo->SetNearDist(nearDist);
    opCameraInfo->SetOrthoWindowHeight(orthoWindowHeight);
    opCameraInfo->SetPosition(position);
    opCameraInfo->SetType(static_cast<int>(type));
    opCameraInfo->SetUpDirection(upDirection);
    return opCameraInfo;
}

// Moves the shape by minus the insertion point. Called before its references are resolved: a
// reference takes the move into its own transform, so that every referenced block is copied and
// placed in one pass over its vertices. The box is stored once the geometry is complete.
bool TransformByInsertPoint(qolt::IGraphicsElementShape* pGrep)
{
    QOLT_CHECK(pGrep, L"pGrep为空", return false);
    const qolt::InplaceEditSharedContent* pStartContent = GetStartContent();
    if (!pStartContent)
        return false;
    pGrep->Transform(qolt::Matrix4d::MakeTranslate(-pStartContent->GetInsertionPoint()));
    return true;
}

qolt::OwnerPtr<qolt::InplaceEditSharedElementInfo> GetSharedElementInfo(qolt::IDocument* pDoc,
                                                                         const qolt::IGraphicsElementShape* pGrep)
{
    QOLT_CHECK(pDoc, L"pDoc为空", return nullptr);
    QOLT_CHECK(pGrep, L"pGrep为空", return nullptr);
    const qolt::IElement* pElement = pDoc->GetElement(pGrep->GetElementId());
    QOLT_CHECK(pElement, L"形体对应的构件不存在", return nullptr);
    const qolt::IElementBasicInformation* pElementBasicInfo = pElement->GetBasicInformation();
    QOLT_CHECK(pElementBasicInfo, L"pElementBasicInfo为空", return nullptr);
    const qolt::UniIdentity category = pElementBasicInfo->GetCategoryUid();

    qolt::OwnerPtr<qolt::IGraphicsElementShape> opCopy = pGrep->CloneShape();
    qolt::OwnerPtr<qolt::IGraphicsNodePathCollector> opCollector =
        qolt::IGraphicsNodePathCollector::Create(pDoc, opCopy.get());
    QOLT_CHECK(opCollector, L"opCollector为空", return nullptr);
    // Without a start content the copy goes out where it stands.
    TransformByInsertPoint(opCopy.get());
    GReferenceTester tester;
    GReferenceProcessor processor(pDoc);
    opCollector->Run(tester, processor);
    // The box of the moved geometry, referenced blocks included.
    opCopy->SetBox(opCopy->GetBox());

    auto opElementInfo = qolt::NewOwner<qolt::InplaceEditSharedElementInfo>();
    QOLT_CHECK(opElementInfo, L"opElementInfo为空", return nullptr);
    opElementInfo->SetCategoryUid(category);
    opElementInfo->SetGRep(std::move(opCopy));
    return opElementInfo;
}

// Sorts the element ids that one element description's shape refers to into styles and
// materials; other ids are ignored. Both sets hold each id once, ordered by value.
void CollectStyleAndMaterialIds(qolt::IDocument* pDoc, const qolt::InplaceEditSharedElementInfo* grepInfo,
                                std::set<qolt::ElementId>& styleIds, std::set<qolt::ElementId>& materialIds)
{
    QOLT_CHECK(grepInfo, L"grepInfo为空", return);
    const qolt::IGraphicsElementShape* pGrep = grepInfo->GetGRep();
    QOLT_CHECK(pGrep, L"pGrep为空", return);
    for (const qolt::ElementId& id : pGrep->GetReferencedElementIds()) {
        // Shapes share their styles: most ids are known already.
        if (styleIds.count(id) || materialIds.count(id))
            continue;
        qolt::IElement* pElement = pDoc->GetElement(id);
        if (dynamic_cast<qolt::IGraphicsStyle*>(pElement))
            styleIds.insert(id);
        else if (dynamic_cast<qolt::IGraphicsMaterial*>(pElement))
            materialIds.insert(id);
    }
}

} // namespace

bool UiInplaceEditModeProjectUtil::GetViewList(qolt::IDocument* document,
                                               std::vector<qolt::OwnerPtr<qolt::InplaceEditSharedModelViewInfo>>& views)
{
    for (qolt::IModelView* pView : qolt::IModelView::GetAllModelViews(document)) {
        if (!pView)
            continue;
        auto opInfo = qolt::NewOwner<qolt::InplaceEditSharedModelViewInfo>(cv::YarvModelViewUtil::GetModelViewType(pView),
                                                                           pView->GetName(), pView->GetBuiltInViewType());
        opInfo->SetOrigin(pView->GetOrigin());
        opInfo->SetRightDirection(pView->GetRightDirection());
        opInfo->SetUpDirection(pView->GetUpDirection());
        opInfo->SetViewDirection(pView->GetViewDirection());
        opInfo->SetWorkPlane(pView->GetWorkPlane());
        views.push_back(std::move(opInfo));
    }
    return true;
}

namespace {

// The project view the family editor asks for, by its type and name; null when there is none.
qolt::IModelView* FindModelView(qolt::IDocument* document, const qolt::InplaceEditSharedModelViewInfo& viewInfo)
{
    for (qolt::IModelView* pView : qolt::IModelView::GetAllModelViews(document)) {
        if (pView && cv::YarvModelViewUtil::GetModelViewType(pView) == viewInfo.GetViewTypeName() &&
            pView->GetName() == viewInfo.GetViewName())
            return pView;
    }
    QOLT_DEBUG_WARN(L"项目中未找到相应的视图：" + viewInfo.GetViewName());
    return nullptr;
}

// The edited instance is normally still the one selected object: its own graphics are the family
// the editor shows, not part of the surroundings. False when the selection cannot be read.
bool GetExcludedElementId(qolt::ElementId& excludedId)
{
    excludedId = qolt::ElementId::InvalidID;
    qolt::ISelection* pSelection = qolt::ISelection::Get();
    QOLT_CHECK(pSelection, L"pSelection为空", return false);
    const auto& selectedObjs = pSelection->GetSelectedObjects();
    if (selectedObjs.size() == 1) {
        const auto& pSelected = *selectedObjs.begin();
        QOLT_CHECK(pSelected, L"(*selectedObjs.begin())为空", return false);
        excludedId = pSelected->GetElementId();
    }
    return true;
}

// The copies of the view's shapes but the excluded one, with the ids of the styles and materials
// they use, gathered as each copy is made, while it is still in the cache: a second walk over
// every copy afterwards costs a cache miss per node in a large view.
void AddElementInfos(qolt::IDocument* document, const std::vector<const qolt::IGraphicsElementShape*>& viewShapes,
                     qolt::ElementId excludedId, qolt::InplaceEditSharedViewContent& content,
                     std::set<qolt::ElementId>& styleIds, std::set<qolt::ElementId>& materialIds)
{
    auto& elementInfos = content.GetSharedElementInfosFW();
    elementInfos.reserve(viewShapes.size());
    for (const qolt::IGraphicsElementShape* pGrep : viewShapes) {
        QOLT_CHECK(pGrep, L"pGrep为空", continue);
        if (pGrep->GetElementId() == excludedId)
            continue;
        if (qolt::OwnerPtr<qolt::InplaceEditSharedElementInfo> opInfo = GetSharedElementInfo(document, pGrep)) {
            CollectStyleAndMaterialIds(document, opInfo.get(), styleIds, materialIds);
            elementInfos.push_back(std::move(opInfo));
        }
    }
}

void AddStylesAndMaterials(qolt::IDocument* document, const std::set<qolt::ElementId>& styleIds,
                           const std::set<qolt::ElementId>& materialIds, qolt::InplaceEditSharedViewContent& content)
{
    for (const qolt::ElementId& id : styleIds) {
        auto* pStyle = dynamic_cast<qolt::IGraphicsStyle*>(document->GetElement(id));
        QOLT_CHECK(pStyle, L"pStyle为空", continue);
        qolt::OwnerPtr<qolt::IGraphicsStyleData> opStyleData = pStyle->GetStyleData();
        QOLT_CHECK(opStyleData, L"样式数据为空", continue);
        content.AddStyleInfo(id, opStyleData.get());
    }
    for (const qolt::ElementId& id : materialIds) {
        auto* pMaterial = dynamic_cast<qolt::IGraphicsMaterial*>(document->GetElement(id));
        QOLT_CHECK(pMaterial, L"pMaterial为空", continue);
        qolt::OwnerPtr<qolt::IGraphicsMaterialData> opMaterialData = pMaterial->GetMaterialData();
        if (!opMaterialData)
            continue;
        content.AddMaterialInfo(id, opMaterialData.get());
    }
}

} // namespace

namespace {

// The mesh bytes below a node, references counted as what they refer to (each referenced
// element's once, then from `known`); chains as deep or as circular as GReferenceProcessor leaves
// as references count nothing.
std::uint64_t MeshBytes(qolt::IDocument* document, const qolt::IGraphicsNode* pNode,
                        std::map<qolt::ElementId, std::uint64_t>& known, std::vector<qolt::ElementId>& chain)
{
    if (!pNode)
        return 0;
    if (const auto* pMesh = dynamic_cast<const qolt::IGraphicsMesh*>(pNode)) {
        const std::uint64_t vertices = pMesh->GetVertexPrecision() == qolt::VertexPrecision::Float
            ? pMesh->GetFloatVertices().size() * sizeof(float)
            : pMesh->GetDoubleVertices().size() * sizeof(double);
        return vertices + pMesh->GetTriangleIndices().size() * sizeof(std::uint32_t);
    }
    if (const qolt::IGraphicsElementShapeReference* pReference = AsReference(pNode)) {
        const qolt::ElementId refId = pReference->GetReferencedElementId();
        const auto found = known.find(refId);
        if (found != known.end())
            return found->second;
        if (chain.size() >= MAX_REFERENCE_DEPTH || std::find(chain.begin(), chain.end(), refId) != chain.end())
            return 0;
        const qolt::IElement* pElement = document->GetElement(refId);
        const qolt::IElementModelShape* pModelShape = pElement ? pElement->GetElementModelShape() : nullptr;
        const qolt::IGraphicsElementShape* pGrep = pModelShape ? pModelShape->GetGraphicsElementShape() : nullptr;
        chain.push_back(refId);
        const std::uint64_t bytes = MeshBytes(document, pGrep, known, chain);
        chain.pop_back();
        known.emplace(refId, bytes);
        return bytes;
    }
    const auto* pGroup = dynamic_cast<const qolt::IGraphicsGroupBase*>(pNode);
    std::uint64_t bytes = 0;
    for (int i = 0; pGroup && i < pGroup->GetChildCount(); ++i)
        bytes += MeshBytes(document, pGroup->GetChild(i), known, chain);
    return bytes;
}

} // namespace

std::uint64_t UiInplaceEditModeProjectUtil::EstimateSharedViewContentBytes(
    qolt::IDocument* document, const qolt::InplaceEditSharedModelViewInfo& viewInfo, std::uint64_t enough)
{
    QOLT_CHECK(document, L"文档参数为空", return 0);
    const qolt::IModelView* pModelView = FindModelView(document, viewInfo);
    if (!pModelView)
        return 0;
    std::map<qolt::ElementId, std::uint64_t> known;
    std::vector<qolt::ElementId> chain;
    std::uint64_t bytes = 0;
    for (const qolt::IGraphicsElementShape* pGrep : pModelView->GetVisibleElementShapes()) {
        bytes += MeshBytes(document, pGrep, known, chain);
        if (bytes >= enough)
            break;
    }
    return bytes;
}

qolt::OwnerPtr<qolt::InplaceEditSharedViewContent> UiInplaceEditModeProjectUtil::GetSharedViewContent(
    qolt::IDocument* document, const qolt::InplaceEditSharedModelViewInfo& viewInfo)
{
    QOLT_CHECK(document, L"文档参数为空", return nullptr);
    auto opViewContent = qolt::NewOwner<qolt::InplaceEditSharedViewContent>();
    opViewContent->SetViewName(viewInfo.GetViewName());
    qolt::IModelView* pModelView = FindModelView(document, viewInfo);
    if (!pModelView)
        return nullptr;
    opViewContent->SetCameraInfo(GetCameraInfo(pModelView));
    const std::vector<const qolt::IGraphicsElementShape*> viewShapes = pModelView->GetVisibleElementShapes();
    qolt::ElementId excludedId;
    if (!GetExcludedElementId(excludedId))
        return nullptr;
    std::set<qolt::ElementId> styleIds;
    std::set<qolt::ElementId> materialIds;
    AddElementInfos(document, viewShapes, excludedId, *opViewContent, styleIds, materialIds);
    AddStylesAndMaterials(document, styleIds, materialIds, *opViewContent);
    return opViewContent;
}
