// The guard switch `btnenable`: moves the current entries between the Run keys and the SAFE
// store, registers or unregisters Keelhold's own Run value and records the setting.
#pragma once
#include "guard/GuardContext.h"

namespace keelhold {

inline constexpr const char* kCaptionEnable = "Enable Keelhold";
inline constexpr const char* kCaptionDisable = "Disable Keelhold";

// Switches the guard on when the caption reads exactly "Enable Keelhold", off otherwise.
void btnenableClick(GuardContext& ctx);

} // namespace keelhold
