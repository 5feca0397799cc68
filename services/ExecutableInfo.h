// What the running executable knows about itself.
#pragma once
#include <string>

namespace keelhold {

struct Version {
    int major = 0;
    int minor = 0;
    int revision = 0;
};

struct ExecutableInfo {
    std::string folder;   // without trailing separator
    std::string baseName; // file name without extension
    Version version;
};

// The running executable, from the flavour's platform layer. The folder uses backslashes
// on every flavour, like the paths of FileSystem.
ExecutableInfo currentExecutable();

} // namespace keelhold
