// The four states an entry can be in, and the names by which scripts read and write them and
// the scopes.
#pragma once
#include <optional>
#include <string_view>

#include "guard/Scopes.h"

namespace keelhold::cli {

// Where an entry is: in a watched location (current), or recorded in one of the three stores.
enum class EntryState { Current, Allowed, Disabled, Appeared };

// The states in the order a listing shows them.
inline constexpr EntryState kAllStates[] = {EntryState::Current, EntryState::Allowed,
                                            EntryState::Disabled, EntryState::Appeared};

// "current", "allowed", "disabled", "appeared": the names scripts read and write.
std::string_view stateName(EntryState state);
std::optional<EntryState> parseStateName(std::string_view text);
// "user", "machine".
std::string_view scopeName(Scope scope);

} // namespace keelhold::cli
