#pragma once
// The content classes the fuzz target decodes; the first byte of an input picks one (modulo the
// count). Appending keeps the seeds valid; reordering invalidates them (the seed test says so).
namespace corvid::fuzz {

inline const wchar_t* const kContentClasses[] = {
    L"qolt::EditFamilySharedContent",
    L"qolt::InplaceEditSharedContent",
    L"qolt::InplaceEditSharedModelViewInfo",
    L"qolt::InplaceEditSharedViewContent",
    L"qolt::InplaceEditSharedCameraInfo",
    L"qolt::InplaceEditSharedElementInfo",
    L"qolt::InplaceEditSharedJournalContent",
    L"qolt::UserDataSharedContent",
    L"qolt::LoadFamilyToProjectSharedContent",
    L"qolt::RpcServerInfo",
    L"qolt::InplaceEditSharedFinishAnswer",
    L"qolt::EditFamilySharedLoadAnswer",
};
inline constexpr int kContentClassCount = sizeof(kContentClasses) / sizeof(kContentClasses[0]);

} // namespace corvid::fuzz
