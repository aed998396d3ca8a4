// cv::StructureInstanceUtils: an instance's volume and output parameters.
#include "cv/StructureInstanceUtils.h"

#include "Elements.h"

#include "qolt/IGraphicsElementShapeReference.h"
#include "qolt/IGraphicsGroupBase.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/Matrix4d.h"

#include <cmath>

using namespace qolt;
using namespace qolt::model_detail;

namespace cv {

namespace {

// Six times the signed volume under the node, placed by `placement`; references are followed
// into the referenced element's shape (at most `depth` deep, so a cycle ends).
double SignedVolume6(const IDocument* doc, const IGraphicsNode* node, const Matrix4d& placement, int depth)
{
    if (!node || depth > 32)
        return 0.0;
    if (const auto* mesh = dynamic_cast<const IGraphicsMesh*>(node)) {
        double sum = 0.0;
        const auto& idx = mesh->GetTriangleIndices();
        const std::size_t n = mesh->GetVertexCount();
        // Testing t + 2 ignores an incomplete last triangle: 7 indices give two triangles.
        for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
            if (idx[t] >= n || idx[t + 1] >= n || idx[t + 2] >= n)
                continue;
            const Vector3d a = placement.TransformPoint(mesh->GetVertex(idx[t]));
            const Vector3d b = placement.TransformPoint(mesh->GetVertex(idx[t + 1]));
            const Vector3d c = placement.TransformPoint(mesh->GetVertex(idx[t + 2]));
            // This is six times the signed volume of the tetrahedron from the origin to the
            // triangle; for the three unit axis points it is 1, a volume of 1/6. Over a closed,
            // evenly wound mesh the parts outside the body cancel.
            sum += a.Dot(b.Cross(c));
        }
        return sum;
    }
    if (const auto* reference = dynamic_cast<const IGraphicsElementShapeReference*>(node)) {
        const IElement* target = doc->GetElement(reference->GetReferencedElementId());
        const IElementModelShape* holder = target ? target->GetElementModelShape() : nullptr;
        const IGraphicsElementShape* shape = holder ? holder->GetGraphicsElementShape() : nullptr;
        // A missing target or shape arrives as null and adds 0.
        return SignedVolume6(doc, shape, placement * reference->GetTransform(), depth + 1);
    }
    double sum = 0.0;
    if (const auto* group = dynamic_cast<const IGraphicsGroupBase*>(node)) {
        for (int i = 0; i < group->GetChildCount(); ++i)
            sum += SignedVolume6(doc, group->GetChild(i), placement, depth + 1);
    }
    return sum;
}

} // namespace

double StructureInstanceUtils::GetInstanceVolume(const IInstance* instance)
{
    const IElementModelShape* holder = instance ? instance->GetElementModelShape() : nullptr;
    const IGraphicsElementShape* shape = holder ? holder->GetGraphicsElementShape() : nullptr;
    if (!shape)
        return 0.0;
    // The sign is dropped after the whole sum, since dropping it per triangle would stop the
    // cancelling.
    return std::fabs(SignedVolume6(instance->GetDocument(), shape, Matrix4d::Identity(), 0)) / 6.0;
}

bool StructureInstanceUtils::SetInstanceOutputParamValueByParamUid(IInstance* instance, double value,
                                                                   const UniIdentity& parameterUid)
{
    // The cast gives null for a null instance or another implementation, and the result is then
    // false.
    auto* impl = dynamic_cast<InstanceImpl*>(instance);
    return impl && impl->Parameters().SetOutputValue(parameterUid, value);
}

} // namespace cv
