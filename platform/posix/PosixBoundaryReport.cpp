// Boundary failures on standard error, one line each.
#include <cstdio>
#include <string>

#include "services/BoundaryReport.h"

namespace keelhold {

void reportBoundaryFailure(std::string_view where, std::string_view what) noexcept {
    std::fprintf(stderr, "keelhold: %.*s: %.*s\n", static_cast<int>(where.size()), where.data(),
                 static_cast<int>(what.size()), what.data());
}

} // namespace keelhold
