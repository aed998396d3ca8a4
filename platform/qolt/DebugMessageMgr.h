#pragma once
#include <functional>
#include <string>

namespace qolt {

struct DebugWarning {
    std::wstring file;
    int line = 0;
    std::wstring function;
    std::wstring message;
    std::wstring ownerTag;
    std::wstring dateTag;
};

// Reports an inconsistency to developers (never to users). Every warning goes to the log
// folder ("debug.log"), to the logging category of the component whose source raised it
// ("corvid.channel", "corvid.addin", ...; "corvid.debug" for others), and to every listener.
// Thread: any; listeners run on the reporting thread.
class DebugMessageMgr {
public:
    using Listener = std::function<void(const DebugWarning&)>;

    static DebugMessageMgr* GetDebugMessageMgr();

    void ShowDebugWarn(const std::wstring& file, int line, const std::wstring& function,
                       const std::wstring& message, const std::wstring& ownerTag = std::wstring(),
                       const std::wstring& dateTag = std::wstring());
    // For __FILE__ and __FUNCTION__, which are narrow.
    void ShowDebugWarn(const char* file, int line, const char* function, const std::wstring& message,
                       const std::wstring& ownerTag = std::wstring(),
                       const std::wstring& dateTag = std::wstring());

    // Returns a handle for RemoveListener. A listener may add or remove listeners (itself too)
    // while it runs: one removed is not called again, one added is first called by the next
    // warning.
    int AddListener(Listener listener);
    void RemoveListener(int handle);

private:
    DebugMessageMgr() = default;
};

} // namespace qolt

// The usual way to report: file, line and function of the call site.
#define QOLT_DEBUG_WARN(message) \
    ::qolt::DebugMessageMgr::GetDebugMessageMgr()->ShowDebugWarn(__FILE__, __LINE__, __FUNCTION__, (message), L"corvid", L"")
