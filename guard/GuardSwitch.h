// The guard switch `btnenable`: moves the current entries between the Run keys and the SAFE
// store, registers or unregisters Keelhold's own Run value and records the setting.
#pragma once
#include <string>

#include "guard/GuardContext.h"

namespace keelhold {

// The switch's caption for a guard state: "Enable " or "Disable ", then the application title.
// The one source of both captions.
std::string guardSwitchCaption(bool guardEnabled);

// Switches the guard on when the caption reads exactly "Enable Keelhold", off otherwise.
void btnenableClick(GuardContext& ctx);

} // namespace keelhold
