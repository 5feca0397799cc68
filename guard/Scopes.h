// Whose an entry is: the user's own (the user's Run keys and Startup folders) or the
// machine's (its Run keys and the common Startup folders), and which store keeps its records.
#pragma once
#include <array>
#include <optional>
#include <string_view>

namespace keelhold {

enum class Scope { User, Machine };

// The scope of a location alias: every "HCU\..." location is the user's, everything else the
// machine's (so that an unknown alias never lands in a user's store by mistake).
Scope scopeOf(std::string_view locationAlias);

enum class StoreKind { Safe, Disabled, Appeared };

// The store that keeps records of the kind for entries of the scope.
std::string_view storeAlias(StoreKind kind, Scope scope);
// Both stores of the kind, in the order they are listed: the user's, then the machine's.
std::array<std::string_view, 2> storeAliases(StoreKind kind);
// The kind of a store alias; nothing for any other alias.
std::optional<StoreKind> storeKindOf(std::string_view alias);
bool isStoreAlias(std::string_view alias);

// The scope of a Startup folder by its shell folder number (7 and 29 the user's, 24 and 30
// the common ones); nothing for another number.
std::optional<Scope> scopeOfStartupFolder(int csidl);
// The Run key that takes in the items of a Startup folder of the scope.
std::string_view intakeRunKey(Scope scope);

} // namespace keelhold
