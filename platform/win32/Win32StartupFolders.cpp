// Startup folders: SHGetFolderPathW, FindFirstFileExW and IShellLinkW with IPersistFile.
#include "platform/win32/Win32StartupFolders.h"

#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <vector>

#include "platform/win32/Handles.h"
#include "platform/win32/Utf.h"
#include "services/Text.h"

namespace keelhold {

namespace {

bool endsWithLnk(const std::string& name) {
    return endsWithIgnoringCase(name, ".lnk");
}

} // namespace

// Returns nothing when the shell cannot name the folder or the path is not an existing directory,
// so callers never list a missing folder.
std::optional<std::string> Win32StartupFolders::folderPath(int csidl) {
    wchar_t buf[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buf)))
        return std::nullopt;
    const DWORD a = GetFileAttributesW(buf);
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    return toUtf8(buf);
}

// A folder that cannot be opened for search yields an empty list. Entries come back sorted by
// case-folded full path, so the order does not depend on the file system.
std::vector<StartupItem> Win32StartupFolders::items(const std::string& folder) {
    std::vector<StartupItem> out;
    WIN32_FIND_DATAW data{};
    const std::wstring pattern = toWide(folder + "\\*");
    UniqueFindHandle find = adoptFindHandle(FindFirstFileExW(
        pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
    if (!find)
        return out;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..")
            continue;
        // The shell hides desktop.ini by its attributes; one copied without them is still the
        // folder's settings, never an item.
        if (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM) ||
            equalsIgnoringCase(toUtf8(name), "desktop.ini"))
            continue;
        StartupItem item;
        const std::string utf8 = toUtf8(name);
        item.path = folder + "\\" + utf8;
        item.isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // A directory is never taken as a shortcut, even when its name ends in .lnk.
        item.isLink = !item.isFolder && endsWithLnk(utf8);
        out.push_back(std::move(item));
    } while (FindNextFileW(find.get(), &data));
    std::sort(out.begin(), out.end(), [](const StartupItem& a, const StartupItem& b) {
        return foldCase(a.path) < foldCase(b.path);
    });
    return out;
}

// ComScope keeps COM entered for the duration of this call. Any failure up to loading the file
// returns nothing.
std::optional<ShortcutInfo> Win32StartupFolders::readShortcut(const std::string& path) {
    ComScope com;
    if (!com.usable())
        return std::nullopt;
    UniqueCom<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(link.put()))))
        return std::nullopt;
    UniqueCom<IPersistFile> file;
    if (FAILED(link.get()->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.put()))))
        return std::nullopt;
    if (FAILED(file.get()->Load(toWide(path).c_str(), STGM_READ)))
        return std::nullopt;

    ShortcutInfo info;
    // The buffer holds 32768 characters and is shared by the three reads. It is cleared before
    // each read and its last element is forced to zero after it, so a truncated result still ends
    // inside the buffer. A description or argument read that fails leaves that field empty.
    std::vector<wchar_t> buf(32768, L'\0');
    // S_FALSE: the shortcut has no file target; the path stays empty.
    if (FAILED(link.get()->GetPath(buf.data(), static_cast<int>(buf.size()), nullptr, 0)))
        return std::nullopt;
    buf.back() = L'\0';
    info.targetPath = toUtf8(buf.data());
    std::fill(buf.begin(), buf.end(), L'\0');
    if (SUCCEEDED(link.get()->GetDescription(buf.data(), static_cast<int>(buf.size())))) {
        buf.back() = L'\0';
        info.description = toUtf8(buf.data());
    }
    std::fill(buf.begin(), buf.end(), L'\0');
    if (SUCCEEDED(link.get()->GetArguments(buf.data(), static_cast<int>(buf.size())))) {
        buf.back() = L'\0';
        info.arguments = toUtf8(buf.data());
    }
    return info;
}

// Chooses the shared or the per-user application data folder and appends Keelhold\Startup items.
// The result is neither checked for existence nor created here.
std::optional<std::string> Win32StartupFolders::heldItemsFolder(bool common) {
    wchar_t buf[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, common ? CSIDL_COMMON_APPDATA : CSIDL_LOCAL_APPDATA,
                                nullptr, SHGFP_TYPE_CURRENT, buf)))
        return std::nullopt;
    return toUtf8(buf) + "\\Keelhold\\Startup items";
}

} // namespace keelhold
