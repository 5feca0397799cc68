// The Startup folders and their shortcuts, as the platform's shell presents them.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace keelhold {

// Shell folder numbers of the Startup folders, in the order they are taken in.
inline constexpr int kCsidlCommonStartup = 24;
inline constexpr int kCsidlAltStartup = 29;
inline constexpr int kCsidlStartup = 7;
inline constexpr int kCsidlCommonAltStartup = 30;

struct StartupItem {
    std::string path; // full path
    bool isFolder = false;
    bool isLink = false;
};

struct ShortcutInfo {
    std::string targetPath;
    std::string description;
    std::string arguments;
};

class StartupFolders {
  public:
    virtual ~StartupFolders() = default;
    // The folder's path, or nothing when the system has no such folder.
    virtual std::optional<std::string> folderPath(int csidl) = 0;
    // The folder's items as the shell shows them (hidden and system files are not items).
    virtual std::vector<StartupItem> items(const std::string& folder) = 0;
    // A shortcut's target, description and arguments; nothing when it cannot be read.
    virtual std::optional<ShortcutInfo> readShortcut(const std::string& path) = 0;
    // Where the intake keeps the shortcuts it took in, so that they can be put back: the
    // user's ("Keelhold\Startup items" in the local application data) or, common, the one of
    // all users (the same under the common application data). Nothing when there is none.
    virtual std::optional<std::string> heldItemsFolder(bool common) = 0;
};

} // namespace keelhold
