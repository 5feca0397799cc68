// Whose an entry is (the user's Run keys and Startup folders, or the machine's) and which
// store keeps its records, by the table of places.
#pragma once
#include <array>
#include <optional>
#include <string_view>

#include "services/Place.h"

namespace keelhold {

// The scope of a location alias (scopeOfText): the place's, or for an unknown alias "HCU\..."
// the user's and anything else the machine's.
Scope scopeOf(std::string_view locationAlias);

// The store that keeps records of the kind for entries of the scope.
std::string_view storeAlias(StoreKind kind, Scope scope);
// Both stores of the kind, in the order they are listed: the user's, then the machine's.
std::array<std::string_view, 2> storeAliases(StoreKind kind);
// The kind of a store alias (Safe, Disabled or Appeared); nothing for any other alias, the
// Known stores included.
std::optional<StoreKind> storeKindOf(const Location& location);
bool isStoreAlias(const Location& location);

// The scope of a Startup folder by its shell folder number (7 and 29 the user's, 24 and 30
// the common ones); nothing for another number.
std::optional<Scope> scopeOfStartupFolder(int csidl);
// The Run key that takes in the items of a Startup folder of the scope.
std::string_view intakeRunKey(Scope scope);

} // namespace keelhold
