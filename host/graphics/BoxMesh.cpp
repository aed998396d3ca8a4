// A closed box as one graphics mesh.
#include "graphics/BoxMesh.h"

#include <vector>

namespace qolt {

// Numbers the corners by bits, so that corner 5 (binary 101) takes hi's X, lo's Y and hi's Z, and
// lists two triangles per side by those numbers; vertex order and index list must change together.
OwnerPtr<IGraphicsMesh> CreateBoxMesh(const Vector3d& lo, const Vector3d& hi)
{
    auto mesh = IGraphicsMesh::Create();
    std::vector<double> v;
    v.reserve(24);
    for (int i = 0; i < 8; ++i) {
        v.push_back(i & 1 ? hi.X() : lo.X());
        v.push_back(i & 2 ? hi.Y() : lo.Y());
        v.push_back(i & 4 ? hi.Z() : lo.Z());
    }
    mesh->SetVertices(std::move(v));
    mesh->SetTriangleIndices({0, 2, 1, 1, 2, 3,  4, 5, 6, 5, 7, 6,  0, 1, 4, 1, 5, 4,
                              2, 6, 3, 3, 6, 7,  0, 4, 2, 2, 4, 6,  1, 3, 5, 3, 7, 5});
    return mesh;
}

} // namespace qolt
