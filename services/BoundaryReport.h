// Where a failure goes that reached the edge of a callback, window procedure or thread, where
// no caller is left to hear it: the platform's log (the Windows event log; standard error on
// POSIX), so that nothing is swallowed without a trace.
#pragma once
#include <string_view>

namespace keelhold {

// where: the boundary (a window class, "timer", "handle callback", ...); what: the failure.
// Never throws.
void reportBoundaryFailure(std::string_view where, std::string_view what) noexcept;

} // namespace keelhold
