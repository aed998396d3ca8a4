// qolt::UiEditModeUtils: UI edit-mode behaviours, registered per module.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace qolt {

// UI edit-mode behaviours: what the host's UI does while a given edit mode (for example an
// in-place edit) is active, registered per module so that a module can take all of its own
// back at unload.
class UiEditModeUtils {
public:
    using Behavior = std::function<void(bool entering)>;

    static bool RegisterUiEditModeBehavior(const std::wstring& moduleName, const std::wstring& editMode,
                                           Behavior behavior);
    // Removes every behaviour of the module; returns how many there were.
    static int UnregisterUiEditModeBehaviorInModule(const std::wstring& moduleName);
    // Runs the behaviours of an edit mode (all modules).
    static void NotifyEditMode(const std::wstring& editMode, bool entering);
    static std::vector<std::wstring> GetEditModes(const std::wstring& moduleName);
};

} // namespace qolt
