// qolt::IGraphicsMaterialData: a material's colours and fractions.
#include "FractionValue.h"
#include "qolt/IGraphicsMaterialData.h"

namespace qolt {

namespace {

// Keeps a material's name, colour, texture name and two fractions as plain values, so Clone is a
// member-by-member copy independent of its source. The fraction setters go through SetFraction and
// pass its result on to the caller.
class GraphicsMaterialData final : public IGraphicsMaterialData {
public:
    OwnerPtr<IGraphicsMaterialData> Clone() const override { return NewOwner<GraphicsMaterialData>(*this); }
    // Reads the other side through the interface, so it works with any implementation. The
    // fractions are compared exactly, without a tolerance: 0.3 and 0.1 + 0.2 count as different.
    bool IsEqual(const IGraphicsMaterialData& o) const override
    {
        return m_name == o.GetName() && m_color == o.GetColor() && m_textureName == o.GetTextureName()
            && m_transparency == o.GetTransparency() && m_shininess == o.GetShininess();
    }

    const std::wstring& GetName() const override { return m_name; }
    void SetName(const std::wstring& name) override { m_name = name; }
    Color GetColor() const override { return m_color; }
    void SetColor(const Color& color) override { m_color = color; }
    const std::wstring& GetTextureName() const override { return m_textureName; }
    void SetTextureName(const std::wstring& name) override { m_textureName = name; }
    double GetTransparency() const override { return m_transparency; }
    bool SetTransparency(double t) override { return SetFraction(m_transparency, t); }
    double GetShininess() const override { return m_shininess; }
    bool SetShininess(double s) override { return SetFraction(m_shininess, s); }

private:
    std::wstring m_name;
    // A new material is white, with both fractions at zero and empty names.
    Color m_color{255, 255, 255};
    std::wstring m_textureName;
    double m_transparency = 0.0;
    double m_shininess = 0.0;
};

} // namespace

OwnerPtr<IGraphicsMaterialData> IGraphicsMaterialData::Create()
{
    return NewOwner<GraphicsMaterialData>();
}

} // namespace qolt
