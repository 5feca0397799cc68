// The version resource of an executable file.
#pragma once
#include <string>

#include "services/ExecutableInfo.h"

namespace keelhold {

// Major, minor and the third field (as revision) of the file's VERSIONINFO; 0.0.0 when the
// file has none.
Version fileVersion(const std::string& path);

} // namespace keelhold
