// qolt::IGraphicsMaterialData: what a material says about a surface.
#pragma once
#include "qolt/Color.h"
#include "qolt/OwnerPtr.h"

#include <string>

namespace qolt {

// What a graphics material element says about a surface: name, colour, texture (by name, as
// the texture library knows it; empty for none), transparency (0 opaque .. 1 invisible) and
// shininess (0 .. 1). A value object.
class IGraphicsMaterialData {
public:
    virtual ~IGraphicsMaterialData() = default;

    // Unnamed, white, no texture, opaque, matt.
    static OwnerPtr<IGraphicsMaterialData> Create();

    virtual OwnerPtr<IGraphicsMaterialData> Clone() const = 0;
    virtual bool IsEqual(const IGraphicsMaterialData& other) const = 0;

    virtual const std::wstring& GetName() const = 0;
    virtual void SetName(const std::wstring& name) = 0;
    virtual Color GetColor() const = 0;
    virtual void SetColor(const Color& color) = 0;
    virtual const std::wstring& GetTextureName() const = 0;
    virtual void SetTextureName(const std::wstring& name) = 0;
    virtual double GetTransparency() const = 0;
    // False (no change) outside 0..1.
    virtual bool SetTransparency(double transparency) = 0;
    virtual double GetShininess() const = 0;
    // False (no change) outside 0..1.
    virtual bool SetShininess(double shininess) = 0;
};

} // namespace qolt
