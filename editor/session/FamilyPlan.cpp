// The family's shape seen from above.
#include "FamilyPlan.h"

#include "ShapeTriangles.h"

#include "qolt/IGraphicsElementShape.h"

#include <cmath>

namespace cv {

// Flattens a family's mesh triangles onto the XY plane and gathers their bounds. ProjectFamilyPlan
// first indexes the shared geometry by id, then has the triangles collected through that index,
// and drops those without area. The index borrows raw pointers from the data, so it must not
// outlive it.
SharedShapes FamilySharedShapes(const qolt::FamilyFileData& data)
{
    SharedShapes shared;
    for (const auto& g : data.sharedGeometries)
        if (g.shape)
            shared.emplace(g.localId.AsInt64(), g.shape.get());
    return shared;
}

FamilyPlan ProjectFamilyPlan(const qolt::FamilyFileData& data)
{
    return ProjectFamilyPlan(data, data.shape.get());
}

FamilyPlan ProjectFamilyPlan(const qolt::FamilyFileData& data, const qolt::IGraphicsElementShape* shape)
{
    std::vector<ShapeTriangle> triangles;
    FamilyPlan plan;
    plan.skippedNodes = CollectShapeTriangles(shape, FamilySharedShapes(data), triangles);
    for (const ShapeTriangle& t : triangles) {
        QPolygonF triangle;
        for (const qolt::Vector3d& p : t.p)
            triangle << QPointF(p.X(), p.Y());
        const QPointF a = triangle[1] - triangle[0];
        const QPointF b = triangle[2] - triangle[0];
        // The cross product is twice the triangle's area seen from above. Points (0,0), (1,0),
        // (0.5,0) give 1*0 - 0*0.5 = 0 and are dropped; the sign, which depends on winding, is
        // ignored.
        if (std::abs(a.x() * b.y() - a.y() * b.x()) < 1e-12)
            continue;
        plan.bounds = plan.bounds.isNull() ? triangle.boundingRect() : plan.bounds.united(triangle.boundingRect());
        plan.triangles.push_back(std::move(triangle));
    }
    return plan;
}

} // namespace cv
