// qolt::IElementModelShape: an element's graphics.
#pragma once

namespace qolt {

class IGraphicsElementShape;

// Holds an element's graphics. The shape's element id is the element's id.
class IElementModelShape {
public:
    virtual ~IElementModelShape() = default;
    // Null while the element has no graphics.
    virtual const IGraphicsElementShape* GetGraphicsElementShape() const = 0;
};

} // namespace qolt
