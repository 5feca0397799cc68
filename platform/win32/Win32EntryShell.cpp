// ShellExecute for the entry menu's commands; the Registry Editor opens at the key it finds
// in its own LastKey setting.
#include "platform/win32/Win32EntryShell.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/win32/Handles.h"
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

} // namespace

bool Win32EntryShell::showInFolder(const std::string& filePath) {
    return execute(L"open", L"explorer.exe", L"/select,\"" + toWide(filePath) + L"\"");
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
    // /m: another window even when the editor is open already, so that it reads LastKey.
    return execute(L"open", L"regedit.exe", L"/m");
}

bool Win32EntryShell::openAddress(const std::string& url) {
    return execute(L"open", toWide(url), L"");
}

bool Win32EntryShell::showProperties(const std::string& filePath) {
    return execute(L"properties", toWide(filePath), L"", SEE_MASK_INVOKEIDLIST);
}

} // namespace keelhold
