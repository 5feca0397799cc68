// Change notifications on Windows: RegNotifyChangeKeyValue on the Run keys and
// FindFirstChangeNotificationW on the Startup folders, waited on by the window pump's main
// loop together with the messages.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/LocationWatcher.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Win32MessagePump.h"

namespace keelhold {

// Each key is opened with KEY_NOTIFY in its own view (KEY_WOW64_64KEY or KEY_WOW64_32KEY, as
// the registry layer opens it) and armed asynchronously with its own event for values
// written or deleted and sub-keys added or removed directly under it; the watch is armed
// again before each change is reported, so none falls between two arms. A key that does not
// exist is watched through its nearest existing parent, with the sub-tree, for key names
// only: when the key appears the watch moves onto it and a change is reported, otherwise the
// parent's changes stay silent. A key that is deleted goes back to that state. A Startup
// folder is watched for items created, renamed, deleted or written; one that cannot be
// watched, or that goes away, is left to the periodic check. A tree is a key armed with its
// sub-tree: values written in its subkeys are reported as well.
class Win32LocationWatcher final : public LocationWatcher {
  public:
    explicit Win32LocationWatcher(Win32MessagePump& pump);
    ~Win32LocationWatcher() override;
    Win32LocationWatcher(const Win32LocationWatcher&) = delete;
    Win32LocationWatcher& operator=(const Win32LocationWatcher&) = delete;

    void start(const WatchedLocations& where, std::function<void()> onChange) override;
    void stop() override;

    // For tests: keys watched on themselves (not through a parent), and folders watched.
    size_t keysWatchedDirectly() const;
    size_t foldersWatched() const { return folders_.size(); }

  private:
    struct KeyWatch {
        KeyRef target;
        UniqueHkey key; // the target, or its nearest existing parent
        bool direct = false;
        bool subtree = false; // changes below the target count too
        UniqueKernelHandle event;
    };
    struct FolderWatch {
        std::string path;
        UniqueChangeNotification handle;
    };
    // A new event and a new watch on the key or its parent; false when nothing is watched.
    bool rearm(KeyWatch& w);
    void onKeySignaled(KeyWatch& w);
    void onFolderSignaled(FolderWatch& w);
    void report();

    Win32MessagePump& pump_;
    std::function<void()> onChange_;
    // Owned one by one: the pump's callbacks hold their addresses.
    std::vector<std::unique_ptr<KeyWatch>> keys_;
    std::vector<std::unique_ptr<FolderWatch>> folders_;
};

} // namespace keelhold
