/*
 * Defines the logging categories and picks one for a source file from the folders in its path. A
 * path that matches no folder gets lcDebug.
 */
#include "diagnostics/LogCategories.h"

#include <cstring>

namespace qolt {

Q_LOGGING_CATEGORY(lcCore, "corvid.core", QtInfoMsg)
Q_LOGGING_CATEGORY(lcGraphics, "corvid.graphics", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMessages, "corvid.messages", QtInfoMsg)
Q_LOGGING_CATEGORY(lcChannel, "corvid.channel", QtInfoMsg)
Q_LOGGING_CATEGORY(lcModel, "corvid.model", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUi, "corvid.ui", QtInfoMsg)
Q_LOGGING_CATEGORY(lcWin32, "corvid.win32", QtInfoMsg)
Q_LOGGING_CATEGORY(lcApp, "corvid.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcEditor, "corvid.editor", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAddin, "corvid.addin", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDebug, "corvid.debug", QtInfoMsg)

const QLoggingCategory& LogCategoryOfSource(const char* file)
{
    struct Folder {
        const char* part;
        // Q_LOGGING_CATEGORY defines a function, so the table stores function pointers and the
        // category is fetched only on return.
        const QLoggingCategory& (*category)();
    };
    // The last matching folder of the path decides, so a checkout below a folder called
    // "editor" still maps host/channel/ to the channel.
    static const Folder folders[] = {
        {"/host/core/", lcCore},         {"/host/diagnostics/", lcCore}, {"/host/services/", lcCore},
        {"/host/graphics/", lcGraphics}, {"/host/messages/", lcMessages}, {"/host/channel/", lcChannel},
        {"/host/model/", lcModel},       {"/host/ui/", lcUi},             {"/host/win32/", lcWin32},
        {"/host/app/", lcApp},           {"/editor/", lcEditor},          {"/module/", lcAddin},
    };
    if (!file)
        return lcDebug();
    const char* best = nullptr;
    const QLoggingCategory& (*found)() = lcDebug;
    for (const Folder& f : folders) {
        const char* at = std::strstr(file, f.part);
        // Moves to the last occurrence of this folder, stepping one character at a time past each
        // match.
        for (const char* next = at; next; next = std::strstr(next + 1, f.part))
            at = next;
        // Both pointers lie in the same string, so the larger one is further right. In
        // /home/u/editor/host/channel/a.cpp, /editor/ is found at 7 and /host/channel/ at 14, so
        // the channel wins.
        if (at && (!best || at > best)) {
            best = at;
            found = f.category;
        }
    }
    return found();
}

} // namespace qolt
