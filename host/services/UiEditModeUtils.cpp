// qolt::UiEditModeUtils: the UI edit-mode behaviours registered per module.
#include "qolt/UiEditModeUtils.h"

#include <algorithm>
#include <map>

namespace qolt {

namespace {
struct Entry {
    std::wstring module;
    std::wstring editMode;
    UiEditModeUtils::Behavior behavior;
};
std::vector<Entry>& entries()
{
    static std::vector<Entry> e;
    return e;
}
} // namespace

bool UiEditModeUtils::RegisterUiEditModeBehavior(const std::wstring& moduleName, const std::wstring& editMode,
                                                 Behavior behavior)
{
    if (moduleName.empty() || editMode.empty() || !behavior)
        return false;
    entries().push_back({moduleName, editMode, std::move(behavior)});
    return true;
}

// Removes the module's callbacks for all edit modes at once and returns how many there were.
int UiEditModeUtils::UnregisterUiEditModeBehaviorInModule(const std::wstring& moduleName)
{
    auto& e = entries();
    const auto before = e.size();
    e.erase(std::remove_if(e.begin(), e.end(), [&](const Entry& x) { return x.module == moduleName; }), e.end());
    return static_cast<int>(before - e.size());
}

void UiEditModeUtils::NotifyEditMode(const std::wstring& editMode, bool entering)
{
    // Iterating over a copy lets a behavior register or unregister entries without invalidating
    // the loop. One removed during the round is still called in it.
    const auto copy = entries();
    for (const auto& x : copy)
        if (x.editMode == editMode)
            x.behavior(entering);
}

std::vector<std::wstring> UiEditModeUtils::GetEditModes(const std::wstring& moduleName)
{
    std::vector<std::wstring> modes;
    for (const auto& x : entries())
        if (x.module == moduleName)
            modes.push_back(x.editMode);
    return modes;
}

} // namespace qolt
