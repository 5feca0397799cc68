// Files and directory lookups through the wide kernel32 calls, in the native file system: a
// 32-bit Keelhold on 64-bit Windows reaches System32 as a native process does.
#include "platform/win32/Win32FileSystem.h"

#include <algorithm>

#include "platform/win32/Handles.h"
#include "platform/win32/NativeSystem.h"
#include "platform/win32/Utf.h"

namespace keelhold {

namespace {

// Every path in this file goes through here, so each call reaches the native file system.
std::wstring widePath(const std::string& path) {
    return nativeAccessPath(toWide(path));
}

// INVALID_FILE_ATTRIBUTES on any failure, access denied included, so exists() is false for a path
// that cannot be queried.
DWORD attributes(const std::string& path) {
    return GetFileAttributesW(widePath(path).c_str());
}

// Matches only "." and "..", so names such as ".git" or "..a" are listed.
bool isDotEntry(const wchar_t* name) {
    return (name[0] == L'.' && name[1] == L'\0') ||
           (name[0] == L'.' && name[1] == L'.' && name[2] == L'\0');
}

// FindExInfoBasic does not fill the 8.3 short name; only cFileName is used.
UniqueFindHandle findFirstFile(const std::wstring& pattern, WIN32_FIND_DATAW& data) {
    return adoptFindHandle(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                            FindExSearchNameMatch, nullptr, 0));
}

} // namespace

bool Win32FileSystem::exists(const std::string& path) const {
    return attributes(path) != INVALID_FILE_ATTRIBUTES;
}

bool Win32FileSystem::isDirectory(const std::string& path) const {
    const DWORD a = attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// A folder is removed only when it is empty, since RemoveDirectoryW fails otherwise. Anything
// else, a missing path included, goes to DeleteFileW, which then fails and returns false.
bool Win32FileSystem::remove(const std::string& path) {
    const std::wstring wide = widePath(path);
    const DWORD a = GetFileAttributesW(wide.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY))
        return RemoveDirectoryW(wide.c_str()) != 0;
    return DeleteFileW(wide.c_str()) != 0;
}

bool Win32FileSystem::moveNoReplace(const std::string& from, const std::string& to) {
    // No MOVEFILE_REPLACE_EXISTING: an existing target makes the move fail.
    return MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), 0) != 0;
}

// Gives the local calendar date of the last write; the time of day is dropped.
std::optional<Date> Win32FileSystem::lastModifiedDate(const std::string& path) const {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(widePath(path).c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    // Through the time zone rules of that day, not today's daylight-saving bias.
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    if (!FileTimeToSystemTime(&data.ftLastWriteTime, &utc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return std::nullopt;
    return Date{local.wYear, local.wMonth, local.wDay};
}

// Returns only the matched file's name, without the folder part of the pattern.
std::optional<std::string> Win32FileSystem::findFirst(const std::string& pattern) const {
    WIN32_FIND_DATAW data{};
    const UniqueFindHandle find = findFirstFile(widePath(pattern), data);
    if (!find)
        return std::nullopt;
    // Folders are not program files; hidden and system files are.
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return toUtf8(data.cFileName);
    } while (FindNextFileW(find.get(), &data));
    return std::nullopt;
}

std::optional<std::vector<DirEntry>> Win32FileSystem::list(const std::string& folder) const {
    std::wstring pattern = widePath(folder);
    // "C:\Tools" becomes "C:\Tools\*". An empty folder gives "*", which searches the current
    // directory.
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/')
        pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data{};
    const UniqueFindHandle find = findFirstFile(pattern, data);
    std::vector<DirEntry> entries;
    if (!find) {
        // A drive's root has no "." or "..", so an empty one finds nothing at all.
        if (GetLastError() == ERROR_FILE_NOT_FOUND && isDirectory(folder))
            return entries;
        return std::nullopt;
    }
    do {
        if (isDotEntry(data.cFileName))
            continue;
        DirEntry entry;
        entry.name = toUtf8(data.cFileName);
        entry.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // System files are marked hidden as well.
        entry.isHidden =
            (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
        entries.push_back(std::move(entry));
    } while (FindNextFileW(find.get(), &data));
    return entries;
}

// The search starts at index 3 to skip a drive root: for "C:\a\b" the parts are "C:\a" and then
// "C:\a\b". Only backslashes split parts. Failed creations are ignored, and the final isDirectory
// check alone decides the result.
bool Win32FileSystem::makeFolders(const std::string& path) {
    // Each missing folder from the top down; one that exists already is fine.
    for (size_t at = path.find('\\', 3);; at = path.find('\\', at + 1)) {
        const std::string part = at == std::string::npos ? path : path.substr(0, at);
        if (!part.empty() && !isDirectory(part))
            CreateDirectoryW(widePath(part).c_str(), nullptr);
        if (at == std::string::npos)
            break;
    }
    return isDirectory(path);
}

// Compares the volume serial number and the 64-bit file index, so different spellings of a path or
// hard links to one file match. Returns false when either path cannot be opened.
bool Win32FileSystem::sameFile(const std::string& a, const std::string& b) const {
    const auto identify = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
        // No access rights are needed to read the identity; backup semantics open folders.
        const UniqueKernelHandle file = adoptFileHandle(CreateFileW(
            widePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        return file && GetFileInformationByHandle(file.get(), &info);
    };
    BY_HANDLE_FILE_INFORMATION infoA{};
    BY_HANDLE_FILE_INFORMATION infoB{};
    if (!identify(a, infoA) || !identify(b, infoB))
        return false;
    return infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
           infoA.nFileIndexHigh == infoB.nFileIndexHigh &&
           infoA.nFileIndexLow == infoB.nFileIndexLow;
}

// Reads at most maxBytes, in pieces of at most 1 MiB (1048576 bytes) so each request fits a DWORD,
// and stops early at end of file. A shorter file gives fewer bytes, and any read error gives
// nullopt.
std::optional<std::vector<uint8_t>> Win32FileSystem::readHead(const std::string& path,
                                                              size_t maxBytes) const {
    const UniqueKernelHandle file =
        adoptFileHandle(CreateFileW(widePath(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return std::nullopt;
    std::vector<uint8_t> bytes(maxBytes);
    size_t got = 0;
    while (got < bytes.size()) {
        DWORD read = 0;
        const DWORD ask = static_cast<DWORD>(std::min<size_t>(bytes.size() - got, 1u << 20));
        if (!ReadFile(file.get(), bytes.data() + got, ask, &read, nullptr))
            return std::nullopt;
        if (read == 0)
            break;
        got += read;
    }
    bytes.resize(got);
    return bytes;
}

} // namespace keelhold
