#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cv {

// How the edit, new and open family commands reach a family editor that is not registered yet:
// start one with the arguments, wait for its port record under appName, then send the
// command's content with sendContent and, after it, the signed-in user's data. Without a
// process server at that point nothing is sent (debug warning). False when the start failed
// (the launcher has told the user); true otherwise, whether or not the port turned up.
bool LaunchFamilyEditorAndSend(const std::vector<std::wstring>& arguments, const std::wstring& appName,
                               const std::function<void(std::uint16_t editorPort)>& sendContent);

} // namespace cv
