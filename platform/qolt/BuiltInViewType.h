// The built-in kinds of model view.
#pragma once
#include <cstdint>

namespace qolt {

// The built-in kind of a model view. The values travel on the channel and are stored in
// project files: never renumber.
enum class BuiltInViewType : std::int32_t {
    Invalid = 0,
    Plan = 1,
    Elevation = 2,
    Section = 3,
    ThreeD = 4,
    CeilingPlan = 5,
    Detail = 6,
    Drafting = 7,
};

// True for the values listed above; decoders reject any other value.
constexpr bool IsKnownBuiltInViewType(std::int32_t value)
{
    return value >= static_cast<std::int32_t>(BuiltInViewType::Invalid)
        && value <= static_cast<std::int32_t>(BuiltInViewType::Drafting);
}

} // namespace qolt
