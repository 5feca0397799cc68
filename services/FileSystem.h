// Files and directory lookups. Paths are UTF-8 and use backslashes as separators on
// every flavour, so that the core's path rules are the same everywhere; the POSIX
// implementation maps every "\" to "/" on the way in and every "/" to "\" in the paths and
// names it gives back (a POSIX name that holds a backslash therefore cannot be reached).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keelhold {

struct Date {
    int year = 0;
    int month = 0; // 1..12
    int day = 0;   // 1..31
    friend bool operator==(const Date&, const Date&) = default;
};

struct DirEntry {
    std::string name; // without folder
    bool isDirectory = false;
    bool isHidden = false; // hidden or system: not shown as an item by the shell
};

class FileSystem {
  public:
    virtual ~FileSystem() = default;
    virtual bool exists(const std::string& path) const = 0;
    virtual bool isDirectory(const std::string& path) const = 0;
    virtual bool remove(const std::string& path) = 0;
    // Moves a file; never replaces an existing target. False when the move did not happen.
    virtual bool moveNoReplace(const std::string& from, const std::string& to) = 0;
    // Date part of the last-modified time, in local time.
    virtual std::optional<Date> lastModifiedDate(const std::string& path) const = 0;
    // The name (without folder) of the first file matching the pattern. The last path
    // component may end in ".*" (any extension, or none) and is matched as Windows does,
    // letter case ignored; folders never match. A pattern without folder is looked up
    // in the current folder.
    virtual std::optional<std::string> findFirst(const std::string& pattern) const = 0;
    // The entries of a folder (no "." or ".."); nothing when it cannot be read.
    virtual std::optional<std::vector<DirEntry>> list(const std::string& folder) const = 0;
    // Creates the folder and its missing parents; true when it exists afterwards.
    virtual bool makeFolders(const std::string& path) = 0;
    // Same-file test, for paths that may differ in letter case or form.
    virtual bool sameFile(const std::string& a, const std::string& b) const = 0;
    // The file's first bytes, at most maxBytes (fewer when the file is shorter); nothing when
    // it cannot be read. For headers such as a program's machine type.
    virtual std::optional<std::vector<uint8_t>> readHead(const std::string& path,
                                                         size_t maxBytes) const {
        (void)path;
        (void)maxBytes;
        return std::nullopt;
    }
};

} // namespace keelhold
