// The Startup folders on POSIX: four folders under the substitute store's folder, whose
// shortcuts are real .lnk files read by the portable Shell Link reader.
#pragma once
#include <string>

#include "services/StartupFolders.h"

namespace keelhold {

// Under the store folder (KEELHOLD_STORE_DIR, else the store's per-user default):
//   startup/common      24, the common Startup folder of all users
//   startup/user-alt    29, the user's alternate Startup folder
//   startup/user        7,  the user's Startup folder
//   startup/common-alt  30, the common alternate Startup folder
// A folder that does not exist is no such folder. Items are the entries whose names do not
// begin with "." and are not "desktop.ini" (hidden on Windows), sorted by name with ASCII
// letter case ignored; a shortcut is a regular file ending in ".lnk".
class PosixStartupFolders final : public StartupFolders {
  public:
    // storeFolder: a POSIX path; empty means there is no store and so no Startup folder.
    explicit PosixStartupFolders(std::string storeFolder);

    std::optional<std::string> folderPath(int csidl) override;
    std::vector<StartupItem> items(const std::string& folder) override;
    std::optional<ShortcutInfo> readShortcut(const std::string& path) override;
    // Under the store folder: held/user and held/common.
    std::optional<std::string> heldItemsFolder(bool common) override;

  private:
    std::string storeFolder_;
};

// The Startup folder's path below the store folder ("startup/user" for 7); empty for a
// number that names no Startup folder.
std::string startupSubfolder(int csidl);

} // namespace keelhold
