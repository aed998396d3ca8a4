// The triangles of a shape tree in its root's coordinates, with their style and material.
#pragma once
#include "qolt/ElementId.h"
#include "qolt/Vector3d.h"

#include <cstdint>
#include <map>
#include <vector>

namespace qolt {
class IGraphicsElementShape;
class IGraphicsNode;
} // namespace qolt

namespace cv {

// One triangle of a shape tree, in the coordinates of the tree's root, with the style and
// material it is drawn with (inherited from the nearest node that names one; InvalidID if none).
struct ShapeTriangle {
    qolt::Vector3d p[3];
    qolt::ElementId styleId;
    qolt::ElementId materialId;
    // The child of the root the triangle belongs to (-1: the root itself is the mesh).
    int node = -1;
};

// Shared geometry that references may name, by the referenced id.
using SharedShapes = std::map<std::int64_t, const qolt::IGraphicsElementShape*>;

// Appends every triangle of the tree to out; references are followed into the shared shapes
// and placed by their transforms. Invalid meshes, references to missing shared geometry and
// references nested deeper than a sound file needs (a reference cycle) are skipped and counted
// in the result.
int CollectShapeTriangles(const qolt::IGraphicsNode* root, const SharedShapes& shared, std::vector<ShapeTriangle>& out);

} // namespace cv
