// qolt::Guid: fresh GUIDs, their text forms and their order.
#include "qolt/Guid.h"

#include <QRandomGenerator>
#include <tuple>

namespace qolt {

// Creates, prints, parses and orders GUIDs. ToString writes the three integer fields as numbers,
// highest digit first, and Data4 byte by byte, so the text does not depend on the machine's byte
// order. FromString puts the fields together the same way and so reads back each form ToString
// gives, in upper or lower case. The order looks at Data1 first; later fields only decide ties.
bool Guid::operator<(const Guid& o) const
{
    return std::tie(Data1, Data2, Data3, Data4) < std::tie(o.Data1, o.Data2, o.Data3, o.Data4);
}

Guid GuidUtils::NewGuid()
{
    Guid g;
    auto* rng = QRandomGenerator::system();
    g.Data1 = rng->generate();
    const quint32 w = rng->generate();
    g.Data2 = static_cast<std::uint16_t>(w & 0xffff);
    // Twelve random bits stay and the top four become 4: an upper half of 0xABCD gives 0x4BCD.
    g.Data3 = static_cast<std::uint16_t>(((w >> 16) & 0x0fff) | 0x4000); // version 4
    const quint64 tail = rng->generate64();
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = static_cast<std::uint8_t>(tail >> (8 * i));
    // The top two bits become 10, so 0xFF turns into 0xBF and 0x00 into 0x80.
    g.Data4[0] = static_cast<std::uint8_t>((g.Data4[0] & 0x3f) | 0x80); // RFC 4122 variant
    return g;
}

namespace {
const wchar_t kHex[] = L"0123456789ABCDEF";

void appendHex(std::wstring& s, std::uint64_t v, int digits)
{
    // Leading zeros are kept: 0x1F with 4 digits gives 001F.
    for (int i = digits - 1; i >= 0; --i)
        s.push_back(kHex[(v >> (4 * i)) & 0xf]);
}

int hexValue(wchar_t c)
{
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}
} // namespace

std::wstring GuidUtils::ToString(const Guid& g, bool withBraces, bool withHyphens)
{
    std::wstring s;
    // 32 digits, 4 hyphens and 2 braces.
    s.reserve(38);
    if (withBraces) s.push_back(L'{');
    appendHex(s, g.Data1, 8);
    if (withHyphens) s.push_back(L'-');
    appendHex(s, g.Data2, 4);
    if (withHyphens) s.push_back(L'-');
    appendHex(s, g.Data3, 4);
    if (withHyphens) s.push_back(L'-');
    appendHex(s, g.Data4[0], 2);
    appendHex(s, g.Data4[1], 2);
    if (withHyphens) s.push_back(L'-');
    for (int i = 2; i < 8; ++i)
        appendHex(s, g.Data4[i], 2);
    if (withBraces) s.push_back(L'}');
    return s;
}

bool GuidUtils::FromString(const std::wstring& text, Guid& guid)
{
    std::wstring digits;
    std::wstring t = text;
    // Braces go only as a pair. A lone one in front of a full GUID leaves 33 or 37 characters,
    // which the length checks reject.
    if (t.size() >= 2 && t.front() == L'{' && t.back() == L'}')
        t = t.substr(1, t.size() - 2);
    if (t.size() == 36) {
        if (t[8] != L'-' || t[13] != L'-' || t[18] != L'-' || t[23] != L'-')
            return false;
        for (size_t i = 0; i < t.size(); ++i)
            if (i != 8 && i != 13 && i != 18 && i != 23)
                digits.push_back(t[i]);
    } else if (t.size() == 32) {
        digits = t;
    } else {
        return false;
    }
    std::uint8_t bytes[16];
    // Both accepted lengths leave exactly 32 digits, so the highest index read here is 31.
    for (int i = 0; i < 16; ++i) {
        const int hi = hexValue(digits[2 * i]);
        const int lo = hexValue(digits[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    Guid g;
    g.Data1 = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) | bytes[3];
    g.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    g.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = bytes[8 + i];
    // Assigned only once the whole text is parsed: on failure the caller's guid keeps its value.
    guid = g;
    return true;
}


} // namespace qolt
