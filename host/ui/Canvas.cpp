// The view widget: drawing, picking, selecting and navigating.
#include "Canvas.h"

#include "ActionManagerImpl.h"
#include "UiText.h"

#include "cv/LevelUtils.h"
#include "qolt/IActionManager.h"
#include "qolt/IDocument.h"
#include "qolt/IGraphicsNodeReference.h"
#include "qolt/IHighlights.h"
#include "qolt/ILevel.h"
#include "qolt/IModelView.h"
#include "qolt/IPlane.h"
#include "qolt/ISelection.h"
#include "qolt/IUiDocument.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/IUiView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace qolt {

namespace {
// Draws a model view in a widget and answers what lies under a pixel. Work passes through three
// caches: the scene follows the document and view, the projected triangles follow scene, camera
// and size, and the layer image also follows the elements' states. LayerKey tells which of the
// last two is stale, while title, prompt, drag box and marker are painted over the layer each
// time. Hit testing, snapping and painting start from scene(), which also places the camera on
// first use, so the camera means little before that call.
const QColor kSelected(40, 120, 255);
const QColor kHighlighted(255, 140, 0);
const QColor kHovered(120, 200, 255);

QColor toQColor(const Color& c)
{
    return QColor(c.R, c.G, c.B, c.A);
}

QColor blend(const QColor& a, const QColor& b, double t)
{
    // t = 0 gives a and t = 1 gives b. Alpha stays that of a, so a translucent element remains
    // translucent when it is selected.
    return QColor::fromRgbF(a.redF() * (1 - t) + b.redF() * t, a.greenF() * (1 - t) + b.greenF() * t,
                            a.blueF() * (1 - t) + b.blueF() * t, a.alphaF());
}

bool sameGeometry(const Scene& x, const Scene& y)
{
    // The cheap checks come first. Triangles are compared exactly and in order, so the same ones
    // in another order count as a change; that costs a redraw but never leaves an old picture.
    if (x.triangles.size() != y.triangles.size() || !(x.box == y.box))
        return false;
    for (std::size_t i = 0; i < x.triangles.size(); ++i) {
        const SceneTriangle& a = x.triangles[i];
        const SceneTriangle& b = y.triangles[i];
        if (!(a.a == b.a && a.b == b.b && a.c == b.c && a.elementId == b.elementId && a.fill == b.fill && a.line == b.line))
            return false;
    }
    return true;
}

// One value is kept per element in a LayerKey; comparing two keys entry by entry shows which
// elements need new pixels.
enum ElementState : std::uint8_t { Plain = 0, Selected = 1, Highlighted = 2, Hovered = 3 };

// Signed area test: is p inside the triangle (either winding)?
bool inside(double px, double py, const Camera::Projected& a, const Camera::Projected& b, const Camera::Projected& c)
{
    // The sign tells on which side of the line from u to v the point lies.
    auto edge = [](const Camera::Projected& u, const Camera::Projected& v, double x, double y) {
        return (v.x - u.x) * (y - u.y) - (v.y - u.y) * (x - u.x);
    };
    const double e0 = edge(a, b, px, py), e1 = edge(b, c, px, py), e2 = edge(c, a, px, py);
    // All three signs must agree, in either direction, because projection can turn a triangle's
    // winding round. Zero counts as inside, so a point on a shared edge belongs to both
    // neighbours.
    return (e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0);
}
} // namespace

// Whatever is not the 3-D view type, a missing view included, is treated as a plan: orthographic,
// and drawn on the plan's background.
bool Canvas::isPlanLike(const IModelView* view)
{
    return !view || view->GetViewTypeName() != L"View3DViewType";
}

Canvas::Canvas(IUiView* view) : m_pView(view)
{
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt reports mouse moves only while a button is held.
    setMouseTracking(true);
    // paintEvent covers the whole widget with the layer image, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 150);
    resize(800, 600);
    // Matches the size set above, so the camera agrees with the widget before the first
    // resizeEvent.
    m_camera.SetViewportSize(800, 600);
}

Canvas::~Canvas() = default;

void Canvas::Refresh()
{
    m_dirty = true;
    // Coalesced: however many refreshes come in one pass of the event loop, the picture is
    // checked once, after them, and repainted only when it would show something else.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_refreshPending = false;
            // An invalid layer is tested first, which spares the rest. Passing scene() to layerKey
            // brings the scene up to date before the key is made, and the title is compared
            // separately because it is not part of the key.
            if (!m_layerValid || !(layerKey(scene()) == m_layerKey) || viewTitle() != m_paintedTitle)
                update();
        },
        Qt::QueuedConnection);
}

QString Canvas::viewTitle() const
{
    return m_pView ? QString::fromStdWString(m_pView->GetName()) : QString();
}

const Scene& Canvas::scene() const
{
    // While the flag is clear, the cached scene is returned without looking at the document, so a
    // change to the document shows only after Refresh() has been called.
    if (m_dirty) {
        IModelView* view = m_pView ? m_pView->GetModelView() : nullptr;
        IUiDocument* uiDocument = m_pView ? m_pView->GetUiDocument() : nullptr;
        IDocument* document = uiDocument ? uiDocument->GetDbDocument() : nullptr;
        // The scene holds geometry only (selection and highlights are looked up as it is
        // painted), so it changes only with the document: a refresh after a selection, a
        // message or a command that changed nothing repaints without rebuilding.
        SceneSource source;
        source.document = document;
        source.view = view;
        if (document) {
            // A new document can occupy the address of a closed one, so the pointer alone does not
            // identify it.
            source.documentId = document->GetRuntimeId();
            source.changeCount = document->GetChangeCount();
        }
        if (!m_sceneBuilt || !(source == m_sceneSource)) {
            Scene built = SceneBuilder::Build(document, view);
            // A rebuild that gives the same geometry is thrown away. The revision then stays as it
            // was, and the projected triangles and the layer remain usable.
            if (!m_sceneBuilt || !sameGeometry(built, m_scene)) {
                m_scene = std::move(built);
                ++m_sceneRevision;
                // Lists each element once, in the order of its first triangle. A position in this
                // list is the index used by elementStates and DrawItem::element, so it may change
                // only together with the revision.
                m_sceneElements.clear();
                std::unordered_set<std::int64_t> seen;
                for (const SceneTriangle& t : m_scene.triangles)
                    if (seen.insert(t.elementId.AsInt64()).second)
                        m_sceneElements.push_back(t.elementId);
            }
            // Recorded even when the geometry was the same, so the next refresh at this change
            // count skips the build.
            m_sceneSource = std::move(source);
            m_sceneBuilt = true;
        }
        m_dirty = false;
        // An empty scene leaves the camera unplaced, so the first geometry to appear gets framed.
        // Later changes do not move the camera.
        if (!m_cameraPlaced && !m_scene.box.IsEmpty())
            const_cast<Canvas*>(this)->initCameraFromView();
    }
    return m_scene;
}

void Canvas::initCameraFromView()
{
    IModelView* view = m_pView ? m_pView->GetModelView() : nullptr;
    Vector3d direction(0, 0, -1), up(0, 1, 0);
    if (view) {
        direction = view->GetViewDirection();
        up = view->GetUpDirection();
    }
    if (isPlanLike(view)) {
        m_camera.SetType(CameraType::Orthographic);
    } else {
        m_camera.SetType(CameraType::Perspective);
        // A 3-D view looking straight down shows nothing of the heights: look from the south-west.
        if (std::fabs(direction.Normalized().Z()) > 0.99) {
            // Neither vector needs preparing: SetDirections normalises the direction and makes up
            // perpendicular to it.
            direction = Vector3d(1, 1, -1);
            up = Vector3d(0, 0, 1);
        }
    }
    m_camera.SetDirections(direction, up);
    // Fit looks along the current direction and calculates differently for each camera type, so
    // both must be set before it.
    m_camera.Fit(m_scene.box);
    m_cameraPlaced = true;
}

void Canvas::ZoomToFit()
{
    // The usual case keeps the direction the user has orbited to and refits only distance and
    // size. With an empty scene nothing moves, as Fit ignores an empty box.
    const Scene& s = scene();
    if (!m_cameraPlaced && !s.box.IsEmpty())
        initCameraFromView();
    else
        m_camera.Fit(s.box);
    update();
}

void Canvas::GetDefaultPickPlane(Vector3d& origin, Vector3d& normal) const
{
    // The answer is the view's work plane if it has one, else the horizontal plane at the work
    // level's elevation, else this plane through the world origin.
    origin = Vector3d(0, 0, 0);
    normal = Vector3d(0, 0, 1);
    IModelView* view = m_pView ? m_pView->GetModelView() : nullptr;
    if (!view)
        return;
    if (OwnerPtr<IPlane> plane = view->GetWorkPlane()) {
        origin = plane->GetOrigin();
        normal = plane->GetNormal();
        return;
    }
    IUiDocument* uiDocument = m_pView->GetUiDocument();
    if (ILevel* level = cv::LevelUtils::GetLevelById(uiDocument ? uiDocument->GetDbDocument() : nullptr,
                                                     view->GetWorkLevelId()))
        origin = Vector3d(0, 0, level->GetElevation());
}

Vector3d Canvas::PointOnPlane(double px, double py, const Vector3d& origin, const Vector3d& normal) const
{
    Vector3d rayOrigin, rayDirection;
    m_camera.PixelRay(px, py, rayOrigin, rayDirection);
    Vector3d n = normal.Normalized();
    Vector3d o = origin;
    // A ray nearly parallel to the plane would meet it extremely far away or not at all. The plane
    // through the same origin facing the camera is used instead, which keeps the divisor below
    // away from zero.
    if (std::fabs(rayDirection.Dot(n)) < 1e-6) {
        n = m_camera.GetDirection() * -1.0;
        o = origin;
    }
    // The sign of the normal cancels out. From (5, 0, 100) straight down onto Z = 0 this is -100 /
    // -1 = 100, giving (5, 0, 0). A negative t means that the plane lies behind the ray's origin.
    const double t = (o - rayOrigin).Dot(n) / rayDirection.Dot(n);
    return rayOrigin + rayDirection * t;
}

std::vector<SnapCandidate> Canvas::FindSnapCandidates(double px, double py, int tolerancePixels) const
{
    struct Found {
        // Holds the squared pixel distance, which sorts the same as the distance itself.
        double distance;
        SnapCandidate candidate;
    };
    std::vector<Found> found;
    // Comparing squares avoids a root. With a tolerance of 10, a vertex 6 pixels across and 8 down
    // has 36 + 64 = 100 and still counts.
    const double tol2 = double(tolerancePixels) * tolerancePixels;
    for (const SceneTriangle& t : scene().triangles) {
        for (const Vector3d* v : {&t.a, &t.b, &t.c}) {
            const Camera::Projected p = m_camera.Project(*v);
            if (!p.inFront)
                continue;
            const double d2 = (p.x - px) * (p.x - px) + (p.y - py) * (p.y - py);
            if (d2 > tol2)
                continue;
            // Neighbouring triangles share corners. Each point is kept once, with the element of
            // the first triangle that has it, even where several elements meet.
            bool duplicate = false;
            for (const Found& f : found)
                if (f.candidate.point.IsAlmostEqualTo(*v, 1e-9)) {
                    duplicate = true;
                    break;
                }
            if (!duplicate)
                found.push_back({d2, SnapCandidate{SnapType::Vertex, *v, t.elementId}});
        }
    }
    // The nearest comes first. The stable sort leaves equally near points in scene order, so the
    // first choice is the same on repeated calls.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.distance < b.distance; });
    std::vector<SnapCandidate> result;
    for (const Found& f : found)
        result.push_back(f.candidate);
    return result;
}

ElementId Canvas::HitTest(double px, double py) const
{
    ElementId best = ElementId::InvalidID;
    double bestDepth = 0;
    for (const SceneTriangle& t : scene().triangles) {
        const auto a = m_camera.Project(t.a), b = m_camera.Project(t.b), c = m_camera.Project(t.c);
        // A triangle with any corner at or behind the near distance is skipped whole, as in
        // projectItems, so what is not drawn cannot be hit.
        if (!a.inFront || !b.inFront || !c.inFront || !inside(px, py, a, b, c))
            continue;
        // The mean depth of the corners is also what the drawing order is sorted by, so picking
        // and painting judge nearness alike.
        const double depth = (a.depth + b.depth + c.depth) / 3.0;
        // Validity marks the first hit, not bestDepth: its initial 0 would otherwise beat all
        // positive depths.
        if (!best.IsValid() || depth < bestDepth) {
            best = t.elementId;
            bestDepth = depth;
        }
    }
    return best;
}

QPoint Canvas::PixelOf(const Vector3d& point) const
{
    scene(); // places the camera on first use
    const Camera::Projected p = m_camera.Project(point);
    return QPoint(int(std::lround(p.x)), int(std::lround(p.y)));
}

QPoint Canvas::PixelOfElement(const ElementId& elementId) const
{
    // The centroid of the element's largest projected triangle lies inside the drawn element.
    double bestArea = -1;
    // This is also the answer for an element that has no triangles in the scene.
    QPoint best(-1, -1);
    for (const SceneTriangle& t : scene().triangles) {
        if (t.elementId != elementId)
            continue;
        const auto a = m_camera.Project(t.a), b = m_camera.Project(t.b), c = m_camera.Project(t.c);
        // This is twice the area, which does not matter for finding the largest.
        const double area = std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
        // Because bestArea starts at -1, an element seen exactly edge-on, with zero area, still
        // gets a pixel.
        if (area > bestArea) {
            bestArea = area;
            best = QPoint(int(std::lround((a.x + b.x + c.x) / 3)), int(std::lround((a.y + b.y + c.y) / 3)));
        }
    }
    return best;
}

void Canvas::SetMarker(bool visible, const QPoint& pixel, SnapType snap)
{
    // An unchanged marker costs no repaint. A changed one needs update() but no new layer, since
    // it is painted over the layer.
    if (m_markerVisible == visible && m_marker == pixel && m_markerSnap == snap)
        return;
    m_markerVisible = visible;
    m_marker = pixel;
    m_markerSnap = snap;
    update();
}

// Leaves out elementStates on purpose: equal views with different states are what renderLayer can
// redraw in part. The camera numbers are compared exactly, as even a tiny move shifts the
// projected triangles.
bool Canvas::LayerKey::SameView(const LayerKey& o) const
{
    return sceneRevision == o.sceneRevision && cameraType == o.cameraType && width == o.width && height == o.height
        && plan == o.plan && pixelRatio == o.pixelRatio && std::equal(std::begin(camera), std::end(camera), std::begin(o.camera));
}

bool Canvas::LayerKey::operator==(const LayerKey& o) const
{
    return SameView(o) && elementStates == o.elementStates;
}

// The scene itself is not read; taking it as an argument makes the caller run scene() first, which
// brings up to date the revision, the element list and the camera that are read here.
Canvas::LayerKey Canvas::layerKey(const Scene&) const
{
    LayerKey key;
    key.sceneRevision = m_sceneRevision;
    CameraType type;
    Vector3d position, direction, up;
    double aspect, nearDist, farDist, fov, orthoHeight;
    m_camera.GetAllParameters(type, position, direction, up, aspect, nearDist, farDist, fov, orthoHeight);
    key.cameraType = int(type);
    // The order is arbitrary but must stay fixed. key.camera needs room for all fourteen values,
    // because std::copy does not check the target.
    const double values[14] = {position.X(), position.Y(), position.Z(), direction.X(), direction.Y(), direction.Z(),
                               up.X(),       up.Y(),       up.Z(),       aspect,        nearDist,      farDist,
                               fov,          orthoHeight};
    std::copy(std::begin(values), std::end(values), std::begin(key.camera));
    key.width = width();
    key.height = height();
    key.pixelRatio = devicePixelRatioF();
    key.plan = isPlanLike(m_pView ? m_pView->GetModelView() : nullptr);
    IUiDocument* uiDocument = m_pView ? m_pView->GetUiDocument() : nullptr;
    const IDocument* document = uiDocument ? uiDocument->GetDbDocument() : nullptr;
    ISelection* selection = ISelection::Get();
    IHighlights* highlights = IHighlights::Get();
    key.elementStates.reserve(m_sceneElements.size());
    for (const ElementId& id : m_sceneElements) {
        ElementState state = Plain;
        // The order of the tests is the precedence: a selected element under the cursor still
        // looks selected.
        if (selection->IsSelected(document, id))
            state = Selected;
        else if (highlights->IsHighlighted(document, id))
            state = Highlighted;
        else if (id == m_hovered && m_hovered.IsValid())
            state = Hovered;
        // Plain elements get an entry too, so position i means the same element in any two keys of
        // one scene revision.
        key.elementStates.push_back(state);
    }
    return key;
}

// The triangles as drawn: projected, shaded, far ones first. They change with the geometry,
// the camera and the size, not with the selection.
void Canvas::projectItems(const Scene& s, const LayerKey& key)
{
    m_items.clear();
    m_items.reserve(s.triangles.size());
    // The light is tied to the camera, shining from behind the viewer and slightly from above and
    // the right, so surfaces facing the viewer stay bright however the view is orbited.
    const Vector3d light = (m_camera.GetDirection() * -1.0 + m_camera.GetUpDirection() * 0.5 +
                            m_camera.GetRightDirection() * 0.3).Normalized();
    std::unordered_map<std::int64_t, int> elementIndex;
    for (std::size_t i = 0; i < m_sceneElements.size(); ++i)
        elementIndex.emplace(m_sceneElements[i].AsInt64(), int(i));
    for (const SceneTriangle& t : s.triangles) {
        const auto a = m_camera.Project(t.a), b = m_camera.Project(t.b), c = m_camera.Project(t.c);
        // Such a triangle is dropped whole, not clipped, because its clamped corners would give a
        // false shape.
        if (!a.inFront || !b.inFront || !c.inFront)
            continue;
        const Vector3d normal = (t.b - t.a).Cross(t.c - t.a).Normalized();
        // Runs from 0.5 for a surface edge-on to the light to 1 for one facing it; a dot product
        // of 0.6 gives 0.8. fabs makes the result independent of the triangle's winding.
        const double shade = 0.5 + 0.5 * std::fabs(normal.Dot(light));
        const QColor base = toQColor(t.fill);
        DrawItem item;
        item.polygon = QPolygonF({QPointF(a.x, a.y), QPointF(b.x, b.y), QPointF(c.x, c.y)});
        // Antialiased edges reach a pixel beyond the triangle.
        item.pixels = item.polygon.boundingRect().toAlignedRect().adjusted(-2, -2, 2, 2);
        item.depth = (a.depth + b.depth + c.depth) / 3.0;
        item.fill = QColor::fromRgbF(base.redF() * shade, base.greenF() * shade, base.blueF() * shade, base.alphaF());
        item.line = toQColor(t.line);
        item.line.setAlpha(70);
        // The id is found each time because m_sceneElements was collected from these same
        // triangles. For an unknown id operator[] would quietly give 0, the first element's index.
        item.element = elementIndex[t.elementId.AsInt64()];
        m_items.push_back(std::move(item));
    }
    // Nearer triangles are painted later and cover the farther ones. The stable sort fixes the
    // order at equal depth.
    std::stable_sort(m_items.begin(), m_items.end(), [](const DrawItem& x, const DrawItem& y) { return x.depth > y.depth; });
    m_itemsKey = key;
    m_itemsValid = true;
}

// The shaded triangles on the background into the layer image. When only the states of some
// elements changed (a selection, a highlight, the element under the cursor), only the pixels
// around those elements are drawn again, with everything that reaches them, in the same order:
// the picture is the one a whole drawing gives.
void Canvas::renderLayer(const Scene& s, const LayerKey& key)
{
    ++m_renderCount;
    // A change of selection or highlight alone skips the projection and reuses the sorted items.
    if (!m_itemsValid || !key.SameView(m_itemsKey))
        projectItems(s, key);
    // Sizes in device pixels, rounded up so that no edge column is left out: 801 wide at a ratio
    // of 1.5 gives 1202.
    const QSize pixels(int(std::ceil(key.width * key.pixelRatio)), int(std::ceil(key.height * key.pixelRatio)));
    // The old image serves as a base only if it shows the same view at the same pixel size and
    // both state lists can be compared index by index.
    const bool partial = m_layerValid && key.SameView(m_layerKey) && m_layer.size() == pixels
                      && m_layerKey.elementStates.size() == key.elementStates.size();
    QRect dirty(0, 0, key.width, key.height);
    if (partial) {
        // A null rectangle adds nothing to a union. The result is one rectangle around all changed
        // elements, so two changed ones in opposite corners redraw most of the view.
        dirty = QRect();
        for (const DrawItem& item : m_items)
            if (key.elementStates[std::size_t(item.element)] != m_layerKey.elementStates[std::size_t(item.element)])
                dirty |= item.pixels;
        dirty &= QRect(0, 0, key.width, key.height);
    } else if (m_layer.size() != pixels || m_layer.isNull()) {
        m_layer = QImage(pixels, QImage::Format_RGB32); // opaque: the background covers it all
    }
    // From here the painter works in logical coordinates, the same as the items and the dirty
    // rectangle.
    m_layer.setDevicePixelRatio(key.pixelRatio);
    // Stored before the early return below: a state change of an element with no drawn triangle
    // alters no pixel, but if it were not recorded each paint would come back here.
    m_layerKey = key;
    m_layerValid = true;
    if (dirty.isEmpty())
        return;

    QPainter painter(&m_layer);
    // Items reaching into the dirty area also extend beyond it. Without the clip, their
    // antialiased edges and translucent fills would be painted a second time there and turn
    // darker.
    painter.setClipRect(dirty);
    painter.fillRect(dirty, key.plan ? QColor(250, 250, 248) : QColor(232, 238, 245));
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const DrawItem& item : m_items) {
        if (!item.pixels.intersects(dirty))
            continue;
        QColor fill = item.fill;
        switch (key.elementStates[std::size_t(item.element)]) {
        case Selected:
            // Blending over the shaded fill, instead of replacing it, keeps the shape readable
            // under the state's colour.
            fill = blend(fill, kSelected, 0.6);
            break;
        case Highlighted:
            fill = blend(fill, kHighlighted, 0.6);
            break;
        case Hovered:
            fill = blend(fill, kHovered, 0.45);
            break;
        default:
            break;
        }
        // Width 0 is Qt's cosmetic pen, which stays one pixel wide under any scaling.
        painter.setPen(QPen(item.line, 0));
        painter.setBrush(fill);
        painter.drawPolygon(item.polygon);
    }
}

void Canvas::paintEvent(QPaintEvent*)
{
    ++m_paintCount;
    // Must come before the key is made, since it may place the camera and renew the element list.
    const Scene& s = scene();
    LayerKey key = layerKey(s);
    // With an equal key, as when only the marker moved, painting costs one image copy and the
    // overlays.
    if (!m_layerValid || !(key == m_layerKey))
        renderLayer(s, key);
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_layer);
    painter.setRenderHint(QPainter::Antialiasing, true);

    painter.setPen(QColor(40, 40, 40));
    // Kept so that Refresh can notice a renamed view whose drawing is otherwise unchanged.
    m_paintedTitle = viewTitle();
    painter.drawText(QRect(8, 6, width() - 16, 20), Qt::AlignLeft | Qt::AlignVCenter, m_paintedTitle);
    const QString prompt = QString::fromStdWString(ActionManagerImpl::Instance()->GetCurrentPrompt());
    if (!prompt.isEmpty())
        painter.drawText(QRect(8, height() - 26, width() - 16, 20), Qt::AlignLeft | Qt::AlignVCenter, prompt);
    if (m_boxing) {
        // normalized() orders the corners for drawing. The direction of the drag is lost by that,
        // so crossing is read from the original points.
        const QRect box = QRect(m_boxStart, m_boxEnd).normalized();
        // Left to right: a solid window; right to left: a dashed crossing box.
        const bool crossing = m_boxEnd.x() < m_boxStart.x();
        painter.setPen(QPen(QColor(40, 120, 255), 1, crossing ? Qt::DashLine : Qt::SolidLine));
        painter.setBrush(QColor(40, 120, 255, crossing ? 25 : 40));
        painter.drawRect(box);
    }
    m_paintedCursorPrompt.clear();
    if (m_markerVisible) {
        painter.setPen(QPen(QColor(200, 30, 30), 1));
        painter.drawLine(m_marker + QPoint(-8, 0), m_marker + QPoint(8, 0));
        painter.drawLine(m_marker + QPoint(0, -8), m_marker + QPoint(0, 8));
        QString snapName;
        // Other kinds of snap show the bare cross without a name.
        if (m_markerSnap == SnapType::Vertex) {
            // The snapped vertex: a square around the point and what it is.
            painter.setPen(QPen(QColor(0, 140, 60), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRect(m_marker - QPoint(6, 6), QSize(12, 12)));
            snapName = UiText("端点");
        }
        // The prompt and the snap beside the cursor, on a pale ground so that it reads over
        // the drawing; kept inside the view.
        QStringList lines;
        if (!prompt.isEmpty())
            lines << prompt;
        if (!snapName.isEmpty())
            lines << snapName;
        if (!lines.isEmpty()) {
            m_paintedCursorPrompt = lines.join(QLatin1Char('\n'));
            const QFontMetrics metrics(font());
            // The text is laid out within 400 by 100 pixels. The padding of 4 and 2 added here is
            // taken off again when the text is drawn.
            QRect box = metrics.boundingRect(QRect(0, 0, 400, 100), Qt::AlignLeft, m_paintedCursorPrompt).adjusted(-4, -2, 4, 2);
            box.moveTopLeft(m_marker + QPoint(14, 12));
            // The box flips to the other side of the marker instead of sliding over it. In a view
            // 800 wide with the marker at 750, a box 100 wide would end at 863, so its right edge
            // moves to 736.
            if (box.right() > width() - 2)
                box.moveRight(m_marker.x() - 14);
            if (box.bottom() > height() - 2)
                box.moveBottom(m_marker.y() - 12);
            painter.setPen(QColor(120, 120, 120));
            painter.setBrush(QColor(255, 255, 225, 230));
            painter.drawRect(box);
            painter.setPen(QColor(30, 30, 30));
            painter.drawText(box.adjusted(4, 2, -4, -2), Qt::AlignLeft | Qt::AlignTop, m_paintedCursorPrompt);
        }
    }
}

void Canvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Position and window height stay, so resizing does not refit the drawing. The new size makes
    // the layer key differ, and the next paint renders the whole layer.
    m_camera.SetViewportSize(width(), height());
}

void Canvas::hideEvent(QHideEvent* event)
{
    // A hidden view keeps no picture: it is drawn anew when it shows again.
    m_layer = QImage();
    // Image and flag are reset together, as Refresh reads the flag alone. The scene is kept, so
    // showing the view again costs projecting and painting but not necessarily a rebuild.
    m_layerValid = false;
    m_items.clear();
    m_itemsValid = false;
    QWidget::hideEvent(event);
}

bool Canvas::makeCurrent()
{
    if (!m_pView)
        return false;
    IUiDocumentViewManager* manager = IUiDocumentViewManager::Get();
    // Activates only when another view is current, because a view switch can cancel running
    // actions through the action manager.
    if (manager->GetCurrentUiView() != m_pView)
        manager->ActivateUiView(m_pView);
    // Asked again instead of assumed, so true means that this view really is the current one.
    return manager->GetCurrentUiView() == m_pView;
}

} // namespace qolt
