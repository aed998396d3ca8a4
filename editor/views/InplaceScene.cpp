// The triangles of an in-place view: the project's surroundings and the family.
#include "InplaceScene.h"

#include "FamilyPlan.h"
#include "ShapeTriangles.h"

#include "qolt/FamilyFileData.h"
#include "qolt/IGraphicsMaterialData.h"
#include "qolt/IGraphicsStyleData.h"
#include "qolt/InplaceEditSharedCameraInfo.h"
#include "qolt/InplaceEditSharedModelViewInfo.h"
#include "qolt/InplaceEditSharedViewContent.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace cv {

namespace {

// Surfaces without style or material: the project's default grey, and the family's own tone.
const QColor kDefaultSurface(190, 190, 190);
const QColor kDefaultFamilySurface(200, 170, 130);

// The three-channel QColor constructor sets alpha to 255, so every surface comes out opaque.
QColor ToQColor(const qolt::Color& c)
{
    return QColor(c.R, c.G, c.B);
}

// A material names the surface's colour; the style's colour stands in where there is none.
template <typename StyleLookup, typename MaterialLookup>
QColor SurfaceColor(const ShapeTriangle& t, const StyleLookup& style, const MaterialLookup& material,
                   const QColor& fallback)
{
    // The lookups return null for an id they do not know, which is what lets the choice fall
    // through from material to style to the fallback.
    if (const qolt::IGraphicsMaterialData* m = material(t.materialId))
        return ToQColor(m->GetColor());
    if (const qolt::IGraphicsStyleData* s = style(t.styleId))
        return ToQColor(s->GetColor());
    return fallback;
}

// MakeSceneCamera normalizes what passes here, so NaN, infinite and practically zero-length
// vectors have to be refused first.
bool IsUsable(const qolt::Vector3d& v)
{
    return std::isfinite(v.X()) && std::isfinite(v.Y()) && std::isfinite(v.Z()) && v.Length() > 1e-12;
}

} // namespace

SceneCamera MakeSceneCamera(const qolt::InplaceEditSharedCameraInfo* camera,
                            const qolt::InplaceEditSharedModelViewInfo* view, const qolt::Vector3d& insertionPoint)
{
    SceneCamera c;
    // Direction and up are accepted together or not at all: one bad vector sends the whole choice
    // on to the view's frame rather than mixing the two sources.
    if (camera && IsUsable(camera->GetDirection()) && IsUsable(camera->GetUpDirection())) {
        c.valid = true;
        c.fromProjectCamera = true;
        // 1 orthographic, 2 perspective, as the project's cameras number them.
        c.perspective = camera->GetType() == 2;
        // Used as it comes, whereas the view's origin further down still needs the insertion point
        // subtracted.
        c.position = camera->GetPosition();
        c.direction = camera->GetDirection().Normalized();
        c.up = camera->GetUpDirection().Normalized();
        c.fieldOfViewDegrees = camera->GetFieldOfView();
        c.orthoWindowHeight = camera->GetOrthoWindowHeight();
        // The ranges are tested negated so that NaN also counts as unusable. A perspective camera
        // of 60 degrees keeps its own window; one of 0 or 180 degrees, or an orthographic one of
        // height 0, is fitted to the scene.
        c.fitToScene = c.perspective ? !(c.fieldOfViewDegrees > 0 && c.fieldOfViewDegrees < 180)
                                     : !(c.orthoWindowHeight > 0);
        return c;
    }
    // The frame gives only position and axes, so the view stays orthographic and is fitted below.
    // If this fails too, `valid` remains false and the default axes are returned.
    if (view && IsUsable(view->GetViewDirection()) && IsUsable(view->GetUpDirection())) {
        c.valid = true;
        c.position = view->GetOrigin() - insertionPoint;
        c.direction = view->GetViewDirection().Normalized();
        c.up = view->GetUpDirection().Normalized();
    }
    // Looking down onto the plan when nothing better is known.
    c.fitToScene = true;
    return c;
}

// Gathers the triangles of all elements first, then thins them, then colours what is left. The
// camera is not set here: `context.camera` keeps its defaults, with `valid` false.
InplaceContext BuildInplaceContext(const qolt::InplaceEditSharedViewContent& content)
{
    InplaceContext context;
    context.viewName = QString::fromStdWString(content.GetViewName());
    const auto& styles = content.GetStyleInfos();
    const auto& materials = content.GetMaterialInfos();
    context.styles = int(styles.size());
    context.materials = int(materials.size());
    // The pointers handed out belong to the content's tables; they are used only during this call,
    // and the colours are copied into the result.
    auto style = [&styles](const qolt::ElementId& id) -> const qolt::IGraphicsStyleData* {
        auto it = styles.find(id);
        return it == styles.end() ? nullptr : it->second.get();
    };
    auto material = [&materials](const qolt::ElementId& id) -> const qolt::IGraphicsMaterialData* {
        auto it = materials.find(id);
        return it == materials.end() ? nullptr : it->second.get();
    };
    // The project resolved the references; whatever is left stays undrawn.
    const SharedShapes none;
    std::vector<ShapeTriangle> triangles;
    for (const auto& element : content.GetSharedElementInfos()) {
        // Elements without graphics are passed over and do not count in `context.elements`.
        if (!element || !element->GetGRep())
            continue;
        ++context.elements;
        context.skippedNodes += CollectShapeTriangles(element->GetGRep(), none, triangles);
    }
    // Taken before the thinning, so a caller can compare it with `triangles.size()` to learn
    // whether anything was left out.
    context.totalTriangles = triangles.size();
    // A view of millions of triangles is drawn thinned: an even selection over all of them.
    const std::size_t kept = std::min(triangles.size(), kMaxDrawnContextTriangles);
    context.triangles.reserve(kept);
    for (std::size_t k = 0; k < kept; ++k) {
        // Multiplying before dividing spreads the picks evenly. With 400000 triangles and 150000
        // kept, k = 0, 1, 2 pick 0, 2, 5 and the last k picks 399997. When all fit, the index is
        // simply k; when there are none, the loop does not run and nothing is divided by zero.
        const ShapeTriangle& t = triangles[k * triangles.size() / kept];
        // `node` is not given and stays -1, which marks the triangle as surroundings.
        context.triangles.push_back({{t.p[0], t.p[1], t.p[2]}, SurfaceColor(t, style, material, kDefaultSurface)});
    }
    return context;
}

std::vector<SceneTriangle> BuildFamilyTriangles(const qolt::FamilyFileData& data, const qolt::IGraphicsElementShape* shape)
{
    // Indexing by local id saves a search through the family's list for each triangle. Entries
    // without data are left out, and emplace keeps the first of two entries with the same id.
    std::map<std::int64_t, const qolt::IGraphicsStyleData*> styles;
    for (const auto& s : data.styles)
        if (s.data)
            styles.emplace(s.localId.AsInt64(), s.data.get());
    std::map<std::int64_t, const qolt::IGraphicsMaterialData*> materials;
    for (const auto& m : data.materials)
        if (m.data)
            materials.emplace(m.localId.AsInt64(), m.data.get());
    auto style = [&styles](const qolt::ElementId& id) -> const qolt::IGraphicsStyleData* {
        auto it = styles.find(id.AsInt64());
        return it == styles.end() ? nullptr : it->second;
    };
    auto material = [&materials](const qolt::ElementId& id) -> const qolt::IGraphicsMaterialData* {
        auto it = materials.find(id.AsInt64());
        return it == materials.end() ? nullptr : it->second;
    };
    std::vector<ShapeTriangle> triangles;
    // A shape passed in replaces the family's own, but its references and colours are still
    // resolved against this family's data. The count of skipped nodes is not kept here.
    CollectShapeTriangles(shape ? shape : data.shape.get(), FamilySharedShapes(data), triangles);
    std::vector<SceneTriangle> out;
    out.reserve(triangles.size());
    // Unlike the surroundings, the family is never thinned, and each triangle keeps its node so
    // that drawing can highlight a single part.
    for (const ShapeTriangle& t : triangles)
        out.push_back({{t.p[0], t.p[1], t.p[2]}, SurfaceColor(t, style, material, kDefaultFamilySurface), t.node});
    return out;
}

} // namespace cv
