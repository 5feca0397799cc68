// The names of the states and scopes.
#include "cli/EntryState.h"

namespace keelhold::cli {

// Appeared, and any value outside the listed states, is named "appeared".
std::string_view stateName(EntryState state) {
    switch (state) {
    case EntryState::Current:
        return "current";
    case EntryState::Allowed:
        return "allowed";
    case EntryState::Disabled:
        return "disabled";
    case EntryState::Appeared:
        break;
    }
    return "appeared";
}

// Each state in kAllStates is compared with its name exactly and case-sensitively, so "Current"
// matches nothing and gives no state.
std::optional<EntryState> parseStateName(std::string_view text) {
    for (EntryState state : kAllStates)
        if (stateName(state) == text)
            return state;
    return std::nullopt;
}

// Any scope other than User is named "machine".
std::string_view scopeName(Scope scope) {
    return scope == Scope::User ? "user" : "machine";
}

} // namespace keelhold::cli
