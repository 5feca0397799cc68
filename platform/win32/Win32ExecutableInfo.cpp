// The running executable's folder, base name and VERSIONINFO.
#include "platform/win32/Win32ExecutableInfo.h"

#include <windows.h>

#include <vector>

#include "platform/win32/Utf.h"

namespace keelhold {

namespace {

// Starts at MAX_PATH characters and doubles the buffer each time GetModuleFileNameW fills it
// completely, because a result equal to the buffer size means the path was cut off (260, then 520,
// then 1040). Returns empty when the call fails.
std::wstring modulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (got == 0)
            return {};
        if (got < path.size()) {
            path.resize(got);
            return path;
        }
        path.assign(path.size() * 2, L'\0'); // truncated: the path is longer
    }
}

} // namespace

Version fileVersion(const std::string& path) {
    const std::wstring wide = toWide(path);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &ignored);
    if (size == 0)
        return {};
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(wide.c_str(), 0, size, block.data()))
        return {};
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) ||
        !fixed || fixedSize < sizeof(VS_FIXEDFILEINFO))
        return {};
    return Version{HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                   HIWORD(fixed->dwFileVersionLS)};
}

// Splits at the last backslash or slash and drops only the last extension, so "C:\Tools\a.b.exe"
// gives folder "C:\Tools" and base name "a.b". When the module path cannot be read, folder and
// base name are both empty.
ExecutableInfo currentExecutable() {
    ExecutableInfo info;
    const std::string path = toUtf8(modulePath());
    const size_t slash = path.find_last_of("\\/");
    const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    info.folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const size_t dot = fileName.rfind('.');
    info.baseName = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    info.version = fileVersion(path);
    return info;
}

} // namespace keelhold
