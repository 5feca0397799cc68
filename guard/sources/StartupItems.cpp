// Listing the Startup folders' items as the intake would register them.
#include "guard/sources/StartupItems.h"

#include <algorithm>

#include "guard/Lister.h"
#include "guard/Scopes.h"
#include "guard/StartupIntake.h"
#include "guard/sources/TaskManagerSwitch.h"
#include "services/Text.h"

namespace keelhold {

namespace {

// A link whose shortcut reads with a non-blank target is named and commanded from the shortcut.
// Any other link, or any other item, keeps its file name and file command.
EntryRow itemRow(Engine& ctx, const StartupItem& item, Scope scope) {
    const std::string fileName = fnPathPart(item.path, true);
    std::string name = fileName;
    std::string data = fileItemCommand(item.path);
    if (item.isLink)
        if (const auto link = ctx.startupFolders.readShortcut(item.path))
            if (!isBlank(link->targetPath)) {
                name = shortcutValueName(link->description, link->targetPath);
                data = shortcutCommand(*link);
            }
    const std::string location(scope == Scope::User ? alias::StartupUser : alias::StartupCommon);
    EntryRow row;
    // The key joins the folder's alias, "~" and the file name, so two folders with items of the
    // same name give different keys.
    row.key = location + "~" + fileName;
    // Only the shown name falls back to kNoDescription; valueName keeps the name even when it is
    // blank.
    row.name = isBlank(name) ? std::string(kNoDescription) : name;
    row.valueName = name;
    row.rawData = data;
    row.command = fnCleanCommand(data);
    row.location = location;
    row.origin = location;
    row.held.where = location;
    // held.name is the item's full path, not a registry value name.
    row.held.name = item.path;
    row.type = kRegSz;
    row.data = stringData(data);
    // Switched off in Task Manager, it does not start (and stays off once taken in).
    row.taskManagerOff = offSwitchOfFolderItem(ctx.reg, scope, fileName).has_value();
    // An item switched off in Task Manager is listed unchecked instead of being left out.
    row.checked = !row.taskManagerOff;
    return row;
}

} // namespace

EntryRows startupItemRows(Engine& ctx) {
    EntryRows rows;
    std::vector<std::string> seen;
    for (int csidl :
         {kCsidlCommonStartup, kCsidlAltStartup, kCsidlStartup, kCsidlCommonAltStartup}) {
        // A folder number without a path or without a scope is skipped.
        const auto folder = ctx.startupFolders.folderPath(csidl);
        const auto scope = scopeOfStartupFolder(csidl);
        if (!folder || !scope)
            continue;
        // Some systems give two numbers the same folder: its items are listed once.
        if (std::any_of(seen.begin(), seen.end(),
                        [&](const std::string& s) { return equalsIgnoringCase(s, *folder); }))
            continue;
        seen.push_back(*folder);
        for (const StartupItem& item : ctx.startupFolders.items(*folder))
            if (!item.isFolder)
                rows.push_back(itemRow(ctx, item, *scope));
    }
    return rows;
}

} // namespace keelhold
