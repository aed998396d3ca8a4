// The one rule of the styles' and materials' fractions, 0 to 1.
#pragma once
// The rule of the styles' and materials' fractions (transparency, shininess): a value from 0 to 1;
// anything else, NaN included, is refused and leaves the value as it was.

namespace qolt {

inline bool SetFraction(double& member, double value)
{
    if (!(value >= 0 && value <= 1))
        return false;
    member = value;
    return true;
}

} // namespace qolt
