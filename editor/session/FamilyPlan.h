// The family's shape seen from above: projected triangles and their bounds.
#pragma once
#include "ShapeTriangles.h"

#include "qolt/FamilyFileData.h"

#include <QPolygonF>
#include <QRectF>

#include <vector>

namespace cv {

// The family's shape seen from above: every mesh triangle projected onto the XY plane, shared
// geometry placed by its references. Triangles that project to a line (vertical faces) are
// left out. Invalid meshes, references to missing shared geometry and references nested
// deeper than a sound file needs (a reference cycle) are skipped.
struct FamilyPlan {
    std::vector<QPolygonF> triangles;
    QRectF bounds; // null when there are no triangles
    int skippedNodes = 0;
};

FamilyPlan ProjectFamilyPlan(const qolt::FamilyFileData& data);
// The same for `shape` (the family's shape as a type draws it), the shared geometry of `data`.
FamilyPlan ProjectFamilyPlan(const qolt::FamilyFileData& data, const qolt::IGraphicsElementShape* shape);

// The family's shared geometry by local id, for following its references.
SharedShapes FamilySharedShapes(const qolt::FamilyFileData& data);

} // namespace cv
