// Change notifications on POSIX: inotify on the substitute store's hive files and on the
// Startup folders, its descriptor served by the POSIX event loop.
#pragma once
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "services/LocationWatcher.h"
#include "platform/posix/PosixEventLoop.h"
#include "platform/posix/PosixHandles.h"

namespace keelhold {

// A key is watched through the file that holds its hive: any change of that file counts,
// whichever key of the hive it touched. The store replaces a hive file by renaming a new one
// over it, so the folder is watched and its events are filtered by file name. A folder that
// does not exist yet (the store's, before its first write) is watched through its nearest
// existing parent until it appears; one that is removed goes back to that state.
class PosixLocationWatcher final : public LocationWatcher {
  public:
    // hiveFile: the file that holds a root's keys (SubstituteStore::hivePath); empty for none.
    PosixLocationWatcher(PosixEventLoop& loop, std::function<std::string(uint32_t)> hiveFile);
    ~PosixLocationWatcher() override;
    PosixLocationWatcher(const PosixLocationWatcher&) = delete;
    PosixLocationWatcher& operator=(const PosixLocationWatcher&) = delete;

    void start(const WatchedLocations& where, std::function<void()> onChange) override;
    void stop() override;

    // The folders watched now, each the wanted one or its nearest existing parent; for tests.
    std::vector<std::string> watchedFolders() const;

  private:
    struct FolderWatch {
        std::string target;          // the folder wanted
        std::set<std::string> names; // the items that count; empty: every item
        std::string watched;         // target, or its nearest existing parent
        int wd = -1;
    };
    // Watches the folder or, while it is missing, its nearest existing parent.
    void place(FolderWatch& w);
    void release(FolderWatch& w);
    // Reads every queued event; true when one of them counts as a change.
    bool drain();
    void onReadable();

    PosixEventLoop& loop_;
    std::function<std::string(uint32_t)> hiveFile_;
    std::function<void()> onChange_;
    UniqueFd inotify_;
    PosixEventLoop::WatchId loopWatch_ = 0;
    std::vector<FolderWatch> watches_;
};

} // namespace keelhold
