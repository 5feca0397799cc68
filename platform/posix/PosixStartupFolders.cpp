// Startup folders on POSIX: plain folders under the store folder and .lnk files.
#include "platform/posix/PosixStartupFolders.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixHandles.h"
#include "services/ShellLink.h"
#include "services/Text.h"

namespace keelhold {

namespace {

// The whole file when it is a regular file no larger than a shortcut can be.
std::optional<std::string> readSmallFile(const std::string& posixPath) {
    // O_NONBLOCK keeps the open from waiting when the name is a FIFO, and O_CLOEXEC keeps the
    // descriptor out of child processes. fstat runs on the opened descriptor, so the type and size
    // checked are those of the file that is then read.
    UniqueFd fd(::open(posixPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) > kMaxShellLinkSize)
        return std::nullopt;
    std::string bytes;
    // The size is checked again while reading because the file can grow after fstat; the read
    // stops as soon as the total passes kMaxShellLinkSize.
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        bytes.append(buf, static_cast<size_t>(n));
        if (bytes.size() > kMaxShellLinkSize)
            return std::nullopt;
    }
    return bytes;
}

} // namespace

// Each of the four Startup numbers has its own folder, and any other number gives an empty string,
// which folderPath reads as no such folder.
std::string startupSubfolder(int csidl) {
    switch (csidl) {
    case kCsidlCommonStartup:
        return "startup/common";
    case kCsidlAltStartup:
        return "startup/user-alt";
    case kCsidlStartup:
        return "startup/user";
    case kCsidlCommonAltStartup:
        return "startup/common-alt";
    default:
        return {};
    }
}

PosixStartupFolders::PosixStartupFolders(std::string storeFolder)
    : storeFolder_(std::move(storeFolder)) {}

std::optional<std::string> PosixStartupFolders::folderPath(int csidl) {
    const std::string sub = startupSubfolder(csidl);
    if (sub.empty() || storeFolder_.empty())
        return std::nullopt;
    const std::string path = storeFolder_ + "/" + sub;
    // The error_code overload makes a missing or unreadable folder come out as "not a directory"
    // instead of an exception.
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec))
        return std::nullopt;
    return fromPosixPath(path);
}

std::vector<StartupItem> PosixStartupFolders::items(const std::string& folder) {
    std::vector<StartupItem> out;
    // An error while opening or advancing the iterator ends the loop, so the result holds only the
    // entries read before the failure.
    std::error_code ec;
    std::filesystem::directory_iterator it(toPosixPath(folder), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.' || foldCase(name) == "desktop.ini")
            continue;
        StartupItem item;
        // The name is joined to the caller's folder string with a backslash, the separator of the
        // paths that fromPosixPath gives out.
        item.path = folder + "\\" + name;
        std::error_code statEc;
        // If the entry's type cannot be read, it counts as a file and not a folder.
        item.isFolder = it->is_directory(statEc);
        item.isLink = !item.isFolder && endsWithIgnoringCase(name, ".lnk");
        out.push_back(std::move(item));
    }
    // Sorting by folded full path gives a fixed order whatever order the directory lists its
    // entries in.
    std::sort(out.begin(), out.end(), [](const StartupItem& a, const StartupItem& b) {
        return foldCase(a.path) < foldCase(b.path);
    });
    return out;
}

std::optional<ShortcutInfo> PosixStartupFolders::readShortcut(const std::string& path) {
    const auto bytes = readSmallFile(toPosixPath(path));
    if (!bytes)
        return std::nullopt;
    const auto link = parseShellLink(*bytes);
    if (!link)
        return std::nullopt;
    // A relative target is read against the shortcut's own folder.
    const size_t slash = path.rfind('\\');
    // For "C:\x\Startup\a.lnk" the folder is "C:\x\Startup"; a path with no backslash gives an
    // empty folder.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    return ShortcutInfo{shellLinkTarget(*link, folder), link->description, link->arguments};
}

std::optional<std::string> PosixStartupFolders::heldItemsFolder(bool common) {
    if (storeFolder_.empty())
        return std::nullopt;
    return fromPosixPath(storeFolder_ + (common ? "/held/common" : "/held/user"));
}

} // namespace keelhold
