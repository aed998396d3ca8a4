// The triangles of a shape tree in its root's coordinates.
#include "ShapeTriangles.h"

#include "qolt/IGraphicsElementShape.h"
#include "qolt/IGraphicsElementShapeReference.h"
#include "qolt/IGraphicsGroupBase.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/Matrix4d.h"

#include <algorithm>

namespace cv {

namespace {

// Shared geometry may refer to other shared geometry; more levels than this mean a cycle.
constexpr int kMaxReferenceDepth = 8;

// Walks a shape tree depth first. The transform, style and material go down as arguments, so what
// one child sets does not leak into its siblings. It keeps references to the map and the output
// vector, so both must outlive it.
class Collector {
public:
    Collector(const SharedShapes& shared, std::vector<ShapeTriangle>& out) : m_shared(shared), m_out(out) {}

    void Node(const qolt::IGraphicsNode* node, const qolt::Matrix4d& transform, int depth, qolt::ElementId style,
              qolt::ElementId material)
    {
        // A null child, or a null shape in the shared map, adds nothing and is not counted as
        // skipped.
        if (!node)
            return;
        if (node->GetGraphicsStyleId().IsValid())
            style = node->GetGraphicsStyleId();
        if (node->GetGraphicsMaterialId().IsValid())
            material = node->GetGraphicsMaterialId();
        switch (node->GetType()) {
        case qolt::GraphicsNodeType::Mesh:
            Mesh(static_cast<const qolt::IGraphicsMesh*>(node), transform, style, material);
            break;
        case qolt::GraphicsNodeType::ElementShapeReference: {
            const auto* reference = static_cast<const qolt::IGraphicsElementShapeReference*>(node);
            auto it = m_shared.find(reference->GetReferencedElementId().AsInt64());
            // Depth counts references, not groups. A chain is followed at depths 0 to 7, and the
            // ninth reference in it is counted instead; this is what ends a cycle.
            if (it == m_shared.end() || depth >= kMaxReferenceDepth) {
                ++skipped;
                break;
            }
            // Matrix products do not commute: the reference's transform belongs on the right of
            // the one gathered so far, or nested references land in the wrong place.
            Node(it->second, transform * reference->GetTransform(), depth + 1, style, material);
            break;
        }
        case qolt::GraphicsNodeType::Group:
        case qolt::GraphicsNodeType::ElementShape: {
            const auto* group = static_cast<const qolt::IGraphicsGroupBase*>(node);
            for (int i = 0; i < group->GetChildCount(); ++i)
                Node(group->GetChild(i), transform, depth, style, material);
            break;
        }
        }
    }

    int skipped = 0;
    // Set by the caller before each top-level child and copied into every triangle found beneath
    // it.
    int node = -1;

private:
    void Mesh(const qolt::IGraphicsMesh* mesh, const qolt::Matrix4d& transform, qolt::ElementId style,
              qolt::ElementId material)
    {
        if (!mesh->IsValid()) {
            ++skipped;
            return;
        }
        const auto& indices = mesh->GetTriangleIndices();
        const bool identity = transform.IsIdentity();
        // Grown by at least half again: room for exactly one more mesh at a time would copy every
        // triangle gathered so far once per mesh.
        const std::size_t needed = m_out.size() + indices.size() / 3;
        // With room for 900 and a need of 1000, this reserves 1350.
        if (needed > m_out.capacity())
            m_out.reserve(std::max(needed, m_out.capacity() + m_out.capacity() / 2));
        // An incomplete triple at the end is dropped: 7 indices give 2 triangles. Adding to i, not
        // subtracting from the unsigned size, keeps an empty list from wrapping around.
        for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
            ShapeTriangle t;
            for (std::size_t k = 0; k < 3; ++k) {
                const qolt::Vector3d v = mesh->GetVertex(indices[i + k]);
                t.p[k] = identity ? v : transform.TransformPoint(v);
            }
            t.styleId = style;
            t.materialId = material;
            t.node = node;
            m_out.push_back(t);
        }
    }

    const SharedShapes& m_shared;
    std::vector<ShapeTriangle>& m_out;
};

} // namespace

int CollectShapeTriangles(const qolt::IGraphicsNode* root, const SharedShapes& shared, std::vector<ShapeTriangle>& out)
{
    Collector collector(shared, out);
    // A null root is treated as a mesh, so it takes the single-node branch below and the result is
    // 0.
    const qolt::GraphicsNodeType type = root ? root->GetType() : qolt::GraphicsNodeType::Mesh;
    if (type != qolt::GraphicsNodeType::Group && type != qolt::GraphicsNodeType::ElementShape) {
        collector.Node(root, qolt::Matrix4d::Identity(), 0, qolt::ElementId::InvalidID, qolt::ElementId::InvalidID);
        return collector.skipped;
    }
    // The root's own style and material reach its children as they would through Node().
    const auto* group = static_cast<const qolt::IGraphicsGroupBase*>(root);
    const qolt::ElementId style = root->GetGraphicsStyleId();
    const qolt::ElementId material = root->GetGraphicsMaterialId();
    for (int i = 0; i < group->GetChildCount(); ++i) {
        // Null children use up an index too, so the number matches GetChild() on the root.
        collector.node = i;
        collector.Node(group->GetChild(i), qolt::Matrix4d::Identity(), 0, style, material);
    }
    return collector.skipped;
}

} // namespace cv
