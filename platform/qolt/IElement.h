// qolt::IElement: the elements of a document and their basic information.
#pragma once
#include "qolt/ElementId.h"
#include "qolt/IElementModelShape.h"
#include "qolt/IElementPosition.h"
#include "qolt/IExternalData.h"
#include "qolt/IParameter.h"
#include "qolt/UniIdentity.h"

#include <string>

namespace qolt {

class IDocument;

// Name, category and (for instances) instance type of an element. Setters record the change in
// the document's open transaction like every other change of the element.
class IElementBasicInformation {
public:
    virtual ~IElementBasicInformation() = default;

    virtual const std::wstring& GetName() const = 0;
    virtual void SetName(const std::wstring& name) = 0;
    virtual const UniIdentity& GetCategoryUid() const = 0;
    virtual void SetCategoryUid(const UniIdentity& category) = 0;
    // The instance type of an instance; InvalidID for every other kind of element.
    virtual ElementId GetInstanceTypeId() const = 0;
};

// The kinds of element a document holds. Stored in files: never renumber.
enum class ElementKind : int {
    Generic = 1,        // levels and shared geometry (qolt::IGenericElement)
    ModelView = 2,      // qolt::IModelView
    GraphicsStyle = 3,  // qolt::IGraphicsStyle
    GraphicsMaterial = 4,
    Family = 5,         // qolt::IFamily
    FamilyConfig = 6,   // qolt::IFamilyConfigElement
    InstanceType = 7,   // qolt::IInstanceType
    Instance = 8,       // qolt::IInstance
    FamilyDefinition = 9, // qolt::IFamilyDefinition, the content of a family document
};

// One element of a document. The document owns it; pointers stay valid until the element is
// deleted. Undo, redo and rollback restore changed elements in place, so a pointer to an element
// that exists before and after stays valid; a deleted element that they bring back is a new
// object (fetch it again by id). View an element as its kind with dynamic_cast
// (dynamic_cast<qolt::IInstance*>(element)); null means it is not of that kind.
// Thread: GUI thread only, like the document.
class IElement {
public:
    virtual ~IElement() = default;

    virtual ElementId GetElementId() const = 0;
    virtual ElementKind GetElementKind() const = 0;
    virtual IDocument* GetDocument() const = 0;

    // Never null.
    virtual IElementBasicInformation* GetBasicInformation() = 0;
    virtual const IElementBasicInformation* GetBasicInformation() const = 0;

    // The element's graphics (instances, shared geometry); null for elements without any.
    virtual const IElementModelShape* GetElementModelShape() const = 0;
    // Where the element stands (instances); null for elements without a position.
    virtual IElementPosition* GetElementPosition() = 0;
    virtual const IElementPosition* GetElementPosition() const = 0;
    // Parameter behaviour (instances and instance types); null for other kinds.
    virtual IElementParameters* GetElementParameters() = 0;
    virtual const IElementParameters* GetElementParameters() const = 0;
    // Named external data (instances and instance types); null for other kinds.
    virtual IExternalDataComponent* GetExternalDataComponent() = 0;
    virtual const IExternalDataComponent* GetExternalDataComponent() const = 0;
};

} // namespace qolt
