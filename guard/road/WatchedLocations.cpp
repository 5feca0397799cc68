// The locations the change watchers watch.
#include "guard/road/WatchedLocations.h"

#include <algorithm>

#include "guard/Locations.h"
#include "guard/sources/LogonValues.h"
#include "guard/sources/RunOnceEx.h"
#include "guard/sources/TaskManagerSwitch.h"

namespace keelhold {

WatchedLocations watchedLocations(const basReg& reg, StartupFolders& startupFolders) {
    WatchedLocations where;
    for (std::string_view runKey : watchedRunKeys(reg.wow64View()))
        if (auto key = reg.resolve(runKey))
            where.keys.push_back(std::move(*key));
    // The keys of the single log-on values (two places may share a key: one watch serves both).
    for (const Place& place : logonValuePlaces())
        if (auto key = reg.resolve(place.alias()); key && !place.eachSubkey())
            if (std::none_of(where.keys.begin(), where.keys.end(), [&](const KeyRef& k) {
                    return k.root == key->root && k.path == key->path && k.view == key->view;
                }))
                where.keys.push_back(std::move(*key));
    // Task Manager's switches: one turned there changes what starts, and the open window shows
    // it at once.
    for (KeyRef& key : allApprovalKeys())
        where.keys.push_back(std::move(key));
    for (int csidl : {kCsidlCommonStartup, kCsidlAltStartup, kCsidlStartup, kCsidlCommonAltStartup})
        if (auto folder = startupFolders.folderPath(csidl))
            // Some systems give two numbers the same folder; one watch serves both.
            if (std::find(where.folders.begin(), where.folders.end(), *folder) ==
                where.folders.end())
                where.folders.push_back(std::move(*folder));
    // The RunOnceEx keys' sections are filled in after the subkey appears.
    for (std::string_view runOnceEx : runOnceExAliases())
        if (auto key = reg.resolve(runOnceEx))
            where.trees.push_back(std::move(*key));
    // The Task Scheduler keeps a subkey per task under its cache's Tree key, which every user
    // may read: a task registered there brings a check at once instead of at the next timer.
    // (Where the key is missing or closed, the watch waits above it; the timer stays.)
    where.trees.push_back(
        KeyRef{kHkeyLocalMachine, std::string(kTaskCacheTreePath), RegView::Native});
    // A place with a log-on value in each subkey is watched with its subkeys.
    for (const Place& place : logonValuePlaces()) {
        if (!place.eachSubkey())
            continue;
        if (auto key = reg.resolve(place.alias()))
            where.trees.push_back(std::move(*key));
    }
    return where;
}

} // namespace keelhold
