#pragma once

namespace qolt {

// An interactive action that a command may return; the host's action manager runs it.
// The full action interface lives with the UI services (ActionBase.h).
class IAction {
public:
    virtual ~IAction() = default;
};

} // namespace qolt
