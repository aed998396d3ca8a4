#include "qolt/IGraphicsMesh.h"

#include "GraphicsGroupImpl.h"

#include <limits>

namespace qolt {

namespace {

class GraphicsMesh final : public graphics_detail::GraphicsNodeBase<IGraphicsMesh> {
public:
    GraphicsNodeType GetType() const override { return GraphicsNodeType::Mesh; }
    OwnerPtr<IGraphicsNode> Clone() const override { return NewOwner<GraphicsMesh>(*this); }
    Box3d GetBox() const override { return m_box; }

    void Transform(const Matrix4d& transform) override
    {
        m_box = Box3d();
        if (m_precision == VertexPrecision::Float)
            TransformArray(m_floats, transform);
        else
            TransformArray(m_doubles, transform);
    }

    void CollectReferencedElementIds(std::vector<ElementId>& ids) const override { CollectOwnIds(ids); }

    VertexPrecision GetVertexPrecision() const override { return m_precision; }
    bool SetVertices(std::vector<float> xyz) override
    {
        if (xyz.size() % 3 != 0)
            return false;
        m_precision = VertexPrecision::Float;
        m_floats = std::move(xyz);
        m_doubles = std::vector<double>();
        m_box = BoxOf(m_floats);
        return true;
    }
    bool SetVertices(std::vector<double> xyz) override
    {
        if (xyz.size() % 3 != 0)
            return false;
        m_precision = VertexPrecision::Double;
        m_doubles = std::move(xyz);
        m_floats = std::vector<float>();
        m_box = BoxOf(m_doubles);
        return true;
    }
    std::size_t GetVertexCount() const override
    {
        return (m_precision == VertexPrecision::Float ? m_floats.size() : m_doubles.size()) / 3;
    }
    Vector3d GetVertex(std::size_t i) const override
    {
        if (m_precision == VertexPrecision::Float)
            return {m_floats[3 * i], m_floats[3 * i + 1], m_floats[3 * i + 2]};
        return {m_doubles[3 * i], m_doubles[3 * i + 1], m_doubles[3 * i + 2]};
    }
    const std::vector<float>& GetFloatVertices() const override { return m_floats; }
    const std::vector<double>& GetDoubleVertices() const override { return m_doubles; }

    bool SetTriangleIndices(std::vector<std::uint32_t> indices) override
    {
        if (indices.size() % 3 != 0)
            return false;
        m_indices = std::move(indices);
        return true;
    }
    const std::vector<std::uint32_t>& GetTriangleIndices() const override { return m_indices; }
    std::size_t GetTriangleCount() const override { return m_indices.size() / 3; }

    bool IsValid() const override
    {
        const std::size_t n = GetVertexCount();
        for (std::uint32_t i : m_indices) {
            if (i >= n)
                return false;
        }
        return true;
    }

private:
    // The box MergePoint would give vertex by vertex (a NaN coordinate never wins a comparison),
    // in one tight pass over the array.
    template <typename T>
    static Box3d BoxOf(const std::vector<T>& xyz)
    {
        const std::size_t n = xyz.size() - xyz.size() % 3;
        if (n == 0)
            return Box3d();
        constexpr double kInf = std::numeric_limits<double>::infinity();
        double loX = kInf, loY = kInf, loZ = kInf;
        double hiX = -kInf, hiY = -kInf, hiZ = -kInf;
        const T* p = xyz.data();
        for (std::size_t i = 0; i < n; i += 3) {
            const double x = p[i], y = p[i + 1], z = p[i + 2];
            loX = x < loX ? x : loX;
            loY = y < loY ? y : loY;
            loZ = z < loZ ? z : loZ;
            hiX = hiX < x ? x : hiX;
            hiY = hiY < y ? y : hiY;
            hiZ = hiZ < z ? z : hiZ;
        }
        if (loX <= hiX && loY <= hiY && loZ <= hiZ)
            return Box3d(Vector3d(loX, loY, loZ), Vector3d(hiX, hiY, hiZ));
        // An axis with no number at all: the empty box exactly as merging would leave it.
        Box3d box;
        for (std::size_t i = 0; i < n; i += 3)
            box.MergePoint(Vector3d(p[i], p[i + 1], p[i + 2]));
        return box;
    }

    // Computed in double for both precisions; the box follows the moved vertices exactly.
    template <typename T>
    void TransformArray(std::vector<T>& xyz, const Matrix4d& m)
    {
        for (std::size_t i = 0; i + 2 < xyz.size(); i += 3) {
            const Vector3d p = m.TransformPoint(Vector3d(xyz[i], xyz[i + 1], xyz[i + 2]));
            xyz[i] = static_cast<T>(p.X());
            xyz[i + 1] = static_cast<T>(p.Y());
            xyz[i + 2] = static_cast<T>(p.Z());
            m_box.MergePoint(Vector3d(xyz[i], xyz[i + 1], xyz[i + 2]));
        }
    }

    VertexPrecision m_precision = VertexPrecision::Float;
    std::vector<float> m_floats;
    std::vector<double> m_doubles;
    std::vector<std::uint32_t> m_indices;
    Box3d m_box;
};

} // namespace

OwnerPtr<IGraphicsMesh> IGraphicsMesh::Create()
{
    return NewOwner<GraphicsMesh>();
}

} // namespace qolt
