// A closed box as one graphics mesh, for the shapes that start as, or stand in as, boxes.
#pragma once
#include "qolt/IGraphicsMesh.h"
#include "qolt/OwnerPtr.h"
#include "qolt/Vector3d.h"

namespace qolt {

// The closed box between two corners (lo below hi on every axis), its sides along the axes: eight
// vertices, corner i taking hi's X for bit 0 of i, its Y for bit 1 and its Z for bit 2, and twelve
// triangles, counter-clockwise seen from outside. No style or material.
OwnerPtr<IGraphicsMesh> CreateBoxMesh(const Vector3d& lo, const Vector3d& hi);

} // namespace qolt
