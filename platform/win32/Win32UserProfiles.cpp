// Counting the other user profiles from the profile list.
#include "platform/win32/Win32UserProfiles.h"

#include <windows.h>

#include <sddl.h>

#include <string>
#include <vector>

#include "platform/win32/Handles.h"

namespace keelhold {

namespace {

// Releases text allocated by ConvertSidToStringSidW; it is the deleter that UniqueLocalText uses.
void freeLocal(wchar_t* text) {
    LocalFree(text);
}
using UniqueLocalText = UniqueHandle<wchar_t*, &freeLocal, nullptr>;

// Gives the running user's SID as text, or an empty string when the token or the conversion fails;
// an empty self then matches no profile key.
std::wstring runningUserSid() {
    UniqueKernelHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()))
        return {};
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return {};
    UniqueLocalText text;
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    if (!ConvertSidToStringSidW(user->User.Sid, text.put()))
        return {};
    return text.get();
}

} // namespace

// Counts the ProfileList subkeys whose names start with S-1-5-21- and differ, ignoring case, from
// the running user's SID; it gives 0 when the list cannot be opened.
int otherUserProfiles() {
    UniqueHkey list;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                      L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", 0,
                      KEY_READ | KEY_WOW64_64KEY, list.put()) != ERROR_SUCCESS)
        return 0;
    const std::wstring self = runningUserSid();
    int count = 0;
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        DWORD length = 256;
        const LONG rc =
            RegEnumKeyExW(list.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
        // A subkey name too long for the 256-character buffer is skipped; any other error,
        // including the end of the list, ends the walk.
        if (rc == ERROR_MORE_DATA)
            continue;
        if (rc != ERROR_SUCCESS)
            break;
        const std::wstring sid(name, length);
        // Accounts of people (and of domains) are S-1-5-21-...; the service profiles are not.
        if (sid.rfind(L"S-1-5-21-", 0) == 0 && _wcsicmp(sid.c_str(), self.c_str()) != 0)
            ++count;
    }
    return count;
}

} // namespace keelhold
