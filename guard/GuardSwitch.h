// The guard switch `btnenable`: moves the current entries between the Run keys and the SAFE
// store, registers or unregisters Keelhold's own Run value and records the setting.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "guard/GuardContext.h"
#include "guard/Records.h"
#include "guard/Refusals.h"
#include "guard/Scopes.h"

namespace keelhold {

// The switch's caption for a guard state: "Enable " or "Disable ", then the application title.
// The one source of both captions.
std::string guardSwitchCaption(bool guardEnabled);

// Switches the guard on when the caption reads exactly "Enable Keelhold", off otherwise.
void btnenableClick(GuardContext& ctx);

// Keelhold's own Run value for this instance: in the machine's Run key where it may write
// it, else in the user's; renewed in place where an earlier copy left one. Another program's
// value of that name is never written over.
MoveOutcome registerOwnRunValue(GuardContext& ctx);

// Puts every entry of the allowed store of the scope back into its Run key, by the move rule
// (for the machine's scope with the rights only); what could not be moved is in refusals.
void moveAllowedBack(GuardContext& ctx, Scope scope, Refusals& refusals);

} // namespace keelhold
