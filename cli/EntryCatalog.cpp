// Gathering every entry of the watched locations and the stores, with its state.
#include "cli/EntryCatalog.h"

#include <algorithm>

#include "guard/Lister.h"
#include "guard/Locations.h"
#include "guard/ScheduledEntries.h"
#include "guard/StartupIntake.h"
#include "guard/TaskManagerSwitch.h"
#include "services/Text.h"

namespace keelhold::cli {

namespace {

void addListed(std::vector<CatalogEntry>& out, EntryList& list, EntryState state,
               std::string_view store) {
    for (const EntryRow& row : list.rows()) {
        CatalogEntry entry;
        entry.row = row;
        entry.state = state;
        entry.scope = scopeOf(row.location);
        entry.store = std::string(store);
        out.push_back(std::move(entry));
    }
    list.clear();
}

// An item of a Startup folder as the intake would register it.
CatalogEntry startupEntry(GuardContext& ctx, const StartupItem& item, Scope scope) {
    const std::string fileName = fnPathPart(item.path, true);
    std::string name = fileName;
    std::string data = fileItemCommand(item.path);
    if (item.isLink)
        if (const auto link = ctx.startupFolders.readShortcut(item.path))
            if (!isBlank(link->targetPath)) {
                name = shortcutValueName(link->description, link->targetPath);
                data = shortcutCommand(*link);
            }
    const std::string location(scope == Scope::User ? kStartupUser : kStartupCommon);
    CatalogEntry entry;
    entry.row.key = location + "~" + fileName;
    entry.row.name = isBlank(name) ? std::string(kNoDescription) : name;
    entry.row.valueName = name;
    entry.row.rawData = data;
    entry.row.command = fnCleanCommand(data);
    entry.row.location = location;
    entry.row.origin = location;
    entry.row.source = location;
    entry.row.storedName = fileName;
    entry.row.type = kRegSz;
    entry.row.data = stringData(data);
    // Switched off in Task Manager, it does not start (and stays off once taken in).
    entry.row.taskManagerOff = offSwitchOfFolderItem(ctx.reg, scope, fileName).has_value();
    entry.row.checked = !entry.row.taskManagerOff;
    entry.state = EntryState::Current;
    entry.scope = scope;
    entry.startupFile = item.path;
    return entry;
}

void addStartupItems(GuardContext& ctx, std::vector<CatalogEntry>& out) {
    std::vector<std::string> seen;
    for (int csidl :
         {kCsidlCommonStartup, kCsidlAltStartup, kCsidlStartup, kCsidlCommonAltStartup}) {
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
                out.push_back(startupEntry(ctx, item, *scope));
    }
}

} // namespace

EntryState stateOfStore(StoreKind kind) {
    switch (kind) {
    case StoreKind::Safe:
        return EntryState::Allowed;
    case StoreKind::Disabled:
        return EntryState::Disabled;
    case StoreKind::Appeared:
    case StoreKind::Known:
        break;
    }
    return EntryState::Appeared;
}

std::optional<StoreKind> storeOfState(EntryState state) {
    switch (state) {
    case EntryState::Allowed:
        return StoreKind::Safe;
    case EntryState::Disabled:
        return StoreKind::Disabled;
    case EntryState::Appeared:
        return StoreKind::Appeared;
    case EntryState::Current:
        break;
    }
    return std::nullopt;
}

std::vector<CatalogEntry> gatherEntries(GuardContext& ctx) {
    std::vector<CatalogEntry> out;
    EntryList list;
    listRunKeys(ctx, list);
    addListed(out, list, EntryState::Current, {});
    addStartupItems(ctx, out);
    appendScheduledRows(ctx, list);
    addListed(out, list, EntryState::Current, {});
    for (StoreKind kind : {StoreKind::Safe, StoreKind::Disabled, StoreKind::Appeared})
        for (std::string_view store : storeAliases(kind)) {
            aGetSubKeys(ctx, store, list, kind == StoreKind::Safe, true);
            addListed(out, list, stateOfStore(kind), store);
        }
    return out;
}

std::vector<CatalogEntry> filterEntries(std::vector<CatalogEntry> entries,
                                        const std::set<EntryState>& states,
                                        std::optional<Scope> scope) {
    std::erase_if(entries, [&](const CatalogEntry& e) {
        return (!states.empty() && !states.count(e.state)) || (scope && e.scope != *scope);
    });
    return entries;
}

} // namespace keelhold::cli
