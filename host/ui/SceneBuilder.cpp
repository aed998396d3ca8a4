// The triangles a canvas draws, gathered from the shapes its view shows.
#include "SceneBuilder.h"

#include "qolt/IDocument.h"
#include "qolt/IElement.h"
#include "qolt/IElementModelShape.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/IGraphicsElementShapeReference.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/IGraphicsStyle.h"
#include "qolt/IGraphicsStyleData.h"
#include "qolt/IModelView.h"
#include "qolt/Matrix4d.h"

#include <map>

namespace qolt {

namespace {
// Shared geometry may refer to further shared geometry; a cycle in a corrupt document must
// not recurse for ever.
constexpr int kMaxReferenceDepth = 8;

// Used for geometry whose style id is invalid or does not lead to a style with data.
const Color kDefaultFill(190, 190, 190);
const Color kDefaultLine(60, 60, 60);

// Descends through a shape's nodes and appends its mesh triangles to the scene. Transform, owner
// and style are handed down as arguments, so siblings cannot affect each other; only the scene and
// the colour cache are shared. The scene is held by reference and must outlive the walker.
class Walker {
public:
    Walker(const IDocument* document, Scene& scene) : m_document(document), m_scene(scene) {}

    void Walk(const IGraphicsNode* node, const Matrix4d& transform, const ElementId& owner, const ElementId& style,
              int depth)
    {
        if (!node)
            return;
        const ElementId ownStyle = node->GetGraphicsStyleId();
        // A node's own style overrides the inherited one and is passed on to what lies below it.
        const ElementId styleId = ownStyle.IsValid() ? ownStyle : style;
        switch (node->GetType()) {
        case GraphicsNodeType::Mesh:
            addMesh(static_cast<const IGraphicsMesh*>(node), transform, owner, styleId);
            break;
        case GraphicsNodeType::ElementShapeReference: {
            // Depth counts followed references only, starting at 0: a chain of eight is resolved
            // and a ninth is dropped. Plain nesting in groups does not use it up.
            if (depth >= kMaxReferenceDepth || !m_document)
                break;
            auto* ref = static_cast<const IGraphicsElementShapeReference*>(node);
            const IElement* target = m_document->GetElement(ref->GetReferencedElementId());
            const IElementModelShape* holder = target ? target->GetElementModelShape() : nullptr;
            const IGraphicsElementShape* shape = holder ? holder->GetGraphicsElementShape() : nullptr;
            // The owner stays the element that holds the reference, so its triangles are not
            // attributed to the element that lends the geometry. A target that was not found
            // arrives as null and draws nothing.
            Walk(shape, transform * ref->GetTransform(), owner, styleId, depth + 1);
            break;
        }
        case GraphicsNodeType::Group:
        case GraphicsNodeType::ElementShape: {
            // The cast relies on both node types deriving from the group base.
            auto* group = static_cast<const IGraphicsGroupBase*>(node);
            for (int i = 0; i < group->GetChildCount(); ++i)
                Walk(group->GetChild(i), transform, owner, styleId, depth);
            break;
        }
        }
    }

private:
    void addMesh(const IGraphicsMesh* mesh, const Matrix4d& transform, const ElementId& owner, const ElementId& styleId)
    {
        if (!mesh->IsValid())
            return;
        const auto colours = coloursOf(styleId);
        const auto& idx = mesh->GetTriangleIndices();
        // Three indices make one triangle, and an incomplete rest is ignored: 7 indices give two
        // triangles. Testing t + 2 avoids subtracting from an unsigned size, which would wrap
        // round for an empty list.
        for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
            SceneTriangle tri;
            tri.a = transform.TransformPoint(mesh->GetVertex(idx[t]));
            tri.b = transform.TransformPoint(mesh->GetVertex(idx[t + 1]));
            tri.c = transform.TransformPoint(mesh->GetVertex(idx[t + 2]));
            tri.elementId = owner;
            tri.fill = colours.first;
            tri.line = colours.second;
            // Corners are merged after the transform, so the box is in the same coordinates as the
            // triangles.
            m_scene.box.MergePoint(tri.a);
            m_scene.box.MergePoint(tri.b);
            m_scene.box.MergePoint(tri.c);
            m_scene.triangles.push_back(tri);
        }
    }

    std::pair<Color, Color> coloursOf(const ElementId& styleId)
    {
        auto it = m_styles.find(styleId);
        if (it != m_styles.end())
            return it->second;
        std::pair<Color, Color> colours(kDefaultFill, kDefaultLine);
        if (styleId.IsValid() && m_document)
            if (auto* style = dynamic_cast<const IGraphicsStyle*>(m_document->GetElement(styleId)))
                if (auto data = style->GetStyleData())
                    colours = {data->GetColor(), data->GetLineColor()};
        // Defaults are cached as well, so an unresolvable style is looked up only once. The cache
        // lives as long as the walker, that is for one Build, and a changed style shows in the
        // next.
        m_styles.emplace(styleId, colours);
        return colours;
    }

    const IDocument* m_document;
    Scene& m_scene;
    std::map<ElementId, std::pair<Color, Color>> m_styles;
};
} // namespace

// Without a document or a view the scene is empty. Each visible shape starts untransformed, as its
// own owner and with no inherited style.
Scene SceneBuilder::Build(const IDocument* document, const IModelView* view)
{
    Scene scene;
    if (!document || !view)
        return scene;
    Walker walker(document, scene);
    for (const IGraphicsElementShape* shape : view->GetVisibleElementShapes())
        if (shape)
            walker.Walk(shape, Matrix4d::Identity(), shape->GetElementId(), ElementId::InvalidID, 0);
    return scene;
}

} // namespace qolt
