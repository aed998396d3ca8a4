// qolt::IRegenerator: rebuilding what an element derives from others.
#pragma once
#include "qolt/ElementId.h"

namespace qolt {

// Rebuilds what an element derives from other elements: an instance's graphics are its family's
// shape placed at the instance's location point.
class IRegenerator {
public:
    virtual ~IRegenerator() = default;
    // False when there is no such element; true (and nothing to do) for kinds without derived data.
    virtual bool RegenerateElement(const ElementId& id) = 0;
    // Regenerates every element that derives data.
    virtual void RegenerateAll() = 0;
};

} // namespace qolt
