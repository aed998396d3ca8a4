// Model views: plans and 3D views, their cameras and work levels.
#include "ModelViewImpl.h"

#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/GraphicsCodec.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/ILevel.h"

#include <algorithm>
#include <cmath>

namespace qolt::model_detail {

// Keeps a view's camera, work plane, work level, numeric properties and hidden ids, and works out
// which element shapes the view shows. Create builds a view, names it, sets its types through Init
// and then hands it to the document. The setters call Touch before they change a field, and some
// return before Touch when there is nothing to change. SaveState and LoadState carry the same
// fields to and from CBOR, with LoadState starting from the defaults that Reset gives.
ModelViewImpl::ModelViewImpl(DocumentImpl* document, ElementId id) : ElementImpl(document, id) { Reset(); }

// Leaves the type name and built-in type alone; Init or LoadState sets those. The default camera
// looks down: right x up is (0, 0, 1) and the view direction is its opposite.
void ModelViewImpl::Reset()
{
    m_origin = Vector3d();
    m_right = Vector3d(1, 0, 0);
    m_up = Vector3d(0, 1, 0);
    m_view = Vector3d(0, 0, -1);
    m_workPlane = IPlane::Create(Vector3d(), Vector3d(0, 0, 1));
    m_workLevel = ElementId::InvalidID;
    m_properties.clear();
    m_hidden.clear();
}

void ModelViewImpl::SetOrigin(const Vector3d& origin)
{
    Touch();
    m_origin = origin;
}

// The vectors are stored as given, neither normalised nor checked for being perpendicular.
void ModelViewImpl::SetDirections(const Vector3d& right, const Vector3d& up, const Vector3d& view)
{
    Touch();
    m_right = right;
    m_up = up;
    m_view = view;
}

// Takes ownership. A null plane is allowed: GetWorkPlane then returns null and SaveState leaves
// the key out.
void ModelViewImpl::SetWorkPlane(OwnerPtr<IPlane> plane)
{
    Touch();
    m_workPlane = std::move(plane);
}

// The id is not checked here; GetVisibleElementShapes resolves it when it needs the elevation.
void ModelViewImpl::SetWorkLevelId(const ElementId& levelId)
{
    Touch();
    m_workLevel = levelId;
}

bool ModelViewImpl::GetNumericProperty(const std::wstring& name, double& value) const
{
    const auto it = m_properties.find(name);
    // On a miss the caller's value stays as it was.
    if (it == m_properties.end())
        return false;
    value = it->second;
    return true;
}

void ModelViewImpl::SetNumericProperty(const std::wstring& name, double value)
{
    // NaN and infinities are dropped before Touch, so the old value stays and no change is
    // recorded.
    if (!std::isfinite(value))
        return;
    Touch();
    m_properties[name] = value;
}

void ModelViewImpl::SetElementHidden(const ElementId& id, bool hidden)
{
    // Setting the state an element already has returns before Touch and so records nothing.
    if (hidden == IsElementHidden(id))
        return;
    Touch();
    if (hidden)
        m_hidden.insert(id.AsInt64());
    else
        m_hidden.erase(id.AsInt64());
}

std::vector<const IGraphicsElementShape*> ModelViewImpl::GetVisibleElementShapes() const
{
    // A plan with a view range shows what reaches into it: from its depth below the work level
    // to the top of the range above it. Other views, and plans without a range, show everything.
    bool clipped = false;
    double bottom = 0, top = 0;
    if (m_builtIn == BuiltInViewType::Plan) {
        double rangeTop = 0, depth = 0, rangeBottom = 0;
        const auto* level = dynamic_cast<const IGenericElement*>(Document()->GetElement(m_workLevel));
        // Clipping needs a resolvable work level plus both ViewRangeTop and ViewDepth; if one is
        // missing, the plan stays unclipped.
        if (level && level->GetLevel() && GetNumericProperty(L"ViewRangeTop", rangeTop) && GetNumericProperty(L"ViewDepth", depth)) {
            // ViewRangeBottom is optional; falling back to the depth makes the minimum below equal
            // to the depth.
            if (!GetNumericProperty(L"ViewRangeBottom", rangeBottom))
                rangeBottom = depth;
            const double elevation = level->GetLevel()->GetElevation();
            // The range values are offsets from the level. With elevation 3, top 2.3, bottom 0 and
            // depth -1, the plan covers 3 + min(-1, 0) = 2 up to 5.3.
            bottom = elevation + std::min(depth, rangeBottom);
            top = elevation + rangeTop;
            // A range with no height turns clipping off instead of hiding everything.
            clipped = bottom < top;
        }
    }
    std::vector<const IGraphicsElementShape*> shapes;
    Document()->ForEachCore([&](ElementCore* core) {
        if (core->Kind() != ElementKind::Instance && core->Kind() != ElementKind::Generic)
            return;
        // Elements in the shared geometry category are left out of every view, whatever its range
        // or hidden set.
        if (core->Basic().GetCategoryUid() == BuiltInCategoryUniIdentities::BICU_SHARED_GEOMETRY)
            return;
        if (m_hidden.count(core->Id().AsInt64()))
            return;
        const IElementModelShape* holder = core->Element()->GetElementModelShape();
        // An element may have no model shape, or a holder without graphics; both are skipped.
        const IGraphicsElementShape* shape = holder ? holder->GetGraphicsElementShape() : nullptr;
        if (!shape)
            return;
        if (clipped) {
            const Box3d box = shape->GetBox();
            // Touching the range is not enough: for 2 to 5.3, a box that ends at exactly 2 is out
            // and one from 1.9 to 2.1 is in. An empty box has no extent to compare, so its shape
            // is kept.
            if (!box.IsEmpty() && (box.GetMax().Z() <= bottom || box.GetMin().Z() >= top))
                return;
        }
        shapes.push_back(shape);
    });
    return shapes;
}

void ModelViewImpl::SaveState(QCborMap& map) const
{
    map.insert(QLatin1String("viewType"), Q(m_typeName));
    map.insert(QLatin1String("builtInViewType"), int(m_builtIn));
    map.insert(QLatin1String("origin"), ToCbor(m_origin));
    map.insert(QLatin1String("right"), ToCbor(m_right));
    map.insert(QLatin1String("up"), ToCbor(m_up));
    map.insert(QLatin1String("viewDirection"), ToCbor(m_view));
    // The key is written only when there is a plane; LoadState reads its absence as no plane.
    if (m_workPlane)
        map.insert(QLatin1String("workPlane"), GraphicsCodec::PlaneToCbor(*m_workPlane));
    map.insert(QLatin1String("workLevel"), ToCbor(m_workLevel));
    QCborMap properties;
    for (const auto& [name, value] : m_properties)
        properties.insert(Q(name), value);
    map.insert(QLatin1String("properties"), properties);
    QCborArray hidden;
    for (qint64 id : m_hidden)
        hidden.append(id);
    map.insert(QLatin1String("hidden"), hidden);
}

void ModelViewImpl::LoadState(CborReader& reader)
{
    // Needed because the loops below add to the properties and hidden ids; without it, old entries
    // would survive a reload.
    Reset();
    m_typeName = reader.Str("viewType");
    const qint64 builtIn = reader.Int("builtInViewType");
    // The type is checked only while the reader is still good, so an earlier failure is not
    // followed by a second one about a value that was not read.
    if (reader.Ok() && !IsKnownBuiltInViewType(std::int32_t(builtIn)))
        reader.Fail(QStringLiteral("视图类型%1未知").arg(builtIn));
    m_builtIn = static_cast<BuiltInViewType>(builtIn);
    m_origin = reader.Vec("origin");
    m_right = reader.Vec("right");
    m_up = reader.Vec("up");
    m_view = reader.Vec("viewDirection");
    // Reset has just made a default plane; dropping it lets a view saved without a plane load
    // without one.
    m_workPlane.reset();
    if (reader.Ok() && reader.Has("workPlane")) {
        m_workPlane = GraphicsCodec::PlaneFromCbor(reader.Value("workPlane"));
        if (!m_workPlane)
            reader.Fail(QStringLiteral("工作平面无效"));
    }
    m_workLevel = reader.Id("workLevel");
    const QCborMap properties = reader.Map("properties");
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
        if (!it.value().isDouble() && !it.value().isInteger()) {
            reader.Fail(QStringLiteral("视图属性不是数"));
            // Properties read so far stay in the map, so the caller has to go by the reader's
            // failed state.
            break;
        }
        m_properties[W(it.key().toString())] = it.value().toDouble();
    }
    for (const ElementId& id : IdsFromCbor(reader, reader.Array("hidden")))
        m_hidden.insert(id.AsInt64());
}

} // namespace qolt::model_detail

namespace qolt {

using namespace model_detail;

IModelView* IModelView::Create(IDocument* document, const std::wstring& viewTypeName, const std::wstring& name,
                               BuiltInViewType builtInType)
{
    DocumentImpl* doc = Impl(document);
    if (!doc)
        return nullptr;
    auto view = NewOwner<ModelViewImpl>(doc, doc->NewId());
    view->Basic().Assign(name, BuiltInCategoryUniIdentities::BICU_MODEL_VIEW);
    // The types are set before Add, so the document receives a complete view.
    view->Init(viewTypeName, builtInType);
    return doc->Add(std::move(view));
}

std::vector<IModelView*> IModelView::GetAllModelViews(const IDocument* document)
{
    return ElementsOfKindIn<IModelView, ModelViewImpl>(document, ElementKind::ModelView);
}

} // namespace qolt
