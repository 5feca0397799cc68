// The native view of the file system, the environment and program starts for a WOW64 process.
#include "platform/win32/NativeSystem.h"

#include <cwctype>
#include <vector>

namespace keelhold {

namespace {

// Compares one UTF-16 unit at a time through towlower, so strings of different lengths never
// match, and "system32" matches "System32" as Windows names do.
bool equalsFolded(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return true;
}

// The Windows folder without a trailing backslash ("C:\Windows").
std::wstring windowsFolder() {
    wchar_t buffer[MAX_PATH] = {};
    // GetSystemWindowsDirectoryW returns the length without the NUL when the path fits, and the
    // size it needs when it does not, so a result of MAX_PATH or more means the buffer was too
    // small; the empty result then makes nativeAccessPath leave every path as it is.
    const UINT got = GetSystemWindowsDirectoryW(buffer, MAX_PATH);
    if (got == 0 || got >= MAX_PATH)
        return {};
    std::wstring folder(buffer, got);
    // A root such as "C:\" becomes "C:", so appending "\System32" still gives one backslash.
    while (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    return folder;
}

struct Twin {
    std::wstring_view name;
    std::wstring_view native;
};
// Each pair names a variable that WOW64 changes for 32-bit processes and the variable that keeps
// its native value.
constexpr Twin kTwins[] = {
    {L"ProgramFiles", L"ProgramW6432"},
    {L"CommonProgramFiles", L"CommonProgramW6432"},
    {L"PROCESSOR_ARCHITECTURE", L"PROCESSOR_ARCHITEW6432"},
};

// GetEnvironmentVariableW returns the length without the NUL when the value fits, else the size it
// needs with the NUL. For a 300-character value, 256 is too small, so it returns 301 and the
// buffer grows to 301; the next call returns 300 < 301. Zero, for a missing or empty variable,
// gives an empty string. The eight rounds bound a value that keeps growing between calls.
std::wstring variable(const std::wstring& name) {
    std::wstring buffer(256, L'\0');
    for (int round = 0; round < 8; ++round) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD got = GetEnvironmentVariableW(name.c_str(), buffer.data(), size);
        if (got == 0)
            return {};
        if (got < size)
            return buffer.substr(0, got);
        buffer.assign(got, L'\0');
    }
    return {};
}

} // namespace

bool runsUnderWow64() {
#ifdef _WIN64
    return false;
#else
    // Computed once, in a thread-safe local static; a failed IsWow64Process counts as not WOW64.
    static const bool wow64 = [] {
        BOOL is = FALSE;
        return IsWow64Process(GetCurrentProcess(), &is) && is;
    }();
    return wow64;
#endif
}

std::wstring nativeAccessPath(const std::wstring& path) {
    if (!runsUnderWow64())
        return path;
    static const std::wstring windows = windowsFolder();
    if (windows.empty())
        return path;
    // "\\?\C:\Windows\System32\..." as well as "C:\Windows\System32\...".
    const std::wstring_view longPrefix = L"\\\\?\\";
    // "\\?\C:\Windows\System32\drivers\x.sys" gives start 4 and becomes
    // "\\?\C:\Windows\Sysnative\drivers\x.sys", with the prefix kept; "C:\Windows\System32" alone
    // becomes "C:\Windows\Sysnative".
    const size_t start = path.starts_with(longPrefix) ? longPrefix.size() : 0;
    const std::wstring system32 = windows + L"\\System32";
    const std::wstring_view rest = std::wstring_view(path).substr(start);
    if (rest.size() < system32.size() || !equalsFolded(rest.substr(0, system32.size()), system32))
        return path;
    if (rest.size() > system32.size() && rest[system32.size()] != L'\\' &&
        rest[system32.size()] != L'/')
        return path; // "System32x" is another folder
    return path.substr(0, start) + windows + L"\\Sysnative" +
           std::wstring(rest.substr(system32.size()));
}

std::wstring_view nativeTwinOf(std::wstring_view name) {
    if (!runsUnderWow64())
        return {};
    for (const Twin& twin : kTwins)
        if (equalsFolded(name, twin.name))
            return twin.native;
    return {};
}

// Each entry keeps its own spelling of the name, and only the value is replaced. A twin whose
// native variable is empty or missing is left alone.
std::wstring nativeEnvironmentBlock() {
    std::vector<std::wstring> entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1)
            entries.emplace_back(p);
        FreeEnvironmentStringsW(block);
    }
    if (runsUnderWow64()) {
        for (const Twin& twin : kTwins) {
            const std::wstring native = variable(std::wstring(twin.native));
            if (native.empty())
                continue;
            // "=C:=C:\..." entries start with "=": a name is what comes before the first "="
            // after the first character.
            for (std::wstring& entry : entries) {
                // Searching from index 1 skips the leading "=" of drive entries, so "=C:=C:\x" has
                // the name "=C:".
                const size_t eq = entry.find(L'=', 1);
                if (eq != std::wstring::npos &&
                    equalsFolded(std::wstring_view(entry).substr(0, eq), twin.name))
                    entry = entry.substr(0, eq + 1) + native;
            }
        }
    }
    std::wstring out;
    for (const std::wstring& entry : entries)
        out.append(entry).push_back(L'\0');
    out.push_back(L'\0');
    // The loop writes a NUL after each entry, plus one more. With no entries that is a single NUL,
    // so a second one is added to keep the closing pair.
    if (entries.empty())
        out.push_back(L'\0');
    return out;
}

RedirectionOff::RedirectionOff() {
#ifndef _WIN64
    // off_ is set only when the disable succeeded, so the destructor reverts only what this object
    // turned off, with the value saved in previous_.
    if (runsUnderWow64())
        off_ = Wow64DisableWow64FsRedirection(&previous_) != FALSE;
#endif
}

RedirectionOff::~RedirectionOff() {
#ifndef _WIN64
    if (off_)
        Wow64RevertWow64FsRedirection(previous_);
#endif
}

} // namespace keelhold
