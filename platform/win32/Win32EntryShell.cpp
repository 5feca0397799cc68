// ShellExecute for the entry menu's commands; the Registry Editor opens at the key it finds
// in its own LastKey setting. A 32-bit Keelhold on 64-bit Windows opens the native tools on
// the native files.
#include "platform/win32/Win32EntryShell.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/win32/Handles.h"
#include "platform/win32/NativeSystem.h"
#include "platform/win32/Utf.h"

namespace keelhold {

namespace {

bool execute(const wchar_t* verb, const std::wstring& file, const std::wstring& parameters,
             ULONG mask = 0) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = mask | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = verb;
    info.lpFile = file.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&info) != FALSE;
}

// "C:\Windows\<name>": Explorer and the Registry Editor live in the Windows folder itself.
std::wstring inWindowsFolder(const wchar_t* name) {
    wchar_t folder[MAX_PATH] = {};
    const UINT got = GetSystemWindowsDirectoryW(folder, MAX_PATH);
    if (got == 0 || got >= MAX_PATH)
        return name;
    std::wstring path(folder, got);
    if (path.back() != L'\\')
        path += L'\\';
    return path + name;
}

// The native Registry Editor. Under WOW64 its path is redirected to the 32-bit editor, which
// shows the machine's software keys through the 32-bit view: it is started with the
// redirection off around the one call.
bool startRegistryEditor() {
    const std::wstring regedit = inWindowsFolder(L"regedit.exe");
    // /m: another window even when the editor is open already, so that it reads LastKey.
    if (!runsUnderWow64())
        return execute(L"open", regedit, L"/m");
    std::wstring command = L"\"" + regedit + L"\" /m";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    BOOL started = FALSE;
    DWORD error = ERROR_SUCCESS;
    {
        const RedirectionOff off;
        started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &startup, &info);
        error = GetLastError();
    }
    if (started) {
        UniqueKernelHandle process(info.hProcess);
        UniqueKernelHandle thread(info.hThread);
        return true;
    }
    // An administrator's editor asks for elevation, which only the shell can start.
    constexpr DWORD kElevationRequired = 740; // ERROR_ELEVATION_REQUIRED
    if (error != kElevationRequired)
        return false;
    const RedirectionOff off;
    return execute(L"open", regedit, L"/m");
}

} // namespace

bool Win32EntryShell::showInFolder(const std::string& filePath) {
    // The Windows folder's own Explorer: a bare name would find the 32-bit one in SysWOW64.
    return execute(L"open", inWindowsFolder(L"explorer.exe"),
                   L"/select,\"" + toWide(filePath) + L"\"");
}

bool Win32EntryShell::showRegistryKey(const std::string& fullKeyPath) {
    UniqueHkey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER,
                        L"Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Regedit", 0,
                        nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr) == ERROR_SUCCESS) {
        const std::wstring last = L"Computer\\" + toWide(fullKeyPath);
        RegSetValueExW(key.get(), L"LastKey", 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(last.c_str()),
                       static_cast<DWORD>((last.size() + 1) * sizeof(wchar_t)));
    }
    return startRegistryEditor();
}

bool Win32EntryShell::openAddress(const std::string& url) {
    return execute(L"open", toWide(url), L"");
}

bool Win32EntryShell::showProperties(const std::string& filePath) {
    // The sheet of the native file (the Sysnative path under WOW64: the shell of a 32-bit
    // process would open the 32-bit twin in SysWOW64, or nothing).
    return execute(L"properties", nativeAccessPath(toWide(filePath)), L"", SEE_MASK_INVOKEIDLIST);
}

} // namespace keelhold
