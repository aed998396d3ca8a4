/*
 * Flattens a family's shape tree into triangles on the XY plane by dropping Z. The collector
 * indexes the shared geometries by id, then walks the tree from its root, carrying the transform
 * down and following references through that index. The plan gathers the triangles, their bounds
 * and a count of skipped nodes, and is moved out once at the end, so a collector serves one walk.
 */
#include "FamilyPlan.h"

#include "qolt/IGraphicsElementShape.h"
#include "qolt/IGraphicsElementShapeReference.h"
#include "qolt/IGraphicsGroupBase.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/Matrix4d.h"

#include <cmath>
#include <map>

namespace cv {

namespace {

// Shared geometry may refer to other shared geometry; more levels than this mean a cycle.
constexpr int kMaxReferenceDepth = 8;

class PlanCollector {
public:
    // The index holds plain pointers into data, which must outlive the collector. Of two
    // geometries with one id the first stays.
    explicit PlanCollector(const qolt::FamilyFileData& data)
    {
        for (const auto& g : data.sharedGeometries)
            if (g.shape)
                m_shared.emplace(g.localId.AsInt64(), g.shape.get());
    }

    void Node(const qolt::IGraphicsNode* node, const qolt::Matrix4d& transform, int depth)
    {
        if (!node)
            return;
        switch (node->GetType()) {
        case qolt::GraphicsNodeType::Mesh:
            Mesh(static_cast<const qolt::IGraphicsMesh*>(node), transform);
            break;
        case qolt::GraphicsNodeType::ElementShapeReference: {
            const auto* reference = static_cast<const qolt::IGraphicsElementShapeReference*>(node);
            auto it = m_shared.find(reference->GetReferencedElementId().AsInt64());
            // An unknown id is counted and left out, and so is a ninth nested reference, which
            // ends a cycle. Groups pass the depth on unchanged; only references raise it.
            if (it == m_shared.end() || depth >= kMaxReferenceDepth) {
                ++m_plan.skippedNodes;
                break;
            }
            Node(it->second, transform * reference->GetTransform(), depth + 1);
            break;
        }
        case qolt::GraphicsNodeType::Group:
        case qolt::GraphicsNodeType::ElementShape: {
            const auto* group = static_cast<const qolt::IGraphicsGroupBase*>(node);
            for (int i = 0; i < group->GetChildCount(); ++i)
                Node(group->GetChild(i), transform, depth);
            break;
        }
        }
    }

    FamilyPlan Take() { return std::move(m_plan); }

private:
    void Mesh(const qolt::IGraphicsMesh* mesh, const qolt::Matrix4d& transform)
    {
        if (!mesh->IsValid()) {
            ++m_plan.skippedNodes;
            return;
        }
        const auto& indices = mesh->GetTriangleIndices();
        // One or two indices left over at the end are ignored: 7 indices give two triangles.
        for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
            QPolygonF triangle;
            for (std::size_t k = 0; k < 3; ++k) {
                const qolt::Vector3d p = transform.TransformPoint(mesh->GetVertex(indices[i + k]));
                triangle << QPointF(p.X(), p.Y());
            }
            const QPointF a = triangle[1] - triangle[0];
            const QPointF b = triangle[2] - triangle[0];
            // Twice the projected area: sides (2,0) and (0,3) give 6. A face seen edge-on, such as
            // an upright wall, gives 0 and is left out.
            if (std::abs(a.x() * b.y() - a.y() * b.x()) < 1e-12)
                continue;
            m_plan.bounds = m_plan.bounds.isNull() ? triangle.boundingRect() : m_plan.bounds.united(triangle.boundingRect());
            m_plan.triangles.push_back(std::move(triangle));
        }
    }

    std::map<std::int64_t, const qolt::IGraphicsElementShape*> m_shared;
    FamilyPlan m_plan;
};

} // namespace

FamilyPlan ProjectFamilyPlan(const qolt::FamilyFileData& data)
{
    PlanCollector collector(data);
    collector.Node(data.shape.get(), qolt::Matrix4d::Identity(), 0);
    return collector.Take();
}

} // namespace cv
