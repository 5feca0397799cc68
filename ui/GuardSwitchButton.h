// The guard switch `btnenable` as the window runs it: its caption, the question when some
// entries start for all users and this instance has no rights, the engine's switch, the view
// listed again and what was refused told.
#pragma once
#include <string>

#include "ui/WindowContext.h"

namespace keelhold {

// The switch's caption for a guard state: "Enable " or "Disable ", then the application title.
// The one source of both captions.
std::string guardSwitchCaption(bool guardEnabled);

// Switches the guard on when the caption reads exactly "Enable Keelhold", off otherwise.
void btnenableClick(WindowContext& ctx);

} // namespace keelhold
