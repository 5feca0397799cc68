// Every entry there is, in one list: the current entries of the watched Run keys, the items
// of the Startup folders, the single log-on values (Winlogon's Shell, ...), the startup tasks
// and services, and the records of both stores of
// each kind, each with its state and scope.
#pragma once
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/EntryState.h"
#include "guard/Engine.h"
#include "guard/sources/StartupItems.h"
#include "guard/Scopes.h"

namespace keelhold::cli {

struct CatalogEntry {
    // As the lister lists it: location, origin, value name, where it was listed from
    // (source, storedName) and the value's type and bytes.
    EntryRow row;
    EntryState state = EntryState::Current;
    Scope scope = Scope::User;
    std::string store;       // the store alias holding the record; empty for a current entry
    std::string startupFile; // an item of a Startup folder: its path; empty otherwise
    bool isStartupItem() const { return !startupFile.empty(); }
};

// The watched Run keys in their order, then the Startup folders' items (read, never taken
// in), the log-on values that hold more than their default, the startup tasks and the services that
// are not Windows' own (where the context has a Task Scheduler and a service manager), then the
// allowed, disabled and appeared records, the user's store before the machine's. Listing a store
// brings names of older forms into the three-part form, as every listing of Keelhold does.
std::vector<CatalogEntry> gatherEntries(Engine& ctx);

// Only the entries of the states given (all when none) and of the scope (both when none).
std::vector<CatalogEntry> filterEntries(std::vector<CatalogEntry> entries,
                                        const std::set<EntryState>& states,
                                        std::optional<Scope> scope);

// The state of the records of a store kind.
EntryState stateOfStore(StoreKind kind);
// The store kind that keeps entries of the state; nothing for current entries.
std::optional<StoreKind> storeOfState(EntryState state);

} // namespace keelhold::cli
