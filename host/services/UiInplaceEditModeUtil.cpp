// qolt::UiInplaceEditModeUtil: the names the host and the family editor register under.
#include "qolt/UiInplaceEditModeUtil.h"

std::wstring UiInplaceEditModeUtil::GetAppName()
{
    return L"AppCorvid";
}

std::wstring UiInplaceEditModeUtil::GetFamilyEditorAppName()
{
    return L"AppComponentEditor";
}
