// Drawing an in-place view's triangles under a camera.
#pragma once
#include "InplaceScene.h"

#include "qolt/Box3d.h"
#include "ui/Camera.h"

#include <QPen>
#include <QRgb>

#include <cstdint>
#include <vector>

class QPainter;

namespace cv {

// How the editor's views project: as the camera does, but what lies between the eye and the
// camera's near distance is still drawn, so that zooming in on a perspective view (which moves
// the eye towards what it looks at) never makes the nearest things vanish.
qolt::Camera::Projector ViewProjector(const qolt::Camera& camera);

// Triangles made ready to be drawn under any camera, far ones first, each shaded by how it faces
// the eye. Order and shading depend on the viewing direction only (depth along it ranks the same
// from every eye position), so they are worked out again only when the direction turns; a frame
// projects the triangles and draws those that fall in the picture and are not seen edge-on.
class SceneDrawing {
public:
    enum class Look {
        Own,    // the colours as given
        Dimmed, // mixed towards white, so that what is drawn over it stands out
    };

    SceneDrawing() = default;
    SceneDrawing(std::vector<SceneTriangle> triangles, Look look);

    const std::vector<SceneTriangle>& Triangles() const { return m_triangles; }
    bool IsEmpty() const { return m_triangles.empty(); }
    // Empty without triangles.
    const qolt::Box3d& Box() const { return m_box; }

    // Works out the order and shading for the direction now, so that a drawing prepared on
    // another thread costs the first frame nothing.
    void Prepare(const qolt::Vector3d& direction) const;

    struct Edges {
        // Outlines in a darker tone of each fill (none: QColor()) ...
        QColor line;
        bool lineFromFill = true;
        // ... and the triangles of one top-level node outlined with this pen (node -1: none).
        int highlightNode = -1;
        QPen highlight;
    };
    // Draws what the camera sees; the number of triangles drawn.
    int Draw(QPainter& painter, const qolt::Camera& camera, const Edges& edges) const;

private:
    std::vector<SceneTriangle> m_triangles;
    std::vector<qolt::Vector3d> m_normals;
    Look m_look = Look::Own;
    qolt::Box3d m_box;

    mutable bool m_prepared = false;
    mutable qolt::Vector3d m_preparedFor;
    mutable std::vector<std::uint32_t> m_order; // far first
    mutable std::vector<QRgb> m_fill;           // by triangle
    mutable std::vector<QRgb> m_line;
};

} // namespace cv
