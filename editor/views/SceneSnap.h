// What a point snaps to under the cursor: corners, outline edges and faces.
#pragma once
#include "InplaceScene.h"

#include "ui/Camera.h"

#include <QPointF>

#include <vector>

namespace cv {

// What a point snaps to under the cursor.
enum class SnapKind {
    None,   // nothing near: the point on the working plane
    Vertex, // a corner of the geometry
    Edge,   // a point on an edge (edges inside a flat face, between its triangles, do not count)
    Face,   // the point where the ray through the cursor meets a face first
};

struct SnapResult {
    SnapKind kind = SnapKind::None;
    qolt::Vector3d point;
    QPointF pixel;
    // Snapped to the family's own geometry, and then its top-level part; else the context's.
    bool family = false;
    int node = -1;
};

// The corners and the outline edges of a set of triangles, found once.
class SnapGeometry {
public:
    SnapGeometry() = default;
    explicit SnapGeometry(const std::vector<SceneTriangle>& triangles);

    struct Point {
        qolt::Vector3d p;
        int node;
    };
    struct Edge {
        qolt::Vector3d a, b;
        int node;
    };
    const std::vector<Point>& Vertices() const { return m_vertices; }
    const std::vector<Edge>& Edges() const { return m_edges; }

private:
    std::vector<Point> m_vertices;
    std::vector<Edge> m_edges;
};

// One set of geometry to snap to; triangles of part `skipNode` are left out (a part being moved
// does not snap to itself).
struct SnapSource {
    const std::vector<SceneTriangle>* triangles = nullptr;
    const SnapGeometry* geometry = nullptr;
    bool family = false;
    int skipNode = -1;
};

// The point under the pixel: a vertex within `tolerance` pixels, else an edge within it, else the
// first face the ray through the pixel meets, else kind None (the caller puts the point on its
// plane). Where several lie equally near the one nearest the eye wins (in a plan the top of a
// column before its foot). A coordinate an edge or a face has alike at all its corners is taken
// from them bit for bit, so that what is drawn on a face sits exactly on it. Without `faces` only
// vertices and edges are snapped to.
SnapResult SnapAt(const qolt::Camera& camera, const QPointF& pixel, double tolerance,
                  const std::vector<SnapSource>& sources, bool faces = true);

// The first face of the triangles the ray through the pixel meets: its index, or -1.
int FaceAt(const qolt::Camera& camera, const QPointF& pixel, const std::vector<SceneTriangle>& triangles,
           qolt::Vector3d* point = nullptr, double* distance = nullptr);

// Where the ray through the pixel meets the horizontal plane at height z; false when the ray runs
// along the plane or meets it behind the eye.
bool PointOnLevel(const qolt::Camera& camera, const QPointF& pixel, double z, qolt::Vector3d* point);

// The point of the vertical line through `foot` nearest to the ray through the pixel.
qolt::Vector3d PointOnVertical(const qolt::Camera& camera, const QPointF& pixel, const qolt::Vector3d& foot);

} // namespace cv
