// Keelhold.exe run by the service manager as the guard service ("KeelholdGuard").
#pragma once

namespace keelhold {

// Hands the process to the service manager and runs the guard until the service is stopped:
// 0, or 1 when the process was not started by the service manager.
int runGuardService();

} // namespace keelhold
