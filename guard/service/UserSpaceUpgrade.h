// A user who kept Keelhold's state in their own hive (a user-space install) gets it moved into
// the service's protected store when the service takes the user's part on. What lets a program
// start (allowed entries, rules, known values) is taken only with consent, as anything the
// user's programs could have written there would otherwise be laundered into the protected
// store; the rest (disabled and appeared entries, hidden alerts) always.
#pragma once
#include <cstddef>
#include <string>

#include "services/RegistryBackend.h"

namespace keelhold {

struct UpgradeCount {
    size_t moved = 0;     // values now in the protected store, gone from the user's hive
    size_t left = 0;      // left in the user's hive for want of consent
    size_t conflicts = 0; // a value of that name with other data stands in the protected store
    size_t failed = 0;    // could not be written, or written and not deleted from the hive
};

struct UpgradeOutcome {
    UpgradeCount safer;    // disabled and appeared entries, hidden alerts
    UpgradeCount allowing; // allowed entries, rules, known values
};

// whole: the registry as the service sees it (the user's hive under HKEY_USERS\<sid>).
// protectedStore: the user's part's own registry, where Software\Keelhold is the protected
// store and Keelhold's writes are kept in its ledger. Each value is written there first and
// deleted from the hive only once that write succeeded.
UpgradeOutcome takeUserSpaceState(RegistryBackend& whole, const std::string& sid,
                                  RegistryBackend& protectedStore, bool mayAllow);

} // namespace keelhold
