// A reader of the Shell Link (.lnk) binary format for platforms without the Windows shell:
// target path, description and the other strings of a shortcut, every read bounds-checked.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace keelhold {

struct ShellLinkData {
    std::string localPath;    // LinkInfo: local base path and common path suffix joined
    std::string relativePath; // RELATIVE_PATH string, relative to the shortcut's folder
    std::string description;  // NAME_STRING
    std::string workingDir;   // WORKING_DIR
    std::string arguments;    // COMMAND_LINE_ARGUMENTS
};

// Larger files are not shortcuts that this reader takes.
inline constexpr size_t kMaxShellLinkSize = 1 << 20;

// Nothing when the bytes are not a well-formed shortcut (wrong header, a structure that
// runs past the end, a string without its terminator). Strings come back as UTF-8; ANSI
// strings are read as Windows-1252.
std::optional<ShellLinkData> parseShellLink(std::string_view bytes);

// The target as the shell reports it: the local path, or else the relative path joined to
// the shortcut's folder (backslash-separated); empty when the shortcut names no file.
std::string shellLinkTarget(const ShellLinkData& link, std::string_view linkFolder);

} // namespace keelhold
