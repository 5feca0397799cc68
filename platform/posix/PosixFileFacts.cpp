// Size and modification time from stat(), behind the core's backslash paths.
#include "platform/posix/PosixFileFacts.h"

#include <sys/stat.h>

#include "platform/posix/PosixFileSystem.h"

namespace keelhold {

std::optional<FileStamp> PosixFileFacts::stamp(const std::string& path) const {
    struct stat st {};
    // An empty path, a failed stat or anything but a regular file, such as a folder, gives no
    // stamp.
    if (path.empty() || ::stat(toPosixPath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // Modification time in nanoseconds: 2 s and 5 ns become 2000000005.
    return FileStamp{static_cast<uint64_t>(st.st_size),
                     static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

FileFacts PosixFileFacts::facts(const std::string& path) const {
    FileFacts f;
    // Without a stamp the file counts as absent.
    if (auto s = stamp(path)) {
        f.exists = true;
        f.stamp = *s;
    }
    return f;
}

} // namespace keelhold
