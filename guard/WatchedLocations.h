// What the log-on instance watches for changes: the watched Run keys and the Startup folders.
#pragma once
#include "registry/basReg.h"
#include "services/LocationWatcher.h"
#include "services/StartupFolders.h"

namespace keelhold {

// The watched Run keys resolved from their aliases, and the Startup folders that exist now,
// both in the order in which the check cycle takes them; and the RunOnceEx keys as trees.
WatchedLocations watchedLocations(const basReg& reg, StartupFolders& startupFolders);

} // namespace keelhold
