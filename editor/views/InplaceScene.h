// The triangles of an in-place view: the project's surroundings and the family.
#pragma once
#include "qolt/Vector3d.h"

#include <QColor>
#include <QString>

#include <vector>

namespace qolt {
struct FamilyFileData;
class IGraphicsElementShape;
class InplaceEditSharedCameraInfo;
class InplaceEditSharedModelViewInfo;
class InplaceEditSharedViewContent;
} // namespace qolt

namespace cv {

// A triangle ready to draw: three points in the in-place coordinates (the insertion point is the
// origin) and the colour its style or material gives it.
struct SceneTriangle {
    qolt::Vector3d p[3];
    QColor color;
    // The top-level child of the family's shape it belongs to (-1 for the context).
    int node = -1;
};

// How a view looks at the scene: the project view's camera, moved into the in-place coordinates.
// Without a camera (a view not open in the project) the view's own frame is used, fitted to the
// scene.
struct SceneCamera {
    bool valid = false;
    // The project view's own camera, not the view's frame.
    bool fromProjectCamera = false;
    bool perspective = false;
    qolt::Vector3d position;
    qolt::Vector3d direction{0, 0, -1};
    qolt::Vector3d up{0, 1, 0};
    double fieldOfViewDegrees = 0;
    double orthoWindowHeight = 0;
    // Scale and centre come from the scene's extent instead of the camera's window.
    bool fitToScene = true;
};

// Enough for a building of 10 000 boxes drawn whole; a view of more is drawn thinned, which leaves
// holes in its elements.
constexpr std::size_t kMaxDrawnContextTriangles = 150000;

// The project's graphics around the edited family, as one view of the project shows them.
struct InplaceContext {
    QString viewName;
    SceneCamera camera;
    std::vector<SceneTriangle> triangles;
    // Every triangle of the view; beyond kMaxDrawnContextTriangles only an even selection of them
    // is kept in `triangles`, so that drawing stays a moment's work for the GUI thread.
    std::size_t totalTriangles = 0;
    int elements = 0;
    int styles = 0;
    int materials = 0;
    // Nodes that could not be drawn (invalid meshes, references left unresolved).
    int skippedNodes = 0;
};

// The camera of the content, or, without one, the frame of the view (moved by minus the
// insertion point) fitted to the scene.
SceneCamera MakeSceneCamera(const qolt::InplaceEditSharedCameraInfo* camera,
                            const qolt::InplaceEditSharedModelViewInfo* view, const qolt::Vector3d& insertionPoint);

// Every surrounding element's triangles, coloured by the content's styles and materials.
InplaceContext BuildInplaceContext(const qolt::InplaceEditSharedViewContent& content);

// The family's own triangles, coloured by the family's styles and materials: of `shape` (the
// family's shape as a type draws it), else of the family's shape.
std::vector<SceneTriangle> BuildFamilyTriangles(const qolt::FamilyFileData& data,
                                                const qolt::IGraphicsElementShape* shape = nullptr);

} // namespace cv
