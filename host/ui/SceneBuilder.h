// The triangles a canvas draws, gathered from the shapes its view shows.
#pragma once
#include "qolt/Box3d.h"
#include "qolt/Color.h"
#include "qolt/ElementId.h"
#include "qolt/Vector3d.h"

#include <vector>

namespace qolt {

class IDocument;
class IModelView;

// What a canvas draws: the triangles of every shape the view shows, in project coordinates,
// with the element they belong to and their colours. Element-shape references are resolved
// to the referenced shared geometry, placed by the reference's transform.
struct SceneTriangle {
    Vector3d a, b, c;
    ElementId elementId;
    Color fill;
    Color line;
};

struct Scene {
    std::vector<SceneTriangle> triangles;
    Box3d box;
};

class SceneBuilder {
public:
    static Scene Build(const IDocument* document, const IModelView* view);
};

} // namespace qolt
