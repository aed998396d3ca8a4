// Drawing an in-place view's triangles under a camera.
#include "SceneDrawing.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace cv {

namespace {

// The dimmed look: the shaded colour mixed with this much white.
constexpr double kDimming = 0.55;
// Triangles covering less than this many square pixels are seen edge-on and left out.
constexpr double kEdgeOnArea = 1e-3;

// `k` must lie between 0 and 1 to keep the channels in range; Prepare passes 0.6 to 1. Fractions
// are cut off, not rounded.
QRgb Shade(const QColor& c, double k)
{
    return qRgb(int(c.red() * k), int(c.green() * k), int(c.blue() * k));
}

// Moves each channel the given share of its way to 255: 100 with 0.55 becomes 100 + 155 * 0.55 =
// 185.25, stored as 185.
QRgb Lighten(QRgb c, double amount)
{
    auto mix = [amount](int v) { return int(v + (255 - v) * amount); };
    return qRgb(mix(qRed(c)), mix(qGreen(c)), mix(qBlue(c)));
}

} // namespace

qolt::Camera::Projector ViewProjector(const qolt::Camera& camera)
{
    return camera.GetProjector(camera.GetNearDist() * 1e-4);
}

// Normals and the bounding box depend on the triangles alone, so they are worked out once here and
// not for each picture.
SceneDrawing::SceneDrawing(std::vector<SceneTriangle> triangles, Look look)
    : m_triangles(std::move(triangles)), m_look(look)
{
    m_normals.reserve(m_triangles.size());
    for (const SceneTriangle& t : m_triangles) {
        m_normals.push_back((t.p[1] - t.p[0]).Cross(t.p[2] - t.p[0]).Normalized());
        for (const qolt::Vector3d& p : t.p)
            m_box.MergePoint(p);
    }
}

// Colours and order depend only on the direction of view, so panning or zooming reuses them. The
// comparison is exact: the slightest turn sorts again.
void SceneDrawing::Prepare(const qolt::Vector3d& direction) const
{
    if (m_prepared && m_preparedFor == direction)
        return;
    const std::size_t n = m_triangles.size();
    std::vector<double> depth(n);
    m_fill.resize(n);
    m_line.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const SceneTriangle& t = m_triangles[i];
        // The sum of the corners is three times the centroid, which sorts the same as the centroid
        // itself. The eye's position is left out because it would shift all depths equally.
        depth[i] = (t.p[0] + t.p[1] + t.p[2]).Dot(direction);
        // Faces turned towards the eye are brighter.
        const double facing = std::abs(m_normals[i].Dot(direction));
        QRgb fill = Shade(t.color, 0.6 + 0.4 * facing);
        if (m_look == Look::Dimmed)
            fill = Lighten(fill, kDimming);
        m_fill[i] = fill;
        m_line[i] = m_look == Look::Dimmed ? Lighten(fill, 0.3) : fill;
    }
    m_order.resize(n);
    std::iota(m_order.begin(), m_order.end(), 0u);
    // Farthest first, so nearer triangles paint over those behind. The stable sort keeps triangles
    // of equal depth in their given order.
    std::stable_sort(m_order.begin(), m_order.end(),
                     [&depth](std::uint32_t a, std::uint32_t b) { return depth[a] > depth[b]; });
    m_preparedFor = direction;
    m_prepared = true;
}

// Paints back to front without a depth buffer and returns how many triangles were really painted,
// leaving out those skipped.
int SceneDrawing::Draw(QPainter& painter, const qolt::Camera& camera, const Edges& edges) const
{
    Prepare(camera.GetDirection());
    const qolt::Camera::Projector project = ViewProjector(camera);
    // One pixel of margin on each side, so triangles whose outline just touches the border are
    // still painted.
    const QRectF picture(-1, -1, camera.GetViewportWidth() + 2, camera.GetViewportHeight() + 2);
    QRgb brush = 0, pen = 0;
    bool brushSet = false, penSet = false, highlighted = false;
    int drawn = 0;
    QPointF points[3];
    for (std::uint32_t i : m_order) {
        const SceneTriangle& t = m_triangles[i];
        // A single corner not in front of the eye drops the whole triangle; nothing is clipped.
        bool inFront = true;
        double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
        for (int k = 0; k < 3; ++k) {
            const qolt::Camera::Projected p = project(t.p[k]);
            inFront = inFront && p.inFront;
            points[k] = QPointF(p.x, p.y);
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
        if (!inFront || maxX < picture.left() || minX > picture.right() || maxY < picture.top() ||
            minY > picture.bottom())
            continue;
        const QPointF a = points[1] - points[0], b = points[2] - points[0];
        // The cross product of two sides is twice the triangle's area on screen, and close to zero
        // when it is seen edge-on.
        if (std::abs(a.x() * b.y() - a.y() * b.x()) < kEdgeOnArea)
            continue;
        // The painter's brush and pen are changed only when the colour differs from the last one,
        // as neighbours often share theirs.
        if (!brushSet || brush != m_fill[i]) {
            brush = m_fill[i];
            brushSet = true;
            painter.setBrush(QColor(brush));
        }
        // The test for a negative node is needed because the surroundings carry -1 and would
        // otherwise all match "no highlight".
        const bool highlight = edges.highlightNode >= 0 && t.node == edges.highlightNode;
        if (highlight) {
            if (!highlighted)
                painter.setPen(edges.highlight);
            highlighted = true;
            // The highlight pen has replaced the cached one, so the next ordinary triangle must
            // set its pen again even if its colour is unchanged.
            penSet = false;
        } else {
            const QRgb line = edges.lineFromFill ? m_line[i] : edges.line.rgb();
            if (!penSet || highlighted || pen != line) {
                pen = line;
                penSet = true;
                // Width 0 is Qt's cosmetic pen, one pixel wide under any transform. An invalid
                // line colour means no outline.
                painter.setPen(edges.lineFromFill || edges.line.isValid() ? QPen(QColor(pen), 0) : QPen(Qt::NoPen));
            }
            highlighted = false;
        }
        painter.drawConvexPolygon(points, 3);
        ++drawn;
    }
    return drawn;
}

} // namespace cv
