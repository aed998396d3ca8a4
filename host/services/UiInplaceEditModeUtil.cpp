/*
 * Supplies the fixed application names of the host and the family editor.
 */
#include "qolt/UiInplaceEditModeUtil.h"

std::wstring UiInplaceEditModeUtil::GetAppName()
{
    return L"AppCorvid";
}

std::wstring UiInplaceEditModeUtil::GetFamilyEditorAppName()
{
    return L"AppComponentEditor";
}
