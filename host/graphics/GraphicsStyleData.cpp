// qolt::IGraphicsStyleData: a style's colours, line width and fractions.
#include "FractionValue.h"
#include "qolt/IGraphicsStyleData.h"

#include <cmath>

namespace qolt {

namespace {

// Keeps a style's two colours, line width and transparency as plain members behind an interface,
// so cloning is one copy construction. The colour setters store what they are given, while the two
// numeric setters answer with a bool.
class GraphicsStyleData final : public IGraphicsStyleData {
public:
    OwnerPtr<IGraphicsStyleData> Clone() const override { return NewOwner<GraphicsStyleData>(*this); }
    bool IsEqual(const IGraphicsStyleData& o) const override
    {
        // Exact comparison without tolerance: widths 0.3 and 0.1 + 0.2 count as different.
        return m_color == o.GetColor() && m_lineColor == o.GetLineColor() && m_lineWidth == o.GetLineWidth()
            && m_transparency == o.GetTransparency();
    }

    Color GetColor() const override { return m_color; }
    void SetColor(const Color& color) override { m_color = color; }
    Color GetLineColor() const override { return m_lineColor; }
    void SetLineColor(const Color& color) override { m_lineColor = color; }
    double GetLineWidth() const override { return m_lineWidth; }
    bool SetLineWidth(double width) override
    {
        // NaN < 0 is false, so the finiteness test is what stops NaN. Zero is accepted, and a
        // refused width leaves the old one in place.
        if (!std::isfinite(width) || width < 0)
            return false;
        m_lineWidth = width;
        return true;
    }
    double GetTransparency() const override { return m_transparency; }
    bool SetTransparency(double t) override { return SetFraction(m_transparency, t); }

private:
    Color m_color{128, 128, 128};
    Color m_lineColor{0, 0, 0};
    double m_lineWidth = 1.0;
    double m_transparency = 0.0;
};

} // namespace

OwnerPtr<IGraphicsStyleData> IGraphicsStyleData::Create()
{
    return NewOwner<GraphicsStyleData>();
}

} // namespace qolt
