// What a point snaps to under the cursor: corners, outline edges and faces.
#include "SceneSnap.h"

#include "SceneDrawing.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace cv {

namespace {

// Two candidates nearer to each other than this (pixels) count as equally near.
constexpr double kTie = 0.5;

using Key = std::tuple<double, double, double>;

// Keys compare coordinates exactly, without tolerance, so corners that differ only by rounding
// stay separate corners, and so do the edges between them.
Key KeyOf(const qolt::Vector3d& p)
{
    return Key(p.X(), p.Y(), p.Z());
}

// The coordinates all three corners share are taken from them exactly.
qolt::Vector3d Settle(qolt::Vector3d p, const SceneTriangle& t)
{
    // Exact equality is meant: only a face lying square to an axis qualifies. On a face with every
    // corner at z = 3, a hit computed as 2.9999999999999996 becomes 3; on a slanted face the point
    // stays as computed.
    if (t.p[0].X() == t.p[1].X() && t.p[0].X() == t.p[2].X())
        p.SetX(t.p[0].X());
    if (t.p[0].Y() == t.p[1].Y() && t.p[0].Y() == t.p[2].Y())
        p.SetY(t.p[0].Y());
    if (t.p[0].Z() == t.p[1].Z() && t.p[0].Z() == t.p[2].Z())
        p.SetZ(t.p[0].Z());
    return p;
}

// Moller-Trumbore: the distance along the ray, or a negative number when it misses.
double RayTriangle(const qolt::Vector3d& origin, const qolt::Vector3d& direction, const SceneTriangle& t)
{
    const qolt::Vector3d e1 = t.p[1] - t.p[0], e2 = t.p[2] - t.p[0];
    const qolt::Vector3d h = direction.Cross(e2);
    // Near zero when the ray runs along the triangle's plane or the triangle has no area; the test
    // only protects the division. The sign is ignored, so triangles are hit from both sides.
    const double det = e1.Dot(h);
    if (std::abs(det) < 1e-300)
        return -1;
    const double inv = 1.0 / det;
    const qolt::Vector3d s = origin - t.p[0];
    const double u = s.Dot(h) * inv;
    // u and v are the weights of corners 1 and 2. The small slack keeps a ray through an edge
    // shared by two triangles from slipping between them.
    if (u < -1e-12 || u > 1 + 1e-12)
        return -1;
    const qolt::Vector3d q = s.Cross(e1);
    const double v = direction.Dot(q) * inv;
    if (v < -1e-12 || u + v > 1 + 1e-12)
        return -1;
    // In lengths of `direction`, and negative when the triangle lies behind the origin, so callers
    // test for > 0 and treat that like a miss. With corners (0,0,0), (4,0,0), (0,4,0) and a ray
    // from (1,1,5) along (0,0,-1), det is 16, u and v are 0.25 and the result is 5.
    return e2.Dot(q) * inv;
}

// The best candidate so far. With one held at 3.0 pixels and depth 10, a candidate at 2.4 pixels
// wins at any depth, one at 3.4 wins only if its depth is below 10, and one at 2.6 with depth 12
// loses.
struct Better {
    double distance = 1e300; // pixels
    double depth = 1e300;
    bool Takes(double d, double z) const { return d < distance - kTie || (std::abs(d - distance) <= kTie && z < depth); }
};

} // namespace

// Merges equal corners and edges through the maps. One shared by several nodes keeps the node of
// the triangle that came first. A cube of twelve triangles gives 8 corners and 12 edges, its 6
// face diagonals being dropped.
SnapGeometry::SnapGeometry(const std::vector<SceneTriangle>& triangles)
{
    std::map<Key, int> vertices;
    struct EdgeInfo {
        qolt::Vector3d a, b;
        int node;
        qolt::Vector3d normal;
        bool outline = true;
        int faces = 0;
    };
    std::map<std::pair<Key, Key>, EdgeInfo> edges;
    for (const SceneTriangle& t : triangles) {
        const qolt::Vector3d normal = (t.p[1] - t.p[0]).Cross(t.p[2] - t.p[0]).Normalized();
        for (int k = 0; k < 3; ++k) {
            if (vertices.emplace(KeyOf(t.p[k]), t.node).second)
                m_vertices.push_back({t.p[k], t.node});
            const qolt::Vector3d& a = t.p[k];
            const qolt::Vector3d& b = t.p[(k + 1) % 3];
            const Key ka = KeyOf(a), kb = KeyOf(b);
            // A triangle with two equal corners has an edge of no length, which could not be
            // snapped along.
            if (ka == kb)
                continue;
            // The ends are sorted because neighbouring triangles usually run along their common
            // edge in opposite directions; both must find the same entry.
            auto key = ka < kb ? std::make_pair(ka, kb) : std::make_pair(kb, ka);
            auto it = edges.find(key);
            // An edge with one triangle is an open border and stays an outline. A second triangle
            // removes it only if the normals are parallel, in either sense, since winding may
            // differ; a third brings it back whatever the angles.
            if (it == edges.end()) {
                edges.emplace(key, EdgeInfo{ka < kb ? a : b, ka < kb ? b : a, t.node, normal, true, 1});
            } else {
                // An edge between two triangles of one flat face is no outline.
                if (++it->second.faces == 2 && std::abs(std::abs(it->second.normal.Dot(normal)) - 1) < 1e-9)
                    it->second.outline = false;
                else
                    it->second.outline = true;
            }
        }
    }
    for (const auto& kv : edges)
        if (kv.second.outline)
            m_edges.push_back({kv.second.a, kv.second.b, kv.second.node});
}

int FaceAt(const qolt::Camera& camera, const QPointF& pixel, const std::vector<SceneTriangle>& triangles,
           qolt::Vector3d* point, double* distance)
{
    qolt::Vector3d origin, direction;
    camera.PixelRay(pixel.x(), pixel.y(), origin, direction);
    int best = -1;
    double nearest = 1e300;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const double t = RayTriangle(origin, direction, triangles[i]);
        // The strict comparison lets the earlier triangle win when two are hit at the same
        // distance.
        if (t > 0 && t < nearest) {
            nearest = t;
            best = int(i);
        }
    }
    if (best >= 0) {
        // Both outputs are written only on a hit; after -1 they hold what the caller put there.
        if (point)
            *point = Settle(origin + direction * nearest, triangles[best]);
        if (distance)
            *distance = nearest;
    }
    return best;
}

namespace {

// Whether a part of the source is the one left out (a part being moved does not snap to itself).
bool Skipped(const SnapSource& source, int node)
{
    // The node is compared for family sources only, so a context part with the same number is
    // still snapped to.
    return source.family && source.skipNode >= 0 && node == source.skipNode;
}

// The corner within tolerance of the pixel; kind None when there is none.
SnapResult SnapToVertex(const qolt::Camera::Projector& project, const QPointF& pixel, double tolerance,
                        const std::vector<SnapSource>& sources)
{
    SnapResult result;
    // Shared by all sources, so a corner of one competes with those of the others.
    Better vertex;
    for (const SnapSource& source : sources) {
        if (!source.geometry)
            continue;
        for (const SnapGeometry::Point& v : source.geometry->Vertices()) {
            if (Skipped(source, v.node))
                continue;
            const qolt::Camera::Projected p = project(v.p);
            if (!p.inFront)
                continue;
            const double d = std::hypot(p.x - pixel.x(), p.y - pixel.y());
            if (d <= tolerance && vertex.Takes(d, p.depth)) {
                vertex = {d, p.depth};
                result = {SnapKind::Vertex, v.p, QPointF(p.x, p.y), source.family, source.family ? v.node : -1};
            }
        }
    }
    return result;
}

// The point of an edge nearest to the ray through the pixel, within tolerance; kind None when
// there is none.
SnapResult SnapToEdge(const qolt::Camera::Projector& project, const QPointF& pixel, double tolerance,
                      const std::vector<SnapSource>& sources, const qolt::Vector3d& origin, const qolt::Vector3d& direction)
{
    SnapResult result;
    Better edge;
    for (const SnapSource& source : sources) {
        if (!source.geometry)
            continue;
        for (const SnapGeometry::Edge& e : source.geometry->Edges()) {
            if (Skipped(source, e.node))
                continue;
            const qolt::Camera::Projected pa = project(e.a), pb = project(e.b);
            // An edge with either end not in front is left out whole, as its drawn segment could
            // not be measured.
            if (!pa.inFront || !pb.inFront)
                continue;
            // Quick refusal in the picture: the pixel's distance to the drawn segment.
            const double sx = pb.x - pa.x, sy = pb.y - pa.y;
            const double length2 = sx * sx + sy * sy;
            // The fraction along the drawn segment: from (0,0) to (10,0) with the pixel at (4,3)
            // it is 0.4, at distance 3. An edge seen end-on has no length in the picture and uses
            // its first end.
            double s = length2 > 0 ? ((pixel.x() - pa.x) * sx + (pixel.y() - pa.y) * sy) / length2 : 0;
            s = std::clamp(s, 0.0, 1.0);
            const double d2 = std::hypot(pa.x + s * sx - pixel.x(), pa.y + s * sy - pixel.y());
            if (d2 > tolerance)
                continue;
            // The nearest point of the segment to the ray, in space.
            const qolt::Vector3d u = e.b - e.a;
            const qolt::Vector3d w = e.a - origin;
            const double a = u.Dot(u), b = u.Dot(direction), c = direction.Dot(direction);
            const double dd = u.Dot(w), ee = direction.Dot(w);
            const double denominator = a * c - b * b;
            // Worked out in space because under perspective equal steps along the edge are not
            // equal steps in the picture. An edge parallel to the ray has no single nearest point,
            // so the picture's fraction stands in.
            double t = denominator > 1e-300 ? (b * ee - c * dd) / denominator : s;
            t = std::clamp(t, 0.0, 1.0);
            // Where both ends share a coordinate, u is zero there and the sum keeps it exactly, so
            // no Settle is needed.
            const qolt::Vector3d p = e.a + u * t;
            const qolt::Camera::Projected pp = project(p);
            // Measured again, since the point nearest in space need not be the one nearest in the
            // picture; depth is likewise taken at this point, not at an end.
            const double d = std::hypot(pp.x - pixel.x(), pp.y - pixel.y());
            if (d <= tolerance && edge.Takes(d, pp.depth)) {
                edge = {d, pp.depth};
                result = {SnapKind::Edge, p, QPointF(pp.x, pp.y), source.family, source.family ? e.node : -1};
            }
        }
    }
    return result;
}

// The first face the ray through the pixel meets; kind None when it meets none.
SnapResult SnapToFace(const QPointF& pixel, const std::vector<SnapSource>& sources, const qolt::Vector3d& origin,
                      const qolt::Vector3d& direction)
{
    SnapResult result;
    double nearest = 1e300;
    for (const SnapSource& source : sources) {
        if (!source.triangles)
            continue;
        for (const SceneTriangle& t : *source.triangles) {
            if (Skipped(source, t.node))
                continue;
            const double along = RayTriangle(origin, direction, t);
            if (along > 0 && along < nearest) {
                nearest = along;
                // The hit lies on the ray through the cursor, so the cursor's own pixel is
                // reported and no tolerance applies.
                result = {SnapKind::Face, Settle(origin + direction * along, t), pixel, source.family,
                          source.family ? t.node : -1};
            }
        }
    }
    return result;
}

} // namespace

// A corner within tolerance wins even over a closer edge: corners end edges, so an edge would
// otherwise nearly always be as near and corners would be hard to catch.
SnapResult SnapAt(const qolt::Camera& camera, const QPointF& pixel, double tolerance, const std::vector<SnapSource>& sources,
                  bool faces)
{
    const qolt::Camera::Projector project = ViewProjector(camera);
    // Corners first, then edges, then faces.
    SnapResult result = SnapToVertex(project, pixel, tolerance, sources);
    if (result.kind != SnapKind::None)
        return result;
    qolt::Vector3d origin, direction;
    camera.PixelRay(pixel.x(), pixel.y(), origin, direction);
    result = SnapToEdge(project, pixel, tolerance, sources, origin, direction);
    if (result.kind != SnapKind::None || !faces)
        return result;
    return SnapToFace(pixel, sources, origin, direction);
}

bool PointOnLevel(const qolt::Camera& camera, const QPointF& pixel, double z, qolt::Vector3d* point)
{
    qolt::Vector3d origin, direction;
    camera.PixelRay(pixel.x(), pixel.y(), origin, direction);
    if (std::abs(direction.Z()) < 1e-12)
        return false;
    const double t = (z - origin.Z()) / direction.Z();
    // Orthographic rays are parallel and have no eye to be behind, so a negative t is accepted for
    // them.
    if (camera.GetType() != qolt::CameraType::Orthographic && t <= 0)
        return false;
    qolt::Vector3d p = origin + direction * t;
    // Sets the height exactly, free of the rounding in origin + direction * t. `point` must not be
    // null and is written only on success.
    p.SetZ(z);
    *point = p;
    return true;
}

qolt::Vector3d PointOnVertical(const qolt::Camera& camera, const QPointF& pixel, const qolt::Vector3d& foot)
{
    qolt::Vector3d origin, direction;
    camera.PixelRay(pixel.x(), pixel.y(), origin, direction);
    const qolt::Vector3d up(0, 0, 1);
    const qolt::Vector3d w = foot - origin;
    const double b = up.Dot(direction), c = direction.Dot(direction);
    // Equals the squared horizontal part of the direction, which vanishes when the ray itself is
    // vertical.
    const double denominator = c - b * b; // |up|^2 = 1
    if (denominator < 1e-12)
        return foot; // looking straight down: the line is a point
    // The signed height above the foot, not clamped, so it may be negative. With the foot at
    // (0,0,0) and a ray from (10,0,4) along (-1,0,0), b is 0, c is 1 and t is 4.
    const double t = (b * direction.Dot(w) - c * up.Dot(w)) / denominator;
    return qolt::Vector3d(foot.X(), foot.Y(), foot.Z() + t);
}

} // namespace cv
