// One project view of an in-place edit, drawn around the family.
#include "InplaceContextView.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace cv {

namespace {

// A plan looks down within this much of straight.
constexpr double kPlanTolerance = 1e-6;
// Framing on the family shows this much of its surroundings: the family takes about half the view.
constexpr double kFamilyFrame = 2.0;
const QColor kFamilyLine(90, 80, 70);
const QColor kSelection(20, 90, 220);
const QColor kToolColor(0, 120, 215);

// Scales the box about its centre. `half` is the full extent times factor / 2, so with a factor of
// 2 a side from 0 to 1 becomes -0.5 to 1.5, twice as long.
qolt::Box3d Grown(const qolt::Box3d& box, double factor)
{
    const qolt::Vector3d c = box.GetCenter();
    const qolt::Vector3d half = (box.GetMax() - box.GetMin()) * (factor / 2);
    return qolt::Box3d(c - half, c + half);
}

qolt::Box3d FamilyFrame(const SceneDrawing& family)
{
    // The family with its origin; without a family, a metre about the origin.
    qolt::Box3d box = family.Box();
    // The origin belongs to the frame, so a family modelled away from its insertion point still
    // opens with both in sight.
    box.MergePoint(qolt::Vector3d::Zero());
    // This replaces whatever the merge above gave. Grown by 2, the one-metre box then spans -1 to
    // 1 on each axis.
    if (family.IsEmpty())
        box = qolt::Box3d(qolt::Vector3d(-0.5, -0.5, -0.5), qolt::Vector3d(0.5, 0.5, 0.5));
    return Grown(box, kFamilyFrame);
}

// The camera looking as the project view does, framed on `frame`.
qolt::Camera MakeCamera(const InplaceContext* context, const qolt::Box3d& frame, const QSize& size)
{
    // Without a context a default SceneCamera stands in. Its `valid` flag decides only about
    // perspective; the directions are tried either way and fall back below.
    const SceneCamera scene = context ? context->camera : SceneCamera();
    qolt::Camera camera;
    camera.SetViewportSize(size.width(), size.height());
    const bool perspective = scene.valid && scene.perspective;
    camera.SetType(perspective ? qolt::CameraType::Perspective : qolt::CameraType::Orthographic);
    if (perspective && !camera.SetFieldOfView(scene.fieldOfViewDegrees))
        camera.SetFieldOfView(45);
    // Directions the camera refuses are replaced by a plan's: straight down, with +Y up on the
    // screen.
    if (!camera.SetDirections(scene.direction, scene.up))
        camera.SetDirections(qolt::Vector3d(0, 0, -1), qolt::Vector3d(0, 1, 0));
    // Fitting comes last, because how far the camera must stand or how much it must show depends
    // on the viewport, the type and the directions set above.
    camera.Fit(frame);
    return camera;
}

// Flattens the camera into numbers that RenderContext compares exactly, so the smallest camera
// change counts as a new picture. The aspect is fetched but left out; the viewport's width and
// height in the key stand for it.
std::vector<double> KeyOf(const qolt::Camera& camera)
{
    qolt::CameraType type;
    qolt::Vector3d position, direction, up;
    double aspect, nearDist, farDist, fov, height;
    camera.GetAllParameters(type, position, direction, up, aspect, nearDist, farDist, fov, height);
    return {double(type), position.X(), position.Y(), position.Z(), direction.X(), direction.Y(), direction.Z(),
            up.X(), up.Y(), up.Z(), nearDist, farDist, fov, height, double(camera.GetViewportWidth()),
            double(camera.GetViewportHeight())};
}

} // namespace

// What Draw made, together with the inputs it was made from. Adopt compares context, family and
// size with the view's own to decide how much of the picture it can use.
struct InplaceContextView::Picture {
    std::shared_ptr<const InplaceContext> context;
    std::vector<SceneTriangle> family;
    QSize size;
    qolt::Camera camera;
    std::shared_ptr<const SceneDrawing> drawing;
    // The corners and edges the tools snap to, found here too: on a large building that takes
    // a tenth of a second.
    std::shared_ptr<const SnapGeometry> snap;
    // Holds only the surroundings, on a transparent ground; paintEvent draws the family over it
    // each time.
    QImage layer;
};

InplaceContextView::InplaceContextView(QWidget* parent)
    : QWidget(parent), m_typed(new QLineEdit(this)), m_unit(new QLabel(tr("mm"), this))
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    // The view needs the keyboard focus for its shortcuts and for passing typed digits on to the
    // length field.
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends moves only while a button is down, and the tools' snap and
    // preview would not follow a hovering cursor.
    setMouseTracking(true);
    m_typed->setObjectName(QStringLiteral("TypedLength"));
    m_typed->setPlaceholderText(tr("长度"));
    m_typed->setFixedWidth(150);
    // The filter lets the view handle Escape before the field does.
    m_typed->installEventFilter(this);
    m_typed->hide();
    m_unit->hide();
    // Text that does not fit stays in the field, so it can be corrected instead of typed again.
    connect(m_typed, &QLineEdit::returnPressed, this, [this] {
        if (ApplyTyped(m_typed->text()))
            m_typed->clear();
    });
}

InplaceContextView::~InplaceContextView() = default;

// Drops all that was derived from the old context. EnsureCamera builds the drawing again when it
// is next needed, and ContextSnap the snap geometry, so setting a context costs little by itself.
void InplaceContextView::SetContext(std::shared_ptr<const InplaceContext> context)
{
    m_picture.reset();
    m_context = std::move(context);
    m_contextDrawing.reset();
    m_contextSnap.reset();
    // Only marks the camera as unplaced; the framing itself waits for the next EnsureCamera, when
    // the view's size and family may have changed again.
    if (!m_cameraMoved)
        m_cameraPlaced = false;
    update();
}

namespace {
// Compares corners, colour and node exactly and in order; the same triangles in another order
// count as different. The four-iterator form of std::equal also returns false for lists of
// different length.
bool SameTriangles(const std::vector<SceneTriangle>& a, const std::vector<SceneTriangle>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const SceneTriangle& x, const SceneTriangle& y) {
        return x.p[0] == y.p[0] && x.p[1] == y.p[1] && x.p[2] == y.p[2] && x.color == y.color && x.node == y.node;
    });
}
} // namespace

void InplaceContextView::SetFamily(std::vector<SceneTriangle> family)
{
    // The same family again (a refresh after a save): nothing to draw anew.
    if (!m_family.empty() && SameTriangles(family, m_family))
        return;
    // Read before m_family is replaced below. A family that was emptied and then filled again
    // counts as first once more.
    const bool first = m_family.empty();
    // The drawing must be built before the next line moves the triangles away.
    m_familyDrawing = SceneDrawing(family, SceneDrawing::Look::Own);
    m_family = std::move(family);
    m_familySnap.reset();
    int nodes = 0;
    // Finds one more than the highest node in use. With nodes 0 to 2 that is 3, so a selection of
    // 3 or above is dropped; an empty family gives 0 and drops any selection.
    for (const SceneTriangle& t : m_family)
        nodes = std::max(nodes, t.node + 1);
    if (m_selectedNode >= nodes)
        SelectNode(-1);
    // A family that comes later than its view frames it; edits to it never move the camera.
    if (first && !m_cameraMoved)
        m_cameraPlaced = false;
    update();
}

// Unlike SetContext and SetFamily called in turn, this keeps the prepared picture for Adopt. The
// picture must not be null, as its context is read at once.
void InplaceContextView::SetPicture(std::shared_ptr<const Picture> picture, std::vector<SceneTriangle> family)
{
    m_context = picture->context;
    m_contextDrawing.reset();
    m_contextSnap.reset();
    m_familyDrawing = SceneDrawing(family, SceneDrawing::Look::Own);
    m_family = std::move(family);
    m_familySnap.reset();
    // Moved last, since the context was still read from it above.
    m_picture = std::move(picture);
    if (!m_cameraMoved)
        m_cameraPlaced = false;
    update();
}

// Works on its arguments and locals alone and reads no member of a view, which is what lets it run
// away from the GUI thread.
std::shared_ptr<const InplaceContextView::Picture> InplaceContextView::Draw(std::shared_ptr<const InplaceContext> context,
                                                                           std::vector<SceneTriangle> family,
                                                                           const QSize& size)
{
    auto picture = std::make_shared<Picture>();
    picture->context = std::move(context);
    picture->family = std::move(family);
    picture->size = size;
    const SceneDrawing familyDrawing(picture->family, SceneDrawing::Look::Own);
    // The same two functions place the camera in PlaceCamera, so for an equal context, family and
    // size the picture shows what the view would have framed itself.
    picture->camera = MakeCamera(picture->context.get(), FamilyFrame(familyDrawing), size);
    auto drawing = std::make_shared<SceneDrawing>(picture->context ? picture->context->triangles
                                                                   : std::vector<SceneTriangle>(),
                                                  SceneDrawing::Look::Dimmed);
    // A QImage with a zero side is null and cannot be painted on, so each side is at least one
    // pixel.
    picture->layer = QImage(std::max(1, size.width()), std::max(1, size.height()), QImage::Format_ARGB32_Premultiplied);
    picture->layer.fill(Qt::transparent);
    QPainter painter(&picture->layer);
    drawing->Draw(painter, picture->camera, SceneDrawing::Edges());
    painter.end();
    picture->drawing = std::move(drawing);
    // With no context `snap` stays null, as ContextSnap has nothing to offer then either.
    if (picture->context)
        picture->snap = std::make_shared<SnapGeometry>(picture->context->triangles);
    return picture;
}

// Takes what was drawn ahead: the prepared surroundings always, the camera and picture while
// they still fit.
void InplaceContextView::Adopt() const
{
    // Taken out of the member first, so a picture that does not fit is let go as well and is tried
    // only once.
    const std::shared_ptr<const Picture> ahead = std::move(m_picture);
    m_picture.reset();
    // Contexts are compared by pointer: an equal but separate context does not count.
    if (!ahead || ahead->context != m_context)
        return;
    m_contextDrawing = ahead->drawing;
    m_contextSnap = ahead->snap;
    // When one of these fails, the drawing and snap geometry above are still used; only the camera
    // and the layer are made again.
    if (!m_cameraMoved && ahead->size == size() && SameTriangles(ahead->family, m_family)) {
        m_camera = ahead->camera;
        m_cameraPlaced = true;
        m_layer = ahead->layer;
        // Recording the key and the drawing as RenderContext would makes the next paint find the
        // layer up to date and skip the slow redraw.
        m_layerKey = KeyOf(m_camera);
        m_layerDrawing = m_contextDrawing.get();
    }
}

void InplaceContextView::EnsureCamera() const
{
    // The prepared picture goes first, because it may supply both the drawing and the camera that
    // the steps below would otherwise make.
    if (m_picture)
        Adopt();
    // Without a context this is an empty drawing, not a null one, so RenderContext and FitAll can
    // use it unchecked after this call.
    if (!m_contextDrawing)
        m_contextDrawing = std::make_shared<SceneDrawing>(m_context ? m_context->triangles : std::vector<SceneTriangle>(),
                                                          SceneDrawing::Look::Dimmed);
    if (!m_cameraPlaced)
        PlaceCamera();
    // Done on each call, so a camera the person has moved also follows a resize: its viewport
    // changes without a new fit.
    m_camera.SetViewportSize(width(), height());
}

void InplaceContextView::PlaceCamera() const
{
    m_camera = MakeCamera(m_context.get(), FamilyFrame(m_familyDrawing), size());
    m_cameraPlaced = true;
}

const qolt::Camera& InplaceContextView::Camera() const
{
    EnsureCamera();
    return m_camera;
}

// For unit vectors the dot product is the cosine of the angle between them. Above 1 - 1e-6 the
// camera is within about 0.0014 radians, or 0.08 degrees, of straight down. A perspective camera
// looking straight down is not a plan.
bool InplaceContextView::IsPlan() const
{
    const qolt::Camera& camera = Camera();
    return camera.GetType() == qolt::CameraType::Orthographic &&
           camera.GetDirection().Dot(qolt::Vector3d(0, 0, -1)) > 1 - kPlanTolerance;
}

// The origin is merged in too, so the box has a point even when context and family are both empty.
// Going through Navigated makes this a deliberate move that later resizes leave alone.
void InplaceContextView::FitAll()
{
    EnsureCamera();
    qolt::Box3d box = m_contextDrawing->Box();
    box.Merge(m_familyDrawing.Box());
    box.MergePoint(qolt::Vector3d::Zero());
    m_camera.Fit(box);
    Navigated();
}

void InplaceContextView::FrameFamily()
{
    EnsureCamera();
    m_camera.Fit(FamilyFrame(m_familyDrawing));
    Navigated();
}

// Each change of the camera by the person ends here. The flag does not go back to false, so from
// then on new contexts, families and sizes no longer reframe the view.
void InplaceContextView::Navigated()
{
    m_cameraMoved = true;
    update();
}

// Orbits turn about the family's centre, else the surroundings' centre, else the origin.
qolt::Vector3d InplaceContextView::Pivot() const
{
    if (!m_familyDrawing.IsEmpty())
        return m_familyDrawing.Box().GetCenter();
    return m_contextDrawing && !m_contextDrawing->IsEmpty() ? m_contextDrawing->Box().GetCenter() : qolt::Vector3d::Zero();
}

void InplaceContextView::resizeEvent(QResizeEvent* event)
{
    // Until the person moves it the camera frames the family at whatever size the view gets.
    if (!m_cameraMoved)
        m_cameraPlaced = false;
    // Keeps the field 8 pixels from the left and bottom edges. With its fixed width of 150 the
    // unit label starts at x = 162, centred on the field's height.
    m_typed->move(8, height() - m_typed->height() - 8);
    m_unit->move(m_typed->x() + m_typed->width() + 4, m_typed->y() + (m_typed->height() - m_unit->sizeHint().height()) / 2);
    QWidget::resizeEvent(event);
}

bool InplaceContextView::PixelOf(const qolt::Vector3d& point, QPointF* pixel) const
{
    // When the point is not in front of the camera `pixel` is left untouched, so callers must test
    // the result before using it.
    const qolt::Camera::Projected p = ViewProjector(Camera())(point);
    if (!p.inFront)
        return false;
    *pixel = QPointF(p.x, p.y);
    return true;
}

// Looks only at the family's triangles, so surroundings in front of it do not block a click. A
// triangle with a negative node counts as part 0, which keeps -1 for a miss.
int InplaceContextView::FamilyNodeAt(const QPointF& pixel) const
{
    const int face = FaceAt(Camera(), pixel, m_family);
    return face < 0 ? -1 : std::max(0, m_family[face].node);
}

bool InplaceContextView::FamilyAt(const QPointF& pixel) const
{
    return FaceAt(Camera(), pixel, m_family) >= 0;
}

void InplaceContextView::SelectNode(int node)
{
    if (node == m_selectedNode)
        return;
    const bool was = m_selectedNode >= 0;
    m_selectedNode = node;
    update();
    // Tells only whether something is selected: going from part 0 to part 2 repaints but emits
    // nothing.
    if (was != (node >= 0))
        emit FamilySelectionChanged(node >= 0);
}

// Built on first use and kept until SetFamily or SetPicture replaces the triangles; the reference
// is good only until then.
const SnapGeometry& InplaceContextView::FamilySnap() const
{
    if (!m_familySnap)
        m_familySnap = std::make_unique<SnapGeometry>(m_family);
    return *m_familySnap;
}

const SnapGeometry* InplaceContextView::ContextSnap() const
{
    if (!m_context)
        return nullptr;
    if (!m_contextSnap)
        m_contextSnap = std::make_shared<SnapGeometry>(m_context->triangles);
    return m_contextSnap.get();
}

// --- drawing

void InplaceContextView::RenderContext() const
{
    // A hover or a selection leaves this key as it was, so the layer is reused and only the
    // overlays are painted again.
    const std::vector<double> key = KeyOf(m_camera);
    if (m_layerDrawing == m_contextDrawing.get() && key == m_layerKey && m_layer.size() == size())
        return;
    if (m_layer.size() != size())
        m_layer = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels and a reused one the last drawing; both must be cleared.
    m_layer.fill(Qt::transparent);
    QPainter painter(&m_layer);
    m_contextDrawing->Draw(painter, m_camera, SceneDrawing::Edges());
    painter.end();
    m_layerKey = key;
    m_layerDrawing = m_contextDrawing.get();
    ++m_renderCount;
}

QString InplaceContextView::Title() const
{
    QString title = m_context ? m_context->viewName : tr("没有项目视图");
    if (m_context && !m_context->camera.fromProjectCamera)
        title += tr("（视图未打开，无相机）");
    return title;
}

void InplaceContextView::paintEvent(QPaintEvent*)
{
    // Must come before RenderContext, which uses the camera and the drawing without checking them.
    EnsureCamera();
    RenderContext();
    QPainter painter(this);
    painter.drawImage(0, 0, m_layer);
    // The family in front of its surroundings, whatever their depth.
    painter.setRenderHint(QPainter::Antialiasing);
    SceneDrawing::Edges edges;
    edges.lineFromFill = false;
    edges.line = kFamilyLine;
    edges.highlightNode = m_selectedNode;
    edges.highlight = QPen(kSelection, 2);
    m_familyDrawing.Draw(painter, m_camera, edges);

    QPointF origin;
    // The arms are 8 pixels each way at any zoom, and the cross is left out when the origin is not
    // in front of the camera.
    if (PixelOf(qolt::Vector3d::Zero(), &origin)) {
        painter.setPen(QPen(Qt::red, 1.5));
        painter.drawLine(origin - QPointF(8, 0), origin + QPointF(8, 0));
        painter.drawLine(origin - QPointF(0, 8), origin + QPointF(0, 8));
    }

    PaintToolShape(painter);
    PaintSnap(painter);
    painter.setPen(Qt::darkGray);
    painter.drawText(rect().adjusted(6, 4, -6, -4), Qt::AlignLeft | Qt::AlignTop, Title());
    PaintPrompt(painter);
}

// What the tool has so far, up to the point under the cursor.
void InplaceContextView::PaintToolShape(QPainter& painter)
{
    if (m_tool == Tool::Box && m_stage != Stage::First && m_hasCurrent) {
        // At the second stage the cursor is the far corner and top equals the base, so the box is
        // drawn flat. At the third the far corner is fixed and the cursor gives only the height.
        const qolt::Vector3d far = m_stage == Stage::Second ? m_current : m_second;
        const double top = m_stage == Stage::Third ? m_current.Z() : m_first.Z();
        const double xs[2] = {m_first.X(), far.X()}, ys[2] = {m_first.Y(), far.Y()}, zs[2] = {m_first.Z(), top};
        QPointF corner[8];
        bool ok = true;
        // The bits of i choose the corner: bit 0 for x, bit 1 for y, bit 2 for z. So 5, binary
        // 101, is far x, first y, top z. One corner that cannot be projected leaves the whole box
        // undrawn.
        for (int i = 0; i < 8; ++i)
            ok = PixelOf(qolt::Vector3d(xs[i & 1], ys[(i >> 1) & 1], zs[(i >> 2) & 1]), &corner[i]) && ok;
        if (ok) {
            painter.setPen(QPen(kToolColor, 1.5, Qt::DashLine));
            painter.setBrush(Qt::NoBrush);
            // Four edges of the base, four of the top, four uprights. The base runs 0, 1, 3, 2
            // because corners 1 and 2 lie diagonally opposite.
            static const int kEdges[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7},
                                              {7, 6}, {6, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
            for (const auto& e : kEdges)
                painter.drawLine(corner[e[0]], corner[e[1]]);
        }
    } else if (m_tool == Tool::Move && m_stage == Stage::Second && m_hasCurrent) {
        QPointF a, b;
        if (PixelOf(m_first, &a) && PixelOf(m_current, &b)) {
            painter.setPen(QPen(kToolColor, 1.5, Qt::DashLine));
            painter.drawLine(a, b);
        }
    }
}

// The snap, by its kind.
void InplaceContextView::PaintSnap(QPainter& painter)
{
    if (m_tool != Tool::Select && m_hasCurrent) {
        QPointF at;
        if (PixelOf(m_current, &at)) {
            painter.setPen(QPen(kToolColor, 2));
            painter.setBrush(Qt::NoBrush);
            QString label;
            switch (m_snap.kind) {
            case SnapKind::Vertex:
                painter.drawRect(QRectF(at - QPointF(5, 5), QSizeF(10, 10)));
                label = tr("端点");
                break;
            case SnapKind::Edge:
                painter.drawPolygon(QPolygonF({at + QPointF(0, -6), at + QPointF(6, 0), at + QPointF(0, 6), at + QPointF(-6, 0)}));
                label = tr("边");
                break;
            case SnapKind::Face:
                painter.drawEllipse(at, 5, 5);
                label = tr("面");
                break;
            // A free point gets a plain cross and no label, which tells it apart from a snapped
            // one.
            case SnapKind::None:
                painter.drawLine(at - QPointF(4, 4), at + QPointF(4, 4));
                painter.drawLine(at - QPointF(4, -4), at + QPointF(4, -4));
                break;
            }
            if (!label.isEmpty())
                painter.drawText(at + QPointF(9, -7), label);
        }
    }
}

// What the tool asks for: beside the cursor while it is over the view, else at the top.
void InplaceContextView::PaintPrompt(QPainter& painter)
{
    const QString prompt = Prompt();
    if (!prompt.isEmpty()) {
        if (m_hasCurrent && rect().contains(m_cursor.toPoint())) {
            const QFontMetrics metrics(font());
            const QRectF box = PromptBesideCursor(
                m_cursor, QSizeF(metrics.horizontalAdvance(prompt) + 8, metrics.height() + 4), size());
            painter.setPen(QPen(kToolColor, 1));
            painter.setBrush(QColor(255, 255, 255, 225));
            painter.drawRect(box);
            painter.drawText(box, Qt::AlignCenter, prompt);
        } else {
            painter.setPen(kToolColor);
            painter.drawText(rect().adjusted(6, 4, -6, -4), Qt::AlignRight | Qt::AlignTop, prompt);
        }
    }
}

} // namespace cv
