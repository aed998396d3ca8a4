// qolt::ElementId: 64-bit element identities.
#pragma once
#include <cstdint>
#include <functional>

namespace qolt {

// 64-bit element identity. Negative values are invalid; ids are never reused in a document.
class ElementId {
public:
    static const ElementId InvalidID;

    constexpr ElementId() = default;
    constexpr explicit ElementId(std::int64_t value) : m_value(value) {}

    constexpr std::int64_t AsInt64() const { return m_value; }
    // -2 is invalid too yet differs from InvalidID, so comparing with InvalidID does not replace
    // this test.
    constexpr bool IsValid() const { return m_value >= 0; }

    constexpr bool operator==(const ElementId& o) const { return m_value == o.m_value; }
    constexpr bool operator!=(const ElementId& o) const { return m_value != o.m_value; }
    constexpr bool operator<(const ElementId& o) const { return m_value < o.m_value; }

private:
    std::int64_t m_value = -1;
};

// Defined outside the class because ElementId is still incomplete where the member is declared.
inline const ElementId ElementId::InvalidID{-1};

} // namespace qolt

template <>
struct std::hash<qolt::ElementId> {
    std::size_t operator()(const qolt::ElementId& id) const noexcept
    {
        return std::hash<std::int64_t>()(id.AsInt64());
    }
};
