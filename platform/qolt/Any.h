// qolt::Any: a value of any copyable type.
#pragma once
#include <any>

namespace qolt {

// A value of any copyable type, for property maps whose value types vary.
using Any = std::any;

} // namespace qolt
