// The window's view of the registered commands: names, groups and icons.
#pragma once
#include <QString>

#include <string>
#include <vector>

namespace qolt {

// How the window shows the registered commands: a display name in the user's language, a group
// by kind, an icon, and whether running it waits on the family editor.
struct CommandEntry {
    std::wstring id;
    QString displayName;
    QString group;
    QString iconPath;       // a Qt resource path; empty: no icon, not on the toolbar
    bool startsEditor = false;
    // It acts on the one instance selected in the current project (run from a menu, without
    // parameters): the window greys it and says why while there is none.
    bool needsOneInstance = false;
};

// The registered commands in display order: the family editor commands, then in-place editing,
// then creation, then every other command grouped by its module. Within a group the order is
// fixed by the catalog (known commands) or by registration (others), so it never changes with
// the selection. Commands the catalog does not know show their id.
std::vector<CommandEntry> CommandCatalog();

// The entry of one command id (a registered one or not).
CommandEntry CommandCatalogEntry(const std::wstring& id);

// True when exactly one instance is selected in the current project.
bool OneInstanceSelected();

} // namespace qolt
