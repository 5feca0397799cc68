// Journal entries and boundary failures on standard error.
#include "platform/posix/PosixJournal.h"

#include <cstdio>

#include "services/BoundaryReport.h"

namespace keelhold {

// %.*s prints exactly size() characters, so views without a terminating null print as they are.
void PosixJournal::write(std::string_view where, std::string_view what) noexcept {
    std::fprintf(stderr, "keelhold: %.*s: %.*s\n", static_cast<int>(where.size()), where.data(),
                 static_cast<int>(what.size()), what.data());
}

void reportBoundaryFailure(std::string_view where, std::string_view what) noexcept {
    // A temporary journal serves each report, as the journal holds no state.
    PosixJournal().write(where, what);
}

} // namespace keelhold
