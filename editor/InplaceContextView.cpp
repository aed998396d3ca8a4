// One project view of an in-place edit, drawn around the family.
#include "InplaceContextView.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace cv {

namespace {

// Pixels left free on each side when the scene is fitted to the widget.
constexpr double kMargin = 20;
// Nearer than this to the eye of a perspective camera is behind it.
constexpr double kNearest = 1e-6;

// The context stands back: its shaded colour mixed with this much white.
constexpr double kContextLightening = 0.55;

// Scales the colour towards black; the result is opaque, since alpha is not carried over.
QColor Shade(const QColor& c, double k)
{
    return QColor(int(c.red() * k), int(c.green() * k), int(c.blue() * k));
}

// Moves each channel the given part of its way to 255: 120 with 0.55 becomes 194.
QColor Lighten(const QColor& c, double amount)
{
    auto mix = [amount](int v) { return int(v + (255 - v) * amount); };
    return QColor(mix(c.red()), mix(c.green()), mix(c.blue()));
}

} // namespace

// Camera space: right, up and forward axes from the eye; orthographic or perspective; the
// scale and centre either the camera's own or fitted to the scene.
struct InplaceContextView::Projection {
    qolt::Vector3d eye, right, up, forward;
    bool perspective = false;
    double scale = 1;
    QPointF centre;      // in camera-plane units, drawn at the widget's middle
    QPointF widgetMiddle;

    // Camera-plane coordinates of a point; false behind a perspective camera.
    bool Plane(const qolt::Vector3d& p, QPointF* plane, double* depth) const
    {
        const qolt::Vector3d d = p - eye;
        const double z = d.Dot(forward);
        double x = d.Dot(right), y = d.Dot(up);
        if (perspective) {
            if (z <= kNearest)
                return false;
            // The perspective divide: a point 2 to the right and 4 ahead lands at 0.5. The depth
            // handed out stays the undivided distance along the forward axis.
            x /= z;
            y /= z;
        }
        *plane = QPointF(x, y);
        if (depth)
            *depth = z;
        return true;
    }

    QPointF Widget(const QPointF& plane) const
    {
        // Y changes sign because widget pixels count downwards. With centre (0,0), scale 100 and
        // middle (200,150), the plane point (0.5,0.5) goes to pixel (250,100).
        return widgetMiddle + QPointF((plane.x() - centre.x()) * scale, -(plane.y() - centre.y()) * scale);
    }
};

InplaceContextView::InplaceContextView(QWidget* parent) : QWidget(parent)
{
    // The context image is transparent where nothing is drawn, so the white seen there is this
    // background.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}

InplaceContextView::~InplaceContextView() = default;

// Drops a picture drawn ahead, which belongs to the former context. Nothing is projected here: the
// next paint or pixel query rebuilds, so several changes in a row cost one rebuild.
void InplaceContextView::SetContext(std::shared_ptr<const InplaceContext> context)
{
    m_picture.reset();
    m_context = std::move(context);
    m_dirty = true;
    update();
}

// A picture drawn ahead is kept: Rebuild compares its family with this one and decides whether it
// still fits.
void InplaceContextView::SetFamily(std::vector<SceneTriangle> family)
{
    m_family = std::move(family);
    m_dirty = true;
    update();
}

void InplaceContextView::resizeEvent(QResizeEvent* event)
{
    m_dirty = true;
    QWidget::resizeEvent(event);
}

// What was drawn (context, family, size) stands beside the results, so that Rebuild can tell
// whether the picture fits the view.
struct InplaceContextView::Picture {
    std::shared_ptr<const InplaceContext> context;
    std::vector<SceneTriangle> family;
    QSize size;
    std::shared_ptr<const Projection> projection;
    std::vector<Drawn> drawnFamily;
    QImage contextImage;
};

void InplaceContextView::SetPicture(std::shared_ptr<const Picture> picture, std::vector<SceneTriangle> family)
{
    // The context is read before the picture is moved away below. The picture must not be null.
    m_context = picture->context;
    m_family = std::move(family);
    m_picture = std::move(picture);
    m_dirty = true;
    update();
}

// Const because the pixel queries need it too; what it writes is mutable cache.
void InplaceContextView::Rebuild() const
{
    m_dirty = false;
    auto same = [](const std::vector<SceneTriangle>& a, const std::vector<SceneTriangle>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const SceneTriangle& x, const SceneTriangle& y) {
            return x.p[0] == y.p[0] && x.p[1] == y.p[1] && x.p[2] == y.p[2] && x.color == y.color;
        });
    };
    // A picture drawn ahead is used while the view has its size and the family is as it was.
    const std::shared_ptr<const Picture> ahead = std::move(m_picture);
    // A picture gets one chance: fitting or not, the view lets go of it here.
    m_picture.reset();
    // Contexts are compared by pointer, so an equal context in another object means drawing again.
    // Families are compared corner by corner and by colour.
    if (ahead && ahead->context == m_context && ahead->size == size() && same(ahead->family, m_family))
        Adopt(*ahead);
    else
        Adopt(*Draw(m_context, m_family, size()));
}

void InplaceContextView::Adopt(const Picture& picture) const
{
    m_projection = picture.projection;
    m_drawnFamily = picture.drawnFamily;
    m_contextImage = picture.contextImage;
}

// Sets up the camera axes, then scale and centre, then projects both triangle lists. The context
// becomes an image; the family stays as polygons, because clicks are tested against them and its
// outline changes with the selection.
std::shared_ptr<const InplaceContextView::Picture> InplaceContextView::Draw(std::shared_ptr<const InplaceContext> context,
                                                                           std::vector<SceneTriangle> family,
                                                                           const QSize& size)
{
    auto picture = std::make_shared<Picture>();
    picture->context = std::move(context);
    picture->family = std::move(family);
    picture->size = size;
    const InplaceContext* scene = picture->context.get();
    const int width = size.width(), height = size.height();

    auto projection = std::make_shared<Projection>();
    SceneCamera camera = scene ? scene->camera : SceneCamera();
    projection->forward = camera.direction.Normalized();
    // Up made square to the viewing direction; right = forward x up (looking down -Z with +Y
    // up puts +X to the right).
    projection->up = (camera.up - projection->forward * camera.up.Dot(projection->forward)).Normalized();
    projection->right = projection->forward.Cross(projection->up).Normalized();
    projection->eye = camera.position;
    projection->perspective = camera.valid && camera.perspective;
    projection->widgetMiddle = QPointF(width / 2.0, height / 2.0);

    // A width of 480 leaves 440. The floor of 1 keeps the fitted scale positive in a widget
    // smaller than its margins.
    const double w = std::max(1.0, width - 2 * kMargin);
    const double h = std::max(1.0, height - 2 * kMargin);
    if (camera.valid && !camera.fitToScene) {
        projection->centre = QPointF(0, 0);
        // Pixels per camera-plane unit, from the full height without margins. Degrees times pi /
        // 360 is half the angle in radians: 90 degrees at height 400 gives 200 / tan(45°) = 200.
        // An orthographic window 8 units high gives 400 / 8 = 50.
        projection->scale = projection->perspective
            ? (height / 2.0) / std::tan(camera.fieldOfViewDegrees * M_PI / 360.0)
            : height / camera.orthoWindowHeight;
    } else {
        // Everything in sight, the origin too.
        double minX = std::numeric_limits<double>::max(), minY = minX, maxX = -minX, maxY = -minX;
        auto extend = [&](const qolt::Vector3d& p) {
            QPointF q;
            // Points behind a perspective camera have no place on the plane and do not count
            // towards the extent.
            if (!projection->Plane(p, &q, nullptr))
                return;
            minX = std::min(minX, q.x());
            maxX = std::max(maxX, q.x());
            minY = std::min(minY, q.y());
            maxY = std::max(maxY, q.y());
        };
        extend(qolt::Vector3d::Zero());
        if (scene)
            for (const SceneTriangle& t : scene->triangles)
                for (const qolt::Vector3d& p : t.p)
                    extend(p);
        for (const SceneTriangle& t : picture->family)
            for (const qolt::Vector3d& p : t.p)
                extend(p);
        projection->centre = QPointF((minX + maxX) / 2, (minY + maxY) / 2);
        // The floor keeps a scene without width or height from dividing by zero. The smaller ratio
        // fits both ways: a span of 4 by 2 in 440 by 320 pixels gives min(110, 160) = 110.
        const double spanX = std::max(maxX - minX, 1e-9), spanY = std::max(maxY - minY, 1e-9);
        projection->scale = std::min(w / spanX, h / spanY);
    }
    std::vector<Drawn> drawnContext;
    if (scene)
        Project(scene->triangles, *projection, true, drawnContext);
    Project(picture->family, *projection, false, picture->drawnFamily);
    picture->projection = std::move(projection);

    // The context is not picked: only its picture is kept.
    picture->contextImage = QImage(std::max(1, width), std::max(1, height), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared before anything is painted.
    picture->contextImage.fill(Qt::transparent);
    QPainter painter(&picture->contextImage);
    // Antialiasing is slow, so it is off from 20000 triangles up.
    painter.setRenderHint(QPainter::Antialiasing, drawnContext.size() < 20000);
    for (const Drawn& d : drawnContext) {
        painter.setPen(QPen(Lighten(d.color, 0.3), 0.5));
        painter.setBrush(d.color);
        painter.drawPolygon(d.polygon);
    }
    painter.end();
    return picture;
}

void InplaceContextView::Project(const std::vector<SceneTriangle>& triangles, const Projection& projection,
                                 bool context, std::vector<Drawn>& out)
{
    out.reserve(triangles.size());
    for (const SceneTriangle& t : triangles) {
        QPolygonF polygon;
        double depth = 0;
        bool inFront = true;
        for (const qolt::Vector3d& p : t.p) {
            QPointF plane;
            double z = 0;
            // One corner behind the camera drops the whole triangle; nothing is clipped.
            if (!projection.Plane(p, &plane, &z)) {
                inFront = false;
                break;
            }
            polygon << projection.Widget(plane);
            // The mean depth of the three corners orders the faces below. There is no depth
            // buffer: nearer faces cover farther ones by being painted later.
            depth += z / 3;
        }
        if (!inFront)
            continue;
        // Faces turned towards the eye are brighter.
        const qolt::Vector3d normal = (t.p[1] - t.p[0]).Cross(t.p[2] - t.p[0]).Normalized();
        // The absolute value makes the winding of the corners irrelevant. A face seen straight on
        // keeps its full colour, one seen edge-on gets 0.6 of it: a channel of 200 becomes 120.
        const double facing = std::abs(normal.Dot(projection.forward));
        const QColor shaded = Shade(t.color, 0.6 + 0.4 * facing);
        out.push_back({std::move(polygon), depth, context ? Lighten(shaded, kContextLightening) : shaded});
    }
    // Far faces first.
    std::stable_sort(out.begin(), out.end(), [](const Drawn& a, const Drawn& b) { return a.depth > b.depth; });
}

bool InplaceContextView::PixelOf(const qolt::Vector3d& point, QPointF* pixel) const
{
    // A query may come before the first paint or after a change, so the projection is brought up
    // to date first.
    if (m_dirty || !m_projection)
        Rebuild();
    QPointF plane;
    if (!m_projection->Plane(point, &plane, nullptr))
        return false;
    *pixel = m_projection->Widget(plane);
    return true;
}

bool InplaceContextView::FamilyAt(const QPointF& pixel) const
{
    if (m_dirty || !m_projection)
        Rebuild();
    // Any hit will do, so the drawing order plays no part.
    for (const Drawn& d : m_drawnFamily)
        if (d.polygon.containsPoint(pixel, Qt::OddEvenFill))
            return true;
    return false;
}

void InplaceContextView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const bool hit = FamilyAt(event->localPos());
    // The signal goes out only when the selection changes. A left click beside the family clears
    // it.
    if (hit != m_familySelected) {
        m_familySelected = hit;
        update();
        emit FamilySelectionChanged(hit);
    }
}

void InplaceContextView::paintEvent(QPaintEvent*)
{
    if (m_dirty || !m_projection)
        Rebuild();
    QPainter painter(this);
    // The image goes first, so the family covers the context even where the context is nearer to
    // the eye.
    painter.drawImage(0, 0, m_contextImage);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPen familyPen = m_familySelected ? QPen(QColor(20, 90, 220), 2) : QPen(QColor(90, 80, 70), 1);
    for (const Drawn& d : m_drawnFamily) {
        painter.setPen(familyPen);
        painter.setBrush(d.color);
        painter.drawPolygon(d.polygon);
    }
    QPointF origin;
    // The cross spans 16 pixels at any scale and is left out when the origin is behind the camera.
    if (PixelOf(qolt::Vector3d::Zero(), &origin)) {
        painter.setPen(QPen(Qt::red, 1.5));
        painter.drawLine(origin - QPointF(8, 0), origin + QPointF(8, 0));
        painter.drawLine(origin - QPointF(0, 8), origin + QPointF(0, 8));
    }
    painter.setPen(Qt::darkGray);
    QString title = m_context ? m_context->viewName : tr("没有项目视图");
    if (m_context && !m_context->camera.fromProjectCamera)
        title += tr("（视图未打开，无相机）");
    painter.drawText(rect().adjusted(6, 4, -6, -4), Qt::AlignLeft | Qt::AlignTop, title);
}

} // namespace cv
