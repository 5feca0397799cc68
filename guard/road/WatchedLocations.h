// What the log-on instance watches for changes: the watched Run keys and the Startup folders.
#pragma once
#include <string_view>

#include "registry/basReg.h"
#include "services/LocationWatcher.h"
#include "services/StartupFolders.h"

namespace keelhold {

// The Task Scheduler's cache of registered tasks, one subkey per task and folder.
inline constexpr std::string_view kTaskCacheTreePath =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Schedule\\TaskCache\\Tree";

// The watched Run keys resolved from their aliases, and the Startup folders that exist now,
// both in the order in which the check cycle takes them; Task Manager's switch keys; and the
// RunOnceEx keys and the task cache as trees.
WatchedLocations watchedLocations(const basReg& reg, StartupFolders& startupFolders);

} // namespace keelhold
