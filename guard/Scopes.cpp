// Scopes of locations and the store of each record kind.
#include "guard/Scopes.h"

#include "services/StartupFolders.h"

namespace keelhold {

Scope scopeOf(std::string_view locationAlias) {
    return scopeOfText(locationAlias);
}

// Looks up the store in the table of places and returns that place's alias.
std::string_view storeAlias(StoreKind kind, Scope scope) {
    return storePlace(kind, scope).alias();
}

std::array<std::string_view, 2> storeAliases(StoreKind kind) {
    return {storeAlias(kind, Scope::User), storeAlias(kind, Scope::Machine)};
}

// A location outside the table, a place that is not a store, and the Known stores all give
// nothing. Known records are therefore never taken for Safe, Disabled or Appeared records.
std::optional<StoreKind> storeKindOf(const Location& location) {
    const auto place = location.place();
    if (!place || !place->storeKind() || *place->storeKind() == StoreKind::Known)
        return std::nullopt;
    return place->storeKind();
}

bool isStoreAlias(const Location& location) {
    return storeKindOf(location).has_value();
}

// Any other folder number gives nothing, and aGetStartupFolder then returns without touching the
// folder.
std::optional<Scope> scopeOfStartupFolder(int csidl) {
    switch (csidl) {
    case kCsidlStartup:
    case kCsidlAltStartup:
        return Scope::User;
    case kCsidlCommonStartup:
    case kCsidlCommonAltStartup:
        return Scope::Machine;
    default:
        return std::nullopt;
    }
}

// Items from a user's Startup folder enter the user's Run key; items from the common folders enter
// the machine's Run key.
std::string_view intakeRunKey(Scope scope) {
    return (scope == Scope::User ? places::HcuRun : places::HlmRun).alias();
}

} // namespace keelhold
