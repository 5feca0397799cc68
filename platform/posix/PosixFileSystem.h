// Files and directory lookups on POSIX, behind the backslash paths of the core.
#pragma once
#include <string_view>

#include "services/FileSystem.h"

namespace keelhold {

class PosixFileSystem final : public FileSystem {
  public:
    bool exists(const std::string& path) const override;
    bool isDirectory(const std::string& path) const override;
    bool remove(const std::string& path) override;
    bool moveNoReplace(const std::string& from, const std::string& to) override;
    std::optional<Date> lastModifiedDate(const std::string& path) const override;
    std::optional<std::string> findFirst(const std::string& pattern) const override;
    std::optional<std::vector<DirEntry>> list(const std::string& folder) const override;
    bool makeFolders(const std::string& path) override;
    bool sameFile(const std::string& a, const std::string& b) const override;
    std::optional<std::vector<uint8_t>> readHead(const std::string& path,
                                                 size_t maxBytes) const override;
};

// The core's backslash paths and the system's slash paths.
std::string toPosixPath(std::string_view path);
std::string fromPosixPath(std::string_view path);

// A name against the last component of a lookup pattern, as Windows matches it: "*" and "?"
// as wildcards, ASCII letter case ignored, and a trailing ".*" that also takes a name
// without extension.
bool matchesFilePattern(std::string_view name, std::string_view pattern);

} // namespace keelhold
