// Scopes of locations and the store of each record kind.
#include "guard/Scopes.h"

#include "registry/LocationAliases.h"
#include "services/StartupFolders.h"

namespace keelhold {

Scope scopeOf(std::string_view locationAlias) {
    return locationAlias.starts_with("HCU\\") ? Scope::User : Scope::Machine;
}

std::string_view storeAlias(StoreKind kind, Scope scope) {
    const bool user = scope == Scope::User;
    switch (kind) {
    case StoreKind::Safe:
        return user ? alias::HcuSafe : alias::HlmSafe;
    case StoreKind::Disabled:
        return user ? alias::HcuDisabled : alias::HlmDisabled;
    case StoreKind::Appeared:
        break;
    }
    return user ? alias::HcuAppeared : alias::HlmAppeared;
}

std::array<std::string_view, 2> storeAliases(StoreKind kind) {
    return {storeAlias(kind, Scope::User), storeAlias(kind, Scope::Machine)};
}

std::optional<StoreKind> storeKindOf(std::string_view alias) {
    for (StoreKind kind : {StoreKind::Safe, StoreKind::Disabled, StoreKind::Appeared})
        for (std::string_view store : storeAliases(kind))
            if (store == alias)
                return kind;
    return std::nullopt;
}

bool isStoreAlias(std::string_view alias) {
    return storeKindOf(alias).has_value();
}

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

std::string_view intakeRunKey(Scope scope) {
    return scope == Scope::User ? alias::HcuRun : alias::HlmRun;
}

} // namespace keelhold
