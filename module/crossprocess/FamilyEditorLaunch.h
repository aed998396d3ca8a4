// The edit content and the start of the family editor the cross-process commands share.
#pragma once
#include "qolt/EditFamilySharedContent.h"
#include "qolt/OwnerPtr.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cv {

// A new edit content that names this process's server (its GUID as text); null, with the debug
// warning "pProcessServer为空", when there is no process server.
qolt::OwnerPtr<qolt::EditFamilySharedContent> CreateEditFamilySharedContent();

// How the edit, new and open family commands reach a family editor that is not registered yet:
// start one with the arguments, wait for its port record under appName, then send the
// command's content with sendContent and, after it, the signed-in user's data. Without a
// process server at that point nothing is sent (debug warning). False when the start failed
// (the launcher has told the user); true otherwise, whether or not the port turned up.
bool LaunchFamilyEditorAndSend(const std::vector<std::wstring>& arguments, const std::wstring& appName,
                               const std::function<void(std::uint16_t editorPort)>& sendContent);

} // namespace cv
