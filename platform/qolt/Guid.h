// qolt::Guid and qolt::GuidUtils: GUIDs and their text forms.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace qolt {

// A 128-bit GUID in the usual Data1-Data2-Data3-Data4 layout.
struct Guid {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::array<std::uint8_t, 8> Data4{};

    bool operator==(const Guid& o) const
    {
        return Data1 == o.Data1 && Data2 == o.Data2 && Data3 == o.Data3 && Data4 == o.Data4;
    }
    bool operator!=(const Guid& o) const { return !(*this == o); }
    bool operator<(const Guid& o) const;
    bool IsNull() const { return *this == Guid{}; }
};

class GuidUtils {
public:
    // A fresh random (version 4) GUID.
    static Guid NewGuid();

    // Text form. withBraces wraps it in "{...}"; withHyphens separates the five groups.
    // Digits are upper case. ToString(g, false, true) gives "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX".
    static std::wstring ToString(const Guid& guid, bool withBraces, bool withHyphens);

    // Parses any of the four text forms ToString produces (either case). False on bad text.
    static bool FromString(const std::wstring& text, Guid& guid);

    // Byte-wise comparison of all 16 bytes.
    static bool IsEqual(const Guid& a, const Guid& b) { return a == b; }
};

} // namespace qolt
