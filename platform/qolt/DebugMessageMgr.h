// qolt::DebugMessageMgr, QOLT_DEBUG_WARN and QOLT_CHECK: debug warnings for developers.
#pragma once
#include <QLoggingCategory>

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
// folder ("debug.log"), to a logging category and to every listener. The owner tag names the
// category: a component's warnings carry the name of its own ("corvid.channel",
// "corvid.addin", ...; QOLT_DEBUG_WARN passes it), and a tag that names none ("corvid.<name>")
// sends the warning to "corvid.debug". Thread: any; listeners run on the reporting thread.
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

    // The owner tag that names a category.
    static std::wstring OwnerTagOf(const QLoggingCategory& category);

private:
    DebugMessageMgr() = default;
};

} // namespace qolt

// Each library and program names its logging category for the build (QOLT_LOG_COMPONENT, the
// name of the category it declares with Q_LOGGING_CATEGORY in namespace qolt); its warnings
// go there. A source built without one (a test, say) warns to "corvid.debug".
#ifdef QOLT_LOG_COMPONENT
namespace qolt {
Q_DECLARE_LOGGING_CATEGORY(QOLT_LOG_COMPONENT)
}
#define QOLT_LOG_OWNER_TAG ::qolt::DebugMessageMgr::OwnerTagOf(::qolt::QOLT_LOG_COMPONENT())
#else
#define QOLT_LOG_OWNER_TAG std::wstring()
#endif

namespace qolt {
inline std::wstring DebugMessageMgr::OwnerTagOf(const QLoggingCategory& category)
{
    const char* name = category.categoryName();
    return std::wstring(name, name + std::char_traits<char>::length(name));
}
} // namespace qolt

// The usual way to report: file, line and function of the call site, and the component's
// category.
#define QOLT_DEBUG_WARN(message)                                                                          \
    ::qolt::DebugMessageMgr::GetDebugMessageMgr()->ShowDebugWarn(__FILE__, __LINE__, __FUNCTION__, (message), \
                                                                 QOLT_LOG_OWNER_TAG, L"")

// Checks what the code relies on: when the condition does not hold, reports the message as a
// debug warning from the call site and runs the action (a return, continue or break), as in
//   QOLT_CHECK(pDoc, L"pDoc为空", return false);
// It is one statement; the condition is evaluated once, the message only when it fails.
#define QOLT_CHECK(condition, message, action) \
    if (condition) {                           \
    } else {                                   \
        QOLT_DEBUG_WARN(message);              \
        action;                                \
    }                                          \
    do {                                       \
    } while (0)
