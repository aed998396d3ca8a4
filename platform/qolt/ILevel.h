// qolt::ILevel: horizontal levels and the generic elements that carry them.
#pragma once
#include "qolt/ElementId.h"
#include "qolt/IElement.h"
#include "qolt/OwnerPtr.h"

#include <string>

namespace qolt {

class IGraphicsElementShape;

// A horizontal level. It belongs to an element (its owner): a level element of category
// qolt::BuiltInCategoryUniIdentities::BICU_ELEVATION or a storey element of category
// BICU_NEW_ELEVATION. Storey levels are the ones instances stand on (cv::LevelUtils).
class ILevel {
public:
    virtual ~ILevel() = default;

    virtual double GetElevation() const = 0;
    virtual void SetElevation(double elevation) = 0;
    virtual bool IsStoreyLevel() const = 0;
    virtual void SetIsStoreyLevel(bool storey) = 0;
    // The element that carries the level; never null.
    virtual IElement* GetOwnerElement() const = 0;
};

// Elements without a kind of their own: levels and storeys (they carry an ILevel) and shared
// geometry (a model shape other shapes refer to through qolt::IGraphicsElementShapeReference).
class IGenericElement : public IElement {
public:
    // A level element. The category should be BICU_ELEVATION or BICU_NEW_ELEVATION.
    static IGenericElement* CreateLevel(IDocument* document, const UniIdentity& category,
                                        const std::wstring& name, double elevation, bool isStorey);
    // An element whose model shape is `shape` (its element id is set to the new element's).
    static IGenericElement* CreateWithShape(IDocument* document, const UniIdentity& category,
                                            const std::wstring& name, OwnerPtr<IGraphicsElementShape> shape);

    // Null for an element that carries no level.
    virtual ILevel* GetLevel() = 0;
    virtual const ILevel* GetLevel() const = 0;

    // Replaces the model shape (shared geometry); false when the shape is null.
    virtual bool SetModelShape(OwnerPtr<IGraphicsElementShape> shape) = 0;
    // The family that brought the element in (shared geometry of a loaded family); else InvalidID.
    virtual ElementId GetOwnerFamilyId() const = 0;
};

} // namespace qolt
