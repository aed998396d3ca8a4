// qolt::UiInplaceEditModeUtil: the names the host and the family editor register under.
#pragma once
#include <string>

// Names under which the host and the family editor register their ports, and from which the
// family editor's executable name ("<name>.exe") is made.
class UiInplaceEditModeUtil {
public:
    // The host application: "AppCorvid".
    static std::wstring GetAppName();
    // The family editor: "AppComponentEditor".
    static std::wstring GetFamilyEditorAppName();
};
