// qolt::IGraphicsMesh: triangle meshes.
#pragma once
#include "qolt/IGraphicsNode.h"
#include "qolt/Vector3d.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qolt {

// How a mesh keeps its vertex coordinates. The values travel on the channel: never renumber.
enum class VertexPrecision : std::int32_t {
    Float = 1,
    Double = 2,
};

// A triangle mesh leaf: one contiguous coordinate array (x, y, z per vertex) in float or
// double precision, and a triangle index array (three indices per triangle). The box is kept
// up to date with the vertices.
class IGraphicsMesh : public IGraphicsNode {
public:
    static OwnerPtr<IGraphicsMesh> Create();

    virtual VertexPrecision GetVertexPrecision() const = 0;

    // The array holds x, y, z per vertex; false (and no change) when its size is not a multiple
    // of 3. Setting one precision empties the other array.
    virtual bool SetVertices(std::vector<float> xyz) = 0;
    virtual bool SetVertices(std::vector<double> xyz) = 0;
    virtual std::size_t GetVertexCount() const = 0;
    // Undefined for an index not below GetVertexCount().
    virtual Vector3d GetVertex(std::size_t index) const = 0;
    // Empty unless the mesh has that precision.
    virtual const std::vector<float>& GetFloatVertices() const = 0;
    virtual const std::vector<double>& GetDoubleVertices() const = 0;

    // False (and no change) when the size is not a multiple of 3. Indices are not checked
    // against the vertices here; IsValid does.
    virtual bool SetTriangleIndices(std::vector<std::uint32_t> indices) = 0;
    virtual const std::vector<std::uint32_t>& GetTriangleIndices() const = 0;
    virtual std::size_t GetTriangleCount() const = 0;

    // True when every index names a vertex.
    virtual bool IsValid() const = 0;
};

} // namespace qolt
