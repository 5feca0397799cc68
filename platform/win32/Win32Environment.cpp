// GetEnvironmentVariableW with a buffer that grows to any length, with the native values of the
// variables that WOW64 changes for a 32-bit process.
#include "platform/win32/Win32Environment.h"

#include <windows.h>

#include "platform/win32/NativeSystem.h"
#include "platform/win32/Utf.h"

namespace keelhold {

namespace {

std::optional<std::string> read(const std::wstring& wideName) {
    std::wstring buffer(256, L'\0');
    // The value may change between the sizing call and the read; a few rounds settle it.
    for (int round = 0; round < 8; ++round) {
        SetLastError(ERROR_SUCCESS);
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD got = GetEnvironmentVariableW(wideName.c_str(), buffer.data(), size);
        if (got == 0) {
            // 0 is also the length of a variable that is set but empty.
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return std::nullopt;
            return std::string();
        }
        if (got < size)
            return toUtf8(std::wstring_view(buffer.data(), got));
        buffer.assign(got, L'\0'); // got is the size needed, terminator included
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> Win32Environment::get(const std::string& name) const {
    const std::wstring wideName = toWide(name);
    // Commands are expanded as Explorer expands them: "%ProgramFiles%" is the native folder
    // also for a 32-bit Keelhold on 64-bit Windows.
    if (const std::wstring_view twin = nativeTwinOf(wideName); !twin.empty())
        if (auto native = read(std::wstring(twin)))
            return native;
    return read(wideName);
}

} // namespace keelhold
