// qolt::IGraphicsStyleData: what a style says about drawing.
#pragma once
#include "qolt/Color.h"
#include "qolt/OwnerPtr.h"

namespace qolt {

// What a graphics style element says about drawing: surface and line colours, line width
// (pixels) and transparency (0 opaque .. 1 invisible). A value object.
class IGraphicsStyleData {
public:
    virtual ~IGraphicsStyleData() = default;

    // Grey surface, black lines 1 px wide, opaque.
    static OwnerPtr<IGraphicsStyleData> Create();

    virtual OwnerPtr<IGraphicsStyleData> Clone() const = 0;
    virtual bool IsEqual(const IGraphicsStyleData& other) const = 0;

    virtual Color GetColor() const = 0;
    virtual void SetColor(const Color& color) = 0;
    virtual Color GetLineColor() const = 0;
    virtual void SetLineColor(const Color& color) = 0;
    virtual double GetLineWidth() const = 0;
    // False (no change) for a negative or non-finite width.
    virtual bool SetLineWidth(double width) = 0;
    virtual double GetTransparency() const = 0;
    // False (no change) outside 0..1.
    virtual bool SetTransparency(double transparency) = 0;
};

} // namespace qolt
