// qolt::Color: 8-bit RGBA colours.
#pragma once
#include <cstdint>

namespace qolt {

// An 8-bit RGBA colour; alpha 255 is opaque.
struct Color {
    std::uint8_t R = 0;
    std::uint8_t G = 0;
    std::uint8_t B = 0;
    std::uint8_t A = 255;

    constexpr Color() = default;
    constexpr Color(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) : R(r), G(g), B(b), A(a) {}

    // 0xRRGGBBAA.
    constexpr std::uint32_t ToRgba() const
    {
        // Each channel is widened before its shift because a plain uint8_t promotes to signed int,
        // which 255 << 24 would overflow. Color(255, 128, 0) gives 0xFF8000FF.
        return (std::uint32_t(R) << 24) | (std::uint32_t(G) << 16) | (std::uint32_t(B) << 8) | A;
    }
    static constexpr Color FromRgba(std::uint32_t v)
    {
        // The narrowing casts keep only the low 8 bits, so no masks are needed: for 0x11223344, v
        // >> 16 is 0x1122 and G becomes 0x22.
        return Color(std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v));
    }
    constexpr bool operator==(const Color& o) const { return R == o.R && G == o.G && B == o.B && A == o.A; }
    constexpr bool operator!=(const Color& o) const { return !(*this == o); }
};

} // namespace qolt
