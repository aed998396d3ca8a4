// The window's view of the registered commands: names, groups and icons.
#include "CommandCatalog.h"

#include "UiText.h"
#include "qolt/ICommandManager.h"
#include "qolt/IDocument.h"
#include "qolt/IInstance.h"
#include "qolt/ISelection.h"
#include "qolt/UiDocumentViewUtils.h"

#include <algorithm>

namespace qolt {

namespace {

// Joins the ids registered with ICommandManager to a fixed table of known commands to give entries
// a window can show. find() looks an id up in the table, and entryOf() fills the entry from the
// table row or, without one, from the id and its module. CommandCatalog() lists the known commands
// in table order and then the rest by module, while CommandCatalogEntry() does the same join for a
// single id. Nothing is cached, so each call reflects the registrations of that moment.
struct Known {
    const wchar_t* id;
    const char* name;
    int group; // index into groupNames()
    const char* icon;
    bool startsEditor;
    bool needsOneInstance = false;
};

// The add-in's commands, in the order a person meets them.
const Known kKnown[] = {
    {L"cvEditFamilyCrossProcess", "编辑族", 0, ":/corvid/icons/edit-family.svg", true, true},
    {L"cvEditFamilyCrossProcessNew", "在新的构件编辑器中编辑族", 0, ":/corvid/icons/edit-family-new.svg", true},
    {L"cvNewFamilyProcess", "新建族", 0, ":/corvid/icons/new-family.svg", true},
    {L"cvOpenFamilyProcess", "打开族文件", 0, ":/corvid/icons/open-family.svg", true},
    {L"cvEnterInplaceEditMode", "在位编辑", 1, ":/corvid/icons/inplace-edit.svg", true},
    {L"cvEnterInplaceCreateMode", "新建内建族", 1, ":/corvid/icons/inplace-create.svg", true},
    {L"cvCreateCustomizedProfileIndependentFoundation", "自定义截面独立基础", 2, "", true},
    {L"cvCreateCustomizedProfilePileCap", "自定义截面承台", 2, "", true},
    {L"CmdCreateCustomizedProfileByCategory", "自定义截面线式构件", 2, "", false},
    // corvid's own family documents, which the add-in asks for by name.
    {L"cvCreateCustomizedProfileLineFamilyDocumentCmd", "新建线式族文档", 3, "", true},
    {L"CmdCreateStructureCustomizedProfilePressureTopFamilyDocument", "新建压顶族文档", 3, "", true},
    {L"cvCmdCreateStructureCustomizedProfileAprollFamilyDocument", "新建散水族文档", 3, "", true},
};

// The numbers are the group column of kKnown, so a new group needs a case here too; a number
// without one gives a null string.
QString groupName(int group)
{
    switch (group) {
    case 0: return UiText("族编辑");
    case 1: return UiText("在位编辑");
    case 2: return UiText("创建");
    case 3: return UiText("族文档");
    default: return QString();
    }
}

const Known* find(const std::wstring& id)
{
    for (const Known& k : kKnown)
        if (id == k.id)
            return &k;
    return nullptr;
}

// known may be null; the icon path then stays empty and both flags stay false, since only the
// table supplies them.
CommandEntry entryOf(const std::wstring& id, const Known* known)
{
    CommandEntry e;
    e.id = id;
    if (known) {
        e.displayName = UiText(known->name);
        e.group = groupName(known->group);
        e.iconPath = QString::fromLatin1(known->icon);
        e.startsEditor = known->startsEditor;
        e.needsOneInstance = known->needsOneInstance;
    } else {
        e.displayName = QString::fromStdWString(id);
        const std::wstring module = ICommandManager::Get()->GetModuleOfCommand(id);
        e.group = module.empty() ? UiText("其他") : QString::fromStdWString(module);
    }
    return e;
}

} // namespace

bool OneInstanceSelected()
{
    IDocument* document = UiDocumentViewUtils::GetCurrentDocument();
    ISelection* selection = ISelection::Get();
    if (!document || !selection)
        return false;
    const auto& selected = selection->GetSelectedObjects(document);
    // The size test comes first because begin() of an empty selection must not be dereferenced.
    // Two references fail even when one of them is an instance.
    if (selected.size() != 1 || !*selected.begin())
        return false;
    return dynamic_cast<IInstance*>(document->GetElement((*selected.begin())->GetElementId())) != nullptr;
}

CommandEntry CommandCatalogEntry(const std::wstring& id)
{
    return entryOf(id, find(id));
}

std::vector<CommandEntry> CommandCatalog()
{
    ICommandManager* manager = ICommandManager::Get();
    const std::vector<std::wstring> registered = manager->GetCommandIds();
    std::vector<CommandEntry> entries;
    // Walking the table rather than the registrations fixes the order of the known commands and
    // drops those not registered.
    for (const Known& k : kKnown)
        if (std::find(registered.begin(), registered.end(), k.id) != registered.end())
            entries.push_back(entryOf(k.id, &k));
    // The others by module, modules in the order their first command came.
    std::vector<std::wstring> modules;
    for (const std::wstring& id : registered)
        if (!find(id)) {
            const std::wstring module = manager->GetModuleOfCommand(id);
            if (std::find(modules.begin(), modules.end(), module) == modules.end())
                modules.push_back(module);
        }
    // With x of module A, y of B and z of A registered in that order, modules is A, B and the
    // entries come out x, z, y. Commands with an empty module name form one group in the same way.
    for (const std::wstring& module : modules)
        for (const std::wstring& id : registered)
            if (!find(id) && manager->GetModuleOfCommand(id) == module)
                entries.push_back(entryOf(id, nullptr));
    return entries;
}

} // namespace qolt
