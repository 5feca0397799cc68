// The Startup folders through the Windows shell: folder paths by shell folder number and
// shortcuts read with IShellLinkW.
#pragma once
#include "services/StartupFolders.h"

namespace keelhold {

// Items are what the shell's folder view shows: hidden or system files (every Startup folder
// holds a hidden desktop.ini) are left out. A shortcut is a file ending in ".lnk". Items are
// sorted by name, letter case ignored, as the folder view sorts them.
class Win32StartupFolders final : public StartupFolders {
  public:
    std::optional<std::string> folderPath(int csidl) override;
    std::vector<StartupItem> items(const std::string& folder) override;
    // COM is set up and torn down within the call.
    std::optional<ShortcutInfo> readShortcut(const std::string& path) override;
    std::optional<std::string> heldItemsFolder(bool common) override;
};

} // namespace keelhold
