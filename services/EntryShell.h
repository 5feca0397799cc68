// What the shell does for one entry's program file or registry key: show it in the file
// manager, in the registry editor, on the web, or in its properties sheet.
#pragma once
#include <string>

namespace keelhold {

class EntryShell {
  public:
    virtual ~EntryShell() = default;
    // The file manager with the file selected.
    virtual bool showInFolder(const std::string& filePath) = 0;
    // The registry editor at a key written out in full ("HKEY_CURRENT_USER\Software\...").
    virtual bool showRegistryKey(const std::string& fullKeyPath) = 0;
    // The default browser at an address.
    virtual bool openAddress(const std::string& url) = 0;
    // The file's properties sheet.
    virtual bool showProperties(const std::string& filePath) = 0;
};

} // namespace keelhold
