// Watching the guarded locations for changes: what is watched, and the small interface each
// platform implements over its own notifications.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "services/RegistryBackend.h"

namespace keelhold {

struct WatchedLocations {
    std::vector<KeyRef> keys;         // the watched Run keys, each in its registry view
    std::vector<std::string> folders; // the Startup folders that exist, as folderPath gives them
    // Keys watched with everything below them: a change to the values of any subkey counts
    // (the RunOnceEx keys, whose sections are subkeys that fill up after they appear).
    std::vector<KeyRef> trees;
};

class LocationWatcher {
  public:
    virtual ~LocationWatcher() = default;
    // Watches the keys and folders until stop(); onChange runs on the event loop's thread
    // after a change in any of them: a value written or deleted directly under a key, an item
    // created, renamed, deleted or written in a folder. It may also run now and then without
    // a change, and once for several changes. A key that does not exist yet is watched for
    // its creation. A tree is watched like a key, and also for changes anywhere below it. Calling
    // start again replaces what was watched.
    virtual void start(const WatchedLocations& where, std::function<void()> onChange) = 0;
    virtual void stop() = 0;
};

} // namespace keelhold
