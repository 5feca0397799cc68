// The guard service's registration and the rights on its state, through the service manager
// and the registry's security calls.
#include "platform/win32/GuardServiceControl.h"

#include <aclapi.h>
#include <sddl.h>

#include "platform/win32/Handles.h"
#include "platform/win32/Utf.h"

namespace keelhold {

namespace {

constexpr wchar_t kDescription[] =
    L"Takes out of the startup places whatever programs add there without the user's consent, "
    L"for every user of this computer. Keelhold's window in each session shows what it did.";
constexpr wchar_t kStateKey[] = L"SOFTWARE\\Keelhold";
constexpr wchar_t kUsersKey[] = L"SOFTWARE\\Keelhold\\Users";
// System and administrators: full control; users: read. Inherited by every subkey.
constexpr wchar_t kStateDacl[] = L"D:PAI(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)(A;OICI;KR;;;BU)";
// The users' parts: closed to every user but the part's own (added per part).
constexpr wchar_t kUsersDacl[] = L"D:PAI(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)";

UniqueScHandle openManager(DWORD access) {
    return UniqueScHandle(OpenSCManagerW(nullptr, nullptr, access));
}

int32_t lastError() {
    return static_cast<int32_t>(GetLastError());
}

// Waits until the service leaves `pending` for the wanted state, or the time is up.
int32_t waitForState(SC_HANDLE service, DWORD wanted, DWORD timeoutMs) {
    // The deadline is the tick count on entry plus timeoutMs; the status is polled every 50 ms.
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        SERVICE_STATUS status{};
        if (!QueryServiceStatus(service, &status))
            return lastError();
        if (status.dwCurrentState == wanted)
            return 0;
        // A service that stops while it is awaited as running ends the wait early, with its own
        // exit code or, when that is 0, ERROR_SERVICE_NOT_ACTIVE.
        if (wanted == SERVICE_RUNNING && status.dwCurrentState == SERVICE_STOPPED)
            return status.dwWin32ExitCode ? static_cast<int32_t>(status.dwWin32ExitCode)
                                          : ERROR_SERVICE_NOT_ACTIVE;
        if (GetTickCount64() >= deadline)
            return ERROR_SERVICE_REQUEST_TIMEOUT;
        Sleep(50);
    }
}

// The key is created under HKLM's 64-bit view if missing; only the DACL is set, not the owner. The
// result is the registry's error code, 0 on success.
int32_t setKeySecurity(const wchar_t* path, const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                              nullptr))
        return lastError();
    const UniqueHlocal owner(sd);
    UniqueHkey key;
    LONG code = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                WRITE_DAC | KEY_WOW64_64KEY, nullptr, key.put(), nullptr);
    if (code == ERROR_SUCCESS)
        code = RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, sd);
    return code;
}

// Only a SID's own characters: it becomes part of a descriptor's text.
bool plainSid(const std::string& sid) {
    // At least four characters, "S-" and then only digits and dashes, for example "S-1-5". A
    // quote, semicolon or parenthesis can therefore never reach the SDDL text it is pasted into.
    if (sid.size() < 4 || sid.compare(0, 2, "S-") != 0)
        return false;
    for (char c : sid.substr(2))
        if (c != '-' && (c < '0' || c > '9'))
            return false;
    return true;
}

int32_t setFolderSecurity(const std::wstring& path, const std::wstring& sddl) {
    // Only the last folder of the path is created, so its parent must already exist.
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return lastError();
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                              nullptr))
        return lastError();
    const UniqueHlocal owner(sd);
    PSID ownerSid = nullptr;
    PACL dacl = nullptr;
    BOOL defaulted = FALSE;
    BOOL present = FALSE;
    if (!GetSecurityDescriptorOwner(sd, &ownerSid, &defaulted) ||
        !GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted))
        return lastError();
    // The tree below takes the inheritable entries: files made there earlier lose their
    // makers' rights with their ownership.
    std::wstring name = path;
    // Owner and protected DACL are set together, and the result is the call's Win32 code, 0 on
    // success.
    return static_cast<int32_t>(SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                                      OWNER_SECURITY_INFORMATION |
                                                          DACL_SECURITY_INFORMATION |
                                                          PROTECTED_DACL_SECURITY_INFORMATION,
                                                      ownerSid, nullptr, dacl, nullptr));
}

} // namespace

int32_t installGuardService(const std::wstring& programPath) {
    const UniqueScHandle manager = openManager(SC_MANAGER_CREATE_SERVICE | SC_MANAGER_CONNECT);
    if (!manager)
        return lastError();
    // The program path is quoted so that spaces in it are not read as the start of the argument.
    const std::wstring command = L"\"" + programPath + L"\" " + toWide(kServiceArgument);
    UniqueScHandle service(CreateServiceW(manager.get(), kServiceNameWide, kServiceDisplayNameWide,
                                          SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                          SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, command.c_str(),
                                          nullptr, nullptr, nullptr, nullptr, nullptr));
    // If the service is already registered, it is opened and its command, start type and display
    // name are rewritten.
    if (!service) {
        if (GetLastError() != ERROR_SERVICE_EXISTS)
            return lastError();
        // An earlier version's registration: it now runs this copy.
        service.reset(OpenServiceW(manager.get(), kServiceNameWide, SERVICE_ALL_ACCESS));
        if (!service)
            return lastError();
        if (!ChangeServiceConfigW(service.get(), SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                  SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr, nullptr,
                                  nullptr, nullptr, kServiceDisplayNameWide))
            return lastError();
    }
    SERVICE_DESCRIPTIONW description{const_cast<wchar_t*>(kDescription)};
    // A failure to set the description is ignored; only the failure actions decide the result.
    ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &description);
    // Ended by anyone but the service manager, it comes back: at once, then after 5 and 30 s.
    SC_ACTION actions[] = {
        {SC_ACTION_RESTART, 0}, {SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 30000}};
    SERVICE_FAILURE_ACTIONSW failure{};
    // The period is in seconds (86400, one day). After a day with no failure, the next failure
    // starts again with the first action.
    failure.dwResetPeriod = 24 * 60 * 60;
    failure.cActions = 3;
    failure.lpsaActions = actions;
    if (!ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS, &failure))
        return lastError();
    return 0;
}

int32_t startGuardService(DWORD timeoutMs) {
    const UniqueScHandle manager = openManager(SC_MANAGER_CONNECT);
    if (!manager)
        return lastError();
    const UniqueScHandle service(
        OpenServiceW(manager.get(), kServiceNameWide, SERVICE_START | SERVICE_QUERY_STATUS));
    if (!service)
        return lastError();
    if (!StartServiceW(service.get(), 0, nullptr) &&
        GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
        return lastError();
    return waitForState(service.get(), SERVICE_RUNNING, timeoutMs);
}

int32_t stopGuardService(DWORD timeoutMs) {
    const UniqueScHandle manager = openManager(SC_MANAGER_CONNECT);
    if (!manager)
        return lastError();
    const UniqueScHandle service(
        OpenServiceW(manager.get(), kServiceNameWide, SERVICE_STOP | SERVICE_QUERY_STATUS));
    // A service that is not registered counts as stopped and returns 0.
    if (!service)
        return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? 0 : lastError();
    SERVICE_STATUS status{};
    // A service that is already stopped is accepted here, and waitForState then finds it stopped
    // and returns 0.
    if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status) &&
        GetLastError() != ERROR_SERVICE_NOT_ACTIVE)
        return lastError();
    return waitForState(service.get(), SERVICE_STOPPED, timeoutMs);
}

int32_t removeGuardService(DWORD timeoutMs) {
    // A failed stop ends the removal and returns the stop's error code.
    if (const int32_t stopped = stopGuardService(timeoutMs))
        return stopped;
    const UniqueScHandle manager = openManager(SC_MANAGER_CONNECT);
    if (!manager)
        return lastError();
    const UniqueScHandle service(OpenServiceW(manager.get(), kServiceNameWide, DELETE));
    if (!service)
        return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? 0 : lastError();
    // A service already marked for deletion counts as removed.
    if (!DeleteService(service.get()) && GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE)
        return lastError();
    return 0;
}

// Returns false when the manager cannot be opened as well, so false means not found or not
// reachable.
bool guardServiceInstalled() {
    const UniqueScHandle manager = openManager(SC_MANAGER_CONNECT);
    if (!manager)
        return false;
    const UniqueScHandle service(
        OpenServiceW(manager.get(), kServiceNameWide, SERVICE_QUERY_STATUS));
    return static_cast<bool>(service);
}

int32_t protectServiceState() {
    // The parent key is set first. The Users subkey then gets its own protected DACL with no entry
    // for Users, so ordinary users cannot read it.
    if (const int32_t code = setKeySecurity(kStateKey, kStateDacl))
        return code;
    return setKeySecurity(kUsersKey, kUsersDacl);
}

int32_t protectUserState(const std::string& sid) {
    if (!plainSid(sid))
        return ERROR_INVALID_PARAMETER;
    const std::wstring path = std::wstring(kUsersKey) + L"\\" + toWide(sid);
    // The user's key gets the Users DACL plus a read entry for that one SID, for example
    // "(A;OICI;KR;;;S-1-5)".
    return setKeySecurity(path.c_str(),
                          std::wstring(kUsersDacl) + L"(A;OICI;KR;;;" + toWide(sid) + L")");
}

int32_t protectServiceFolder(const std::wstring& folder) {
    if (const int32_t code = setFolderSecurity(
            folder, L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)"))
        return code;
    return setFolderSecurity(folder + L"\\Users", L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
}

int32_t protectUserFolder(const std::wstring& folder, const std::string& sid) {
    if (!plainSid(sid))
        return ERROR_INVALID_PARAMETER;
    // The Users subfolder must already exist, as protectServiceFolder makes it. The user's own
    // folder grants that SID read and execute beside full control for SYSTEM and Administrators.
    return setFolderSecurity(folder + L"\\Users\\" + toWide(sid),
                             L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;" +
                                 toWide(sid) + L")");
}

} // namespace keelhold
