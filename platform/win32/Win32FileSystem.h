// Files and directory lookups through the wide kernel32 calls.
#pragma once
#include "services/FileSystem.h"

namespace keelhold {

// Each call converts its UTF-8 path to the native wide path. Failures show only as false or
// nullopt; no error code is kept.
class Win32FileSystem final : public FileSystem {
  public:
    bool exists(const std::string& path) const override;
    bool isDirectory(const std::string& path) const override;
    bool remove(const std::string& path) override;
    // Fails when the target already exists.
    bool moveNoReplace(const std::string& from, const std::string& to) override;
    std::optional<Date> lastModifiedDate(const std::string& path) const override;
    std::optional<std::string> findFirst(const std::string& pattern) const override;
    std::optional<std::vector<DirEntry>> list(const std::string& folder) const override;
    // True when the path is a folder afterwards, including when it already was.
    bool makeFolders(const std::string& path) override;
    bool sameFile(const std::string& a, const std::string& b) const override;
    std::optional<std::vector<uint8_t>> readHead(const std::string& path,
                                                 size_t maxBytes) const override;
};

} // namespace keelhold
