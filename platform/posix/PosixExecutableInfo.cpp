// The running executable's folder and name from /proc/self/exe; the version from the build.
#include "services/ExecutableInfo.h"

#include <unistd.h>

#include "platform/posix/PosixFileSystem.h"

#if !defined(KEELHOLD_VERSION_MAJOR) || !defined(KEELHOLD_VERSION_MINOR) ||                        \
    !defined(KEELHOLD_VERSION_PATCH)
#error "the build passes the project version to this file"
#endif

namespace keelhold {

namespace {

std::string executablePath() {
    std::string path(256, '\0');
    for (;;) {
        const ssize_t got = ::readlink("/proc/self/exe", path.data(), path.size());
        if (got < 0)
            return {};
        if (static_cast<size_t>(got) < path.size()) {
            path.resize(static_cast<size_t>(got));
            return path;
        }
        path.assign(path.size() * 2, '\0'); // may have been cut short
    }
}

} // namespace

ExecutableInfo currentExecutable() {
    ExecutableInfo info;
    const std::string path = fromPosixPath(executablePath());
    const size_t slash = path.rfind('\\');
    const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    info.folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const size_t dot = fileName.rfind('.');
    info.baseName = dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
    // The POSIX build has no version resource: the project's version stands in.
    info.version = Version{KEELHOLD_VERSION_MAJOR, KEELHOLD_VERSION_MINOR, KEELHOLD_VERSION_PATCH};
    return info;
}

} // namespace keelhold
