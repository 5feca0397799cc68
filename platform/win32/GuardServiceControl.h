// Registering, starting, stopping and removing the guard service with the service manager,
// and the access rights of the keys where the service keeps its state.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace keelhold {

// The same name as the engine knows it, in the service manager's wide form.
inline constexpr wchar_t kServiceNameWide[] = L"KeelholdGuard";
inline constexpr wchar_t kServiceDisplayNameWide[] = L"Keelhold Guard";
// The argument that runs Keelhold.exe as the service.
inline constexpr char kServiceArgument[] = "/service";

// Registers the service (automatic start, LocalSystem, restarted after a failure) to run the
// program, or points an existing registration at it: 0 or the system's code.
int32_t installGuardService(const std::wstring& programPath);
// Starts it and waits up to timeoutMs for it to run: 0, or the system's code (1053 when it
// did not start in time).
int32_t startGuardService(DWORD timeoutMs);
// Asks it to stop and waits up to timeoutMs: 0 (also when it was not running or is not
// registered) or the system's code.
int32_t stopGuardService(DWORD timeoutMs);
// Stops it and removes its registration: 0 (also when none was there) or the system's code.
int32_t removeGuardService(DWORD timeoutMs);
// Whether the service manager has it registered.
bool guardServiceInstalled();

// Keelhold's machine key as only the system and administrators change it, readable by every
// user, with its Users key closed to them: 0 or the system's code. Each user's own part is
// then opened to that user for reading (protectUserState).
int32_t protectServiceState();
int32_t protectUserState(const std::string& sid);
// The same for the service's folder (%ProgramData%\Keelhold, its history and log), created
// when missing and owned by the administrators, so that no file a user made there before
// keeps its maker's rights; and a user's own part of it (Users\<SID>).
int32_t protectServiceFolder(const std::wstring& folder);
int32_t protectUserFolder(const std::wstring& folder, const std::string& sid);

} // namespace keelhold
