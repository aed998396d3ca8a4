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

// Points snap to what lies this near the cursor.
constexpr double kSnapPixels = 10;
// A plan looks down within this much of straight.
constexpr double kPlanTolerance = 1e-6;
// Framing on the family shows this much of its surroundings: the family takes about half the view.
constexpr double kFamilyFrame = 2.0;
const QColor kFamilyLine(90, 80, 70);
const QColor kSelection(20, 90, 220);
const QColor kToolColor(0, 120, 215);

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
    box.MergePoint(qolt::Vector3d::Zero());
    if (family.IsEmpty())
        box = qolt::Box3d(qolt::Vector3d(-0.5, -0.5, -0.5), qolt::Vector3d(0.5, 0.5, 0.5));
    return Grown(box, kFamilyFrame);
}

// The camera looking as the project view does, framed on `frame`.
qolt::Camera MakeCamera(const InplaceContext* context, const qolt::Box3d& frame, const QSize& size)
{
    const SceneCamera scene = context ? context->camera : SceneCamera();
    qolt::Camera camera;
    camera.SetViewportSize(size.width(), size.height());
    const bool perspective = scene.valid && scene.perspective;
    camera.SetType(perspective ? qolt::CameraType::Perspective : qolt::CameraType::Orthographic);
    if (perspective && !camera.SetFieldOfView(scene.fieldOfViewDegrees))
        camera.SetFieldOfView(45);
    if (!camera.SetDirections(scene.direction, scene.up))
        camera.SetDirections(qolt::Vector3d(0, 0, -1), qolt::Vector3d(0, 1, 0));
    camera.Fit(frame);
    return camera;
}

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

// Lengths typed in millimetres: numbers apart by commas, semicolons or blanks.
bool ParseLengths(const QString& text, std::vector<double>& out)
{
    const QStringList parts =
        text.trimmed().split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts);
    out.clear();
    for (const QString& part : parts) {
        bool ok = false;
        const double v = part.toDouble(&ok);
        if (!ok || !std::isfinite(v))
            return false;
        out.push_back(v / 1000.0);
    }
    return !out.empty();
}

} // namespace

struct InplaceContextView::Picture {
    std::shared_ptr<const InplaceContext> context;
    std::vector<SceneTriangle> family;
    QSize size;
    qolt::Camera camera;
    std::shared_ptr<const SceneDrawing> drawing;
    // The corners and edges the tools snap to, found here too: on a large building that takes
    // a tenth of a second.
    std::shared_ptr<const SnapGeometry> snap;
    QImage layer;
};

InplaceContextView::InplaceContextView(QWidget* parent)
    : QWidget(parent), m_typed(new QLineEdit(this)), m_unit(new QLabel(tr("mm"), this))
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    m_typed->setObjectName(QStringLiteral("TypedLength"));
    m_typed->setPlaceholderText(tr("长度"));
    m_typed->setFixedWidth(150);
    m_typed->installEventFilter(this);
    m_typed->hide();
    m_unit->hide();
    connect(m_typed, &QLineEdit::returnPressed, this, [this] {
        if (ApplyTyped(m_typed->text()))
            m_typed->clear();
    });
}

InplaceContextView::~InplaceContextView() = default;

void InplaceContextView::SetContext(std::shared_ptr<const InplaceContext> context)
{
    m_picture.reset();
    m_context = std::move(context);
    m_contextDrawing.reset();
    m_contextSnap.reset();
    if (!m_cameraMoved)
        m_cameraPlaced = false;
    update();
}

namespace {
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
    const bool first = m_family.empty();
    m_familyDrawing = SceneDrawing(family, SceneDrawing::Look::Own);
    m_family = std::move(family);
    m_familySnap.reset();
    int nodes = 0;
    for (const SceneTriangle& t : m_family)
        nodes = std::max(nodes, t.node + 1);
    if (m_selectedNode >= nodes)
        SelectNode(-1);
    // A family that comes later than its view frames it; edits to it never move the camera.
    if (first && !m_cameraMoved)
        m_cameraPlaced = false;
    update();
}

void InplaceContextView::SetPicture(std::shared_ptr<const Picture> picture, std::vector<SceneTriangle> family)
{
    m_context = picture->context;
    m_contextDrawing.reset();
    m_contextSnap.reset();
    m_familyDrawing = SceneDrawing(family, SceneDrawing::Look::Own);
    m_family = std::move(family);
    m_familySnap.reset();
    m_picture = std::move(picture);
    if (!m_cameraMoved)
        m_cameraPlaced = false;
    update();
}

std::shared_ptr<const InplaceContextView::Picture> InplaceContextView::Draw(std::shared_ptr<const InplaceContext> context,
                                                                           std::vector<SceneTriangle> family,
                                                                           const QSize& size)
{
    auto picture = std::make_shared<Picture>();
    picture->context = std::move(context);
    picture->family = std::move(family);
    picture->size = size;
    const SceneDrawing familyDrawing(picture->family, SceneDrawing::Look::Own);
    picture->camera = MakeCamera(picture->context.get(), FamilyFrame(familyDrawing), size);
    auto drawing = std::make_shared<SceneDrawing>(picture->context ? picture->context->triangles
                                                                   : std::vector<SceneTriangle>(),
                                                  SceneDrawing::Look::Dimmed);
    picture->layer = QImage(std::max(1, size.width()), std::max(1, size.height()), QImage::Format_ARGB32_Premultiplied);
    picture->layer.fill(Qt::transparent);
    QPainter painter(&picture->layer);
    drawing->Draw(painter, picture->camera, SceneDrawing::Edges());
    painter.end();
    picture->drawing = std::move(drawing);
    if (picture->context)
        picture->snap = std::make_shared<SnapGeometry>(picture->context->triangles);
    return picture;
}

// Takes what was drawn ahead: the prepared surroundings always, the camera and picture while
// they still fit.
void InplaceContextView::Adopt() const
{
    const std::shared_ptr<const Picture> ahead = std::move(m_picture);
    m_picture.reset();
    if (!ahead || ahead->context != m_context)
        return;
    m_contextDrawing = ahead->drawing;
    m_contextSnap = ahead->snap;
    if (!m_cameraMoved && ahead->size == size() && SameTriangles(ahead->family, m_family)) {
        m_camera = ahead->camera;
        m_cameraPlaced = true;
        m_layer = ahead->layer;
        m_layerKey = KeyOf(m_camera);
        m_layerDrawing = m_contextDrawing.get();
    }
}

void InplaceContextView::EnsureCamera() const
{
    if (m_picture)
        Adopt();
    if (!m_contextDrawing)
        m_contextDrawing = std::make_shared<SceneDrawing>(m_context ? m_context->triangles : std::vector<SceneTriangle>(),
                                                          SceneDrawing::Look::Dimmed);
    if (!m_cameraPlaced)
        PlaceCamera();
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

bool InplaceContextView::IsPlan() const
{
    const qolt::Camera& camera = Camera();
    return camera.GetType() == qolt::CameraType::Orthographic &&
           camera.GetDirection().Dot(qolt::Vector3d(0, 0, -1)) > 1 - kPlanTolerance;
}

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

void InplaceContextView::Navigated()
{
    m_cameraMoved = true;
    update();
}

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
    m_typed->move(8, height() - m_typed->height() - 8);
    m_unit->move(m_typed->x() + m_typed->width() + 4, m_typed->y() + (m_typed->height() - m_unit->sizeHint().height()) / 2);
    QWidget::resizeEvent(event);
}

bool InplaceContextView::PixelOf(const qolt::Vector3d& point, QPointF* pixel) const
{
    const qolt::Camera::Projected p = ViewProjector(Camera())(point);
    if (!p.inFront)
        return false;
    *pixel = QPointF(p.x, p.y);
    return true;
}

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
    if (was != (node >= 0))
        emit FamilySelectionChanged(node >= 0);
}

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

// --- tools

void InplaceContextView::SetTool(Tool tool)
{
    if (tool == Tool::Move && m_selectedNode < 0)
        tool = Tool::Select;
    m_tool = tool;
    m_movingNode = tool == Tool::Move ? m_selectedNode : -1;
    m_hasCurrent = false;
    m_snap = SnapResult();
    m_typed->clear();
    m_typed->setVisible(tool != Tool::Select);
    m_unit->setVisible(tool != Tool::Select);
    SetStage(Stage::First);
    emit ToolChanged();
}

void InplaceContextView::SetStage(Stage stage)
{
    m_stage = stage;
    update();
    emit PromptChanged(Prompt());
}

void InplaceContextView::CancelTool()
{
    if (m_tool != Tool::Select && m_stage != Stage::First) {
        SetStage(Stage::First);
        return;
    }
    SetTool(Tool::Select);
}

QRectF PromptBesideCursor(const QPointF& cursor, const QSizeF& note, const QSizeF& view)
{
    QRectF box(cursor + QPointF(16, 20), note);
    if (box.right() > view.width())
        box.moveRight(cursor.x() - 8);
    if (box.bottom() > view.height())
        box.moveBottom(cursor.y() - 8);
    if (box.left() < 0)
        box.moveLeft(0);
    if (box.top() < 0)
        box.moveTop(0);
    return box;
}

QString InplaceContextView::Prompt() const
{
    switch (m_tool) {
    case Tool::Select:
        return QString();
    case Tool::Box:
        switch (m_stage) {
        case Stage::First:
            return tr("长方体：指定第一个角点（或输入 x,y[,z]）");
        case Stage::Second:
            return tr("长方体：指定对角点（或输入 宽度,深度）");
        case Stage::Third:
            return IsPlan() ? tr("长方体：输入高度，或捕捉到高度所在的点")
                            : tr("长方体：指定高度（或输入高度）");
        }
        break;
    case Tool::Move:
        return m_stage == Stage::First ? tr("移动：指定基点（或输入 dx,dy[,dz]）")
                                       : tr("移动：指定目标点（或输入 dx,dy[,dz]）");
    }
    return QString();
}

qolt::Vector3d InplaceContextView::ToolPoint(const QPointF& pixel)
{
    const qolt::Camera& camera = Camera();
    std::vector<SnapSource> sources;
    sources.push_back({m_context ? &m_context->triangles : nullptr, ContextSnap(), false, -1});
    sources.push_back({&m_family, &FamilySnap(), true, m_tool == Tool::Move && m_stage == Stage::Second ? m_movingNode : -1});
    const bool box = m_tool == Tool::Box;
    // A height comes from a corner or an edge; a face behind the vertical would only mislead.
    m_snap = SnapAt(camera, pixel, kSnapPixels, sources, !(box && m_stage == Stage::Third));
    qolt::Vector3d point = m_snap.point;
    if (box && m_stage == Stage::Second) {
        // The base is flat: the far corner lies at the first one's height.
        if (m_snap.kind == SnapKind::None && !PointOnLevel(camera, pixel, m_first.Z(), &point))
            point = m_first;
        point.SetZ(m_first.Z());
    } else if (box && m_stage == Stage::Third) {
        // The height: of the point snapped to, else along the vertical through the far corner.
        const qolt::Vector3d top = m_snap.kind != SnapKind::None ? m_snap.point
                                   : IsPlan()                    ? m_second
                                                                 : PointOnVertical(camera, pixel, m_second);
        point = qolt::Vector3d(m_second.X(), m_second.Y(), top.Z());
    } else if (m_snap.kind == SnapKind::None) {
        // Nothing under the cursor: the level of the insertion point, else the level of the base
        // point while moving.
        const double level = m_tool == Tool::Move && m_stage == Stage::Second ? m_first.Z() : 0.0;
        if (!PointOnLevel(camera, pixel, level, &point))
            point = qolt::Vector3d(0, 0, level);
    }
    m_current = point;
    m_hasCurrent = true;
    m_cursor = pixel;
    return point;
}

void InplaceContextView::Take(const qolt::Vector3d& point)
{
    if (m_tool == Tool::Box) {
        switch (m_stage) {
        case Stage::First:
            m_first = point;
            SetStage(Stage::Second);
            return;
        case Stage::Second:
            if (point.X() == m_first.X() || point.Y() == m_first.Y())
                return; // no area yet
            m_second = qolt::Vector3d(point.X(), point.Y(), m_first.Z());
            SetStage(Stage::Third);
            return;
        case Stage::Third: {
            if (point.Z() == m_first.Z())
                return; // no height yet
            const qolt::Vector3d opposite(m_second.X(), m_second.Y(), point.Z());
            m_hasCurrent = false;
            SetStage(Stage::First);
            emit BoxRequested(m_first, opposite, m_boxDrives);
            return;
        }
        }
    } else if (m_tool == Tool::Move) {
        if (m_stage == Stage::First) {
            m_first = point;
            SetStage(Stage::Second);
            return;
        }
        const int node = m_movingNode;
        const qolt::Vector3d offset = point - m_first;
        SetTool(Tool::Select);
        emit MoveRequested(node, offset);
    }
}

bool InplaceContextView::ApplyTyped(const QString& text)
{
    std::vector<double> v;
    if (m_tool == Tool::Select || !ParseLengths(text, v))
        return false;
    if (m_tool == Tool::Box) {
        switch (m_stage) {
        case Stage::First:
            if (v.size() != 2 && v.size() != 3)
                return false;
            Take(qolt::Vector3d(v[0], v[1], v.size() == 3 ? v[2] : 0.0));
            return true;
        case Stage::Second:
            // Width and depth from the first corner; a negative one goes the other way.
            if (v.size() != 2 || v[0] == 0 || v[1] == 0)
                return false;
            Take(qolt::Vector3d(m_first.X() + v[0], m_first.Y() + v[1], m_first.Z()));
            return true;
        case Stage::Third:
            if (v.size() != 1 || v[0] == 0)
                return false;
            Take(qolt::Vector3d(m_second.X(), m_second.Y(), m_first.Z() + v[0]));
            return true;
        }
    }
    // Moving: the offset, typed at either point.
    if (v.size() != 2 && v.size() != 3)
        return false;
    const qolt::Vector3d offset(v[0], v[1], v.size() == 3 ? v[2] : 0.0);
    if (m_stage == Stage::First)
        m_first = qolt::Vector3d::Zero();
    m_stage = Stage::Second;
    Take(m_first + offset);
    return true;
}

// --- input

void InplaceContextView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::MiddleButton) {
        m_orbiting = (event->modifiers() & Qt::ShiftModifier) && !IsPlan();
        m_panning = !m_orbiting;
        m_lastPan = event->pos();
        return;
    }
    if (event->button() == Qt::RightButton) {
        if (m_tool != Tool::Select)
            SetTool(Tool::Select);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    if (m_tool == Tool::Select) {
        SelectNode(FamilyNodeAt(event->localPos()));
        return;
    }
    Take(ToolPoint(event->localPos()));
}

void InplaceContextView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        m_panning = false;
        m_orbiting = false;
    }
    QWidget::mouseReleaseEvent(event);
}

void InplaceContextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        FitAll();
        return;
    }
    mousePressEvent(event);
}

void InplaceContextView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_panning || m_orbiting) {
        EnsureCamera();
        const QPoint delta = event->pos() - m_lastPan;
        m_lastPan = event->pos();
        if (m_orbiting)
            m_camera.Orbit(delta.x(), delta.y(), Pivot());
        else
            m_camera.Pan(delta.x(), delta.y());
        Navigated();
        return;
    }
    if (m_tool != Tool::Select) {
        ToolPoint(event->localPos());
        update();
    }
}

void InplaceContextView::wheelEvent(QWheelEvent* event)
{
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0)
        return;
    EnsureCamera();
    m_camera.ZoomAt(std::pow(1.2, steps), event->position().x(), event->position().y());
    Navigated();
}

void InplaceContextView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Home:
        FitAll();
        return;
    case Qt::Key_F:
        FrameFamily();
        return;
    case Qt::Key_Escape:
        if (m_tool != Tool::Select)
            CancelTool();
        else
            SelectNode(-1);
        return;
    case Qt::Key_Delete:
        if (m_tool == Tool::Select && m_selectedNode >= 0) {
            const int node = m_selectedNode;
            SelectNode(-1);
            emit DeleteRequested(node);
        }
        return;
    default:
        break;
    }
    // Typing a length goes to the field.
    const QString text = event->text();
    if (m_tool != Tool::Select && !text.isEmpty() &&
        (text[0].isDigit() || text[0] == QLatin1Char('-') || text[0] == QLatin1Char('.'))) {
        m_typed->setFocus(Qt::OtherFocusReason);
        m_typed->insert(text);
        return;
    }
    QWidget::keyPressEvent(event);
}

bool InplaceContextView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_typed && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        if (!m_typed->text().isEmpty())
            m_typed->clear();
        else
            CancelTool();
        setFocus(Qt::OtherFocusReason);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// --- drawing

void InplaceContextView::RenderContext() const
{
    const std::vector<double> key = KeyOf(m_camera);
    if (m_layerDrawing == m_contextDrawing.get() && key == m_layerKey && m_layer.size() == size())
        return;
    if (m_layer.size() != size())
        m_layer = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_ARGB32_Premultiplied);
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
        const qolt::Vector3d far = m_stage == Stage::Second ? m_current : m_second;
        const double top = m_stage == Stage::Third ? m_current.Z() : m_first.Z();
        const double xs[2] = {m_first.X(), far.X()}, ys[2] = {m_first.Y(), far.Y()}, zs[2] = {m_first.Z(), top};
        QPointF corner[8];
        bool ok = true;
        for (int i = 0; i < 8; ++i)
            ok = PixelOf(qolt::Vector3d(xs[i & 1], ys[(i >> 1) & 1], zs[(i >> 2) & 1]), &corner[i]) && ok;
        if (ok) {
            painter.setPen(QPen(kToolColor, 1.5, Qt::DashLine));
            painter.setBrush(Qt::NoBrush);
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
