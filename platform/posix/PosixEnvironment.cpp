// getenv behind the environment interface.
#include "platform/posix/PosixEnvironment.h"

#include <cstdlib>

namespace keelhold {

std::optional<std::string> PosixEnvironment::get(const std::string& name) const {
    // getenv would match "A=B" against the variable A; such a name is never set.
    if (name.empty() || name.find('=') != std::string::npos)
        return std::nullopt;
    const char* value = std::getenv(name.c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

} // namespace keelhold
