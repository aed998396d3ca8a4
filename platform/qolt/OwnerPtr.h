// qolt::OwnerPtr: the platform's unique-ownership pointer.
#pragma once
#include <memory>
#include <utility>

namespace qolt {

// Unique ownership. Passing an OwnerPtr by value hands the object over; an empty one means
// "nothing". It is std::unique_ptr so that the standard algorithms and containers apply.
template <typename T, typename D = std::default_delete<T>>
using OwnerPtr = std::unique_ptr<T, D>;

template <typename T, typename... Args>
OwnerPtr<T> NewOwner(Args&&... args)
{
    return std::make_unique<T>(std::forward<Args>(args)...);
}

} // namespace qolt
