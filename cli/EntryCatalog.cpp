// Gathering every entry of the watched locations and the stores, with its state.
#include "cli/EntryCatalog.h"

#include <algorithm>

#include "guard/Lister.h"
#include "guard/sources/LogonValues.h"
#include "guard/Locations.h"
#include "guard/sources/ScheduledEntries.h"
#include "guard/sources/StartupItems.h"
#include "guard/sources/TaskManagerSwitch.h"
#include "services/Text.h"

namespace keelhold::cli {

namespace {

// Each row is moved into its own CatalogEntry; the store alias is empty for current entries and
// names the alias for records.
void addListed(std::vector<CatalogEntry>& out, EntryRows rows, EntryState state,
               std::string_view store) {
    for (EntryRow& row : rows) {
        CatalogEntry entry;
        // The scope is read before the row is moved into the entry; the other way round it would
        // be read from a moved-from row.
        entry.scope = row.location.scope();
        entry.row = std::move(row);
        entry.state = state;
        entry.store = std::string(store);
        out.push_back(std::move(entry));
    }
}

} // namespace

// Appeared and Known records both count as appeared, and so does any value outside the listed
// kinds.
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

// This is not an exact inverse of stateOfStore: Known maps to appeared, and appeared maps back to
// the Appeared kind, never to Known.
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

// The order of the calls below is the order of the list: Run keys, Startup items, log-on values,
// tasks and services, then the stores by kind.
std::vector<CatalogEntry> gatherEntries(Engine& ctx) {
    std::vector<CatalogEntry> out;
    addListed(out, runKeyRows(ctx), EntryState::Current, {});
    for (EntryRow& row : startupItemRows(ctx)) {
        CatalogEntry entry;
        // The item's path is taken from the row before the row is moved; the scope is read
        // afterwards from entry.row for the same reason.
        entry.startupFile = row.held.name;
        entry.row = std::move(row);
        entry.state = EntryState::Current;
        entry.scope = entry.row.location.scope();
        out.push_back(std::move(entry));
    }
    addListed(out, logonValueRows(ctx), EntryState::Current, {});
    EntryRows scheduled;
    // appendScheduledRows adds to a vector it is given, so it gets a fresh one, which is then
    // listed like the others.
    appendScheduledRows(ctx, scheduled);
    addListed(out, std::move(scheduled), EntryState::Current, {});
    const ArrivalsOnce once(ctx);
    for (StoreKind kind : {StoreKind::Safe, StoreKind::Disabled, StoreKind::Appeared})
        for (std::string_view store : storeAliases(kind)) {
            EntryRows rows;
            aGetSubKeys(ctx, store, rows, kind == StoreKind::Safe, true);
            addListed(out, std::move(rows), stateOfStore(kind), store);
        }
    return out;
}

std::vector<CatalogEntry> filterEntries(std::vector<CatalogEntry> entries,
                                        const std::set<EntryState>& states,
                                        std::optional<Scope> scope) {
    // Filters are removed only when they fail: an empty state set keeps every state, and no scope
    // keeps both. For example, {disabled} with machine keeps only the machine's disabled records.
    std::erase_if(entries, [&](const CatalogEntry& e) {
        return (!states.empty() && !states.count(e.state)) || (scope && e.scope != *scope);
    });
    return entries;
}

} // namespace keelhold::cli
