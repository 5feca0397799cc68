// The guard switch: moves the current entries between the Run keys and the SAFE store,
// registers or unregisters Keelhold's own Run value and records the setting.
#pragma once
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>

#include "guard/Engine.h"
#include "guard/stores/Records.h"
#include "guard/Refusals.h"
#include "guard/Scopes.h"

namespace keelhold {

// How many entries switching the guard on (or off) would move that start for all users,
// where this instance has no rights to move them; 0 with the rights.
size_t machineEntriesBeyondRights(Engine& ctx, bool switchingOn);

struct SwitchOutcome {
    // The guard is switched (the setting written); false when Keelhold's own Run value could not
    // be written, and then nothing was moved.
    bool switched = false;
    // What could not be moved, or not fully.
    Refusals refusals;
};

// Switching on: Keelhold's own Run value first (in the machine's Run key where this instance
// may write it, else the user's), then every current entry this instance may change into the
// allowed store of its scope (one that Task Manager switched off into the disabled store), the
// setting, and the tasks and services that stand there now recorded as known.
SwitchOutcome switchGuardOn(Engine& ctx);
// The guard switch set on by another program (an administrator's deployment script writing
// Settings\Enabled = True) while Keelhold's own last word was off: the safer direction is
// taken, the guard switched on as the button does it, recorded as another program's change.
// Nothing when the switch stands as Keelhold left it (or no ledger has started yet, when the
// setting reads as it stands anyway).
std::optional<SwitchOutcome> takeSwitchOnFromOutside(Engine& ctx);
// Switching off: every allowed entry this instance may change back into its Run key, the
// setting, the known records forgotten, and Keelhold's own Run value removed (the machine's
// only once no machine entry waits in its allowed store).
SwitchOutcome switchGuardOff(Engine& ctx);

// Keelhold's own Run value for this instance: in the machine's Run key where it may write
// it, else in the user's; renewed in place where an earlier copy left one. Another program's
// value of that name is never written over.
MoveOutcome registerOwnRunValue(Engine& ctx);

// Puts every entry of the allowed store of the scope back into its Run key, by the move rule
// (for the machine's scope with the rights only); what could not be moved is in refusals.
void moveAllowedBack(Engine& ctx, Scope scope, Refusals& refusals);

} // namespace keelhold
