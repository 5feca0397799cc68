// The Windows shell for one entry: Explorer with the file selected, the Registry Editor at a
// key, the default browser, the properties sheet.
#pragma once
#include "services/EntryShell.h"

namespace keelhold {

class Win32EntryShell final : public EntryShell {
  public:
    bool showInFolder(const std::string& filePath) override;
    bool showRegistryKey(const std::string& fullKeyPath) override;
    bool openAddress(const std::string& url) override;
    bool showProperties(const std::string& filePath) override;
};

} // namespace keelhold
