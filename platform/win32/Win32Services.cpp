// Listing the Win32 services with their configuration, and changing a start type.
#include "platform/win32/Win32Services.h"

#include <windows.h>

#include <cwctype>
#include <memory>
#include <vector>

#include "platform/win32/Handles.h"
#include "platform/win32/Utf.h"
#include "platform/win32/NativeSystem.h"
#include "platform/win32/Win32FileFacts.h"

namespace keelhold {

namespace {

// Folds one wchar_t at a time with towlower. Every path comparison in this file goes through it.
std::wstring lower(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// GetSystemWindowsDirectoryW returns 0 on failure, or the size needed when the path does not fit.
// Both cases fall back to the literal C:\Windows.
std::wstring windowsFolder() {
    wchar_t buffer[MAX_PATH] = {};
    const UINT n = GetSystemWindowsDirectoryW(buffer, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : std::wstring(L"C:\\Windows");
}

// Builds text such as "OpenSCManagerW failed (error 5)".
std::string lastError(const char* step, DWORD code) {
    return std::string(step) + " failed (error " + std::to_string(code) + ")";
}

} // namespace

std::wstring serviceProgramPath(const std::wstring& binaryPath) {
    std::wstring path;
    size_t at = binaryPath.find_first_not_of(L" \t");
    if (at == std::wstring::npos)
        return {};
    // A quoted program is taken as the text between the quotes. With no closing quote, npos makes
    // substr take the rest of the line.
    if (binaryPath[at] == L'"') {
        const size_t end = binaryPath.find(L'"', at + 1);
        path = binaryPath.substr(at + 1, end == std::wstring::npos ? end : end - at - 1);
    } else {
        // ".exe" is searched case-insensitively anywhere after the start, so a blank before it
        // stays in the path. For example, C:\My Apps\svc.EXE -k x gives C:\My Apps\svc.EXE. Only a
        // line with no ".exe" is cut at its first blank.
        const std::wstring folded = lower(binaryPath);
        const size_t exe = folded.find(L".exe", at);
        const size_t blank = binaryPath.find(L' ', at);
        path = exe != std::wstring::npos
                   ? binaryPath.substr(at, exe + 4 - at)
                   : binaryPath.substr(at, blank == std::wstring::npos ? blank : blank - at);
    }
    const std::wstring folded = lower(path);
    const std::wstring root = windowsFolder();
    if (folded.starts_with(L"%systemroot%"))
        return root + path.substr(12);
    if (folded.starts_with(L"\\systemroot\\"))
        return root + path.substr(11);
    if (folded.starts_with(L"system32\\"))
        return root + L"\\" + path;
    if (folded.starts_with(L"\\??\\"))
        return path.substr(4);
    return path;
}

// A program under the Windows folder counts without reading a signature. Any other program's
// signature result is cached under its lowercased path, so later calls for the same path in any
// letter case hit signedByWindows_ instead of checking again.
bool Win32Services::ofWindows(const std::wstring& program) {
    const std::wstring folded = lower(program);
    if (folded.starts_with(lower(windowsFolder()) + L"\\"))
        return true;
    auto known = signedByWindows_.find(folded);
    if (known != signedByWindows_.end())
        return known->second;
    const std::wstring file = nativeAccessPath(program);
    const SignatureCheck check = checkSignature(file);
    const bool windows = signedAsWindows(check.state, check.signer);
    signedByWindows_.emplace(folded, windows);
    return windows;
}

// Works in two phases. The first collects each Win32 service's name and display name; the second
// opens each service for its configuration. Names are copied out of buffer because every
// enumeration pass overwrites it. A manager that cannot be opened fails the whole listing, while a
// single unreadable service is simply left out.
ServiceListing Win32Services::list() {
    ServiceListing listing;
    UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
    if (!manager) {
        listing.code = static_cast<int32_t>(GetLastError());
        listing.error = lastError("OpenSCManagerW", GetLastError());
        return listing;
    }
    std::vector<BYTE> buffer(64 * 1024);
    DWORD resume = 0;
    std::vector<std::wstring> names;
    std::vector<std::wstring> displayNames;
    for (;;) {
        DWORD needed = 0, returned = 0;
        const BOOL ok = EnumServicesStatusExW(
            manager.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL, buffer.data(),
            static_cast<DWORD>(buffer.size()), &needed, &returned, &resume, nullptr);
        // ERROR_MORE_DATA means this pass returned some entries and resume holds where the next
        // pass starts. Those entries are copied, the buffer grows if needed reports more, and the
        // loop repeats. A successful pass is the last one.
        const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
        if (!ok && error != ERROR_MORE_DATA) {
            listing.code = static_cast<int32_t>(error);
            listing.error = lastError("EnumServicesStatusExW", error);
            return listing;
        }
        const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
        for (DWORD i = 0; i < returned; ++i) {
            names.emplace_back(entries[i].lpServiceName);
            displayNames.emplace_back(entries[i].lpDisplayName ? entries[i].lpDisplayName : L"");
        }
        if (ok)
            break;
        if (needed > buffer.size())
            buffer.resize(needed);
    }
    // config is shared by all services and only grows. When it is too small, QueryServiceConfigW
    // reports the size in needed, the buffer is resized, and the query is retried once. Any other
    // failure skips that service.
    std::vector<BYTE> config(8 * 1024);
    for (size_t i = 0; i < names.size(); ++i) {
        UniqueScHandle service(OpenServiceW(manager.get(), names[i].c_str(), SERVICE_QUERY_CONFIG));
        if (!service)
            continue; // gone meanwhile, or not ours to read: nothing to guard there
        DWORD needed = 0;
        auto* cfg = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(config.data());
        if (!QueryServiceConfigW(service.get(), cfg, static_cast<DWORD>(config.size()), &needed)) {
            if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
                continue;
            config.resize(needed);
            cfg = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(config.data());
            if (!QueryServiceConfigW(service.get(), cfg, static_cast<DWORD>(config.size()),
                                     &needed))
                continue;
        }
        ServiceFacts facts;
        facts.name = toUtf8(names[i]);
        facts.displayName = toUtf8(displayNames[i]);
        const std::wstring binary = cfg->lpBinaryPathName ? cfg->lpBinaryPathName : L"";
        facts.binaryPath = toUtf8(binary);
        // A service that does not start by itself counts as Windows' only when its program lies
        // under the Windows folder. No signature is read for it.
        facts.startType = cfg->dwStartType;
        // Only a service that starts by itself can be a newcomer: the others need no signature.
        facts.ofWindows =
            facts.startType == kServiceAutoStart
                ? ofWindows(serviceProgramPath(binary))
                : lower(serviceProgramPath(binary)).starts_with(lower(windowsFolder()) + L"\\");
        listing.services.push_back(std::move(facts));
    }
    return listing;
}

// Returns 0, or the Windows error of whichever step failed. SERVICE_NO_CHANGE and the null
// arguments leave every setting except the start type as it was.
int32_t Win32Services::setStartType(const std::string& name, uint32_t startType) {
    UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return static_cast<int32_t>(GetLastError());
    UniqueScHandle service(
        OpenServiceW(manager.get(), toWide(name).c_str(), SERVICE_CHANGE_CONFIG));
    if (!service)
        return static_cast<int32_t>(GetLastError());
    if (!ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, startType, SERVICE_NO_CHANGE,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
        return static_cast<int32_t>(GetLastError());
    return 0;
}

} // namespace keelhold
