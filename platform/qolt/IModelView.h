// qolt::IModelView: the model views of a document.
#pragma once
#include "qolt/BuiltInViewType.h"
#include "qolt/ElementId.h"
#include "qolt/IElement.h"
#include "qolt/OwnerPtr.h"
#include "qolt/Vector3d.h"

#include <string>
#include <vector>

namespace qolt {

class IGraphicsElementShape;
class IPlane;

// A model view of a document: what a window shows. The type name tells the application's kind
// of view ("PlanViewType", "View3DViewType", "ElevationViewType", "SectionViewType", ...); the
// built-in view type is the platform's. Directions and origin are in project coordinates.
class IModelView : public IElement {
public:
    // A new view named `name`. The directions default to a plan view's (right +X, up +Y, view
    // direction -Z), the work plane to Z = 0 and the work level to none.
    static IModelView* Create(IDocument* document, const std::wstring& viewTypeName,
                              const std::wstring& name, BuiltInViewType builtInType);
    // The document's model views in the document's order; empty for a null document.
    static std::vector<IModelView*> GetAllModelViews(const IDocument* document);

    // The name is the basic information's name.
    virtual std::wstring GetName() const = 0;
    virtual const std::wstring& GetViewTypeName() const = 0;
    virtual BuiltInViewType GetBuiltInViewType() const = 0;

    virtual Vector3d GetOrigin() const = 0;
    virtual Vector3d GetRightDirection() const = 0;
    virtual Vector3d GetUpDirection() const = 0;
    virtual Vector3d GetViewDirection() const = 0;
    virtual void SetOrigin(const Vector3d& origin) = 0;
    // right, up and view direction as given (not normalised, not checked for orthogonality).
    virtual void SetDirections(const Vector3d& right, const Vector3d& up, const Vector3d& view) = 0;

    // A copy of the work plane; null when the view has none.
    virtual OwnerPtr<IPlane> GetWorkPlane() const = 0;
    virtual void SetWorkPlane(OwnerPtr<IPlane> plane) = 0;
    // The level the view works on (a level element's id); InvalidID when none.
    virtual ElementId GetWorkLevelId() const = 0;
    virtual void SetWorkLevelId(const ElementId& levelId) = 0;

    // Numeric view properties ("ViewRangeTop", "ViewRangeBottom", "CutPlaneOffset",
    // "ViewDepth", "Scale", ...): false when the view has no such property.
    virtual bool GetNumericProperty(const std::wstring& name, double& value) const = 0;
    virtual void SetNumericProperty(const std::wstring& name, double value) = 0;

    // The graphics the view shows: the model shapes of every element that has one, except
    // shared geometry (only referenced) and except the hidden elements, in the document's order.
    // A plan view with a work level and the properties ViewRangeTop and ViewDepth shows only the
    // shapes whose box reaches into its range: above the level's elevation plus the lower of
    // ViewDepth and ViewRangeBottom, below the elevation plus ViewRangeTop.
    virtual std::vector<const IGraphicsElementShape*> GetVisibleElementShapes() const = 0;
    virtual void SetElementHidden(const ElementId& id, bool hidden) = 0;
    virtual bool IsElementHidden(const ElementId& id) const = 0;
};

} // namespace qolt
