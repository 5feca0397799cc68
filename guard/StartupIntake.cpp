// The Startup-folder intake and its two path helpers.
#include "guard/StartupIntake.h"

#include <exception>
#include <set>

#include "guard/Lister.h"
#include "guard/Locations.h"
#include "services/Text.h"

namespace keelhold {

namespace {

const std::string kMessagePrefix = "aGetStartupFolder : ";

// A path with a blank is quoted, so that the start cannot pick a planted program from a
// shorter prefix of it ("C:\Program.exe" for "C:\Program Files\...").
std::string commandForPath(const std::string& path) {
    if (path.find(' ') == std::string::npos)
        return path;
    return "\"" + path + "\"";
}

// The name under which an item enters "HLM\RUN": the wanted name, unless that would replace
// Keelhold's own Run value or another value with other data; then the first free name with
// " (2)", " (3)", ... after it. A value of the same name and data is reused, so that taking
// in the same item again never adds a value.
std::string freeRunValueName(GuardContext& ctx, const std::string& wanted,
                             const std::string& data) {
    const RegValueList values = ctx.reg.aGetValues(alias::HlmRun);
    const auto usable = [&](const std::string& candidate) {
        if (isOwnRunValue(alias::HlmRun, candidate))
            return false;
        const std::string folded = foldCase(candidate);
        for (int32_t i = 1; i <= values.Count; ++i) {
            if (foldCase(values.Names[static_cast<size_t>(i)]) == folded)
                return rowDataText(values.Data[static_cast<size_t>(i)]) == data;
        }
        return true;
    };
    if (usable(wanted))
        return wanted;
    for (int32_t n = 2;; ++n) {
        std::string candidate = wanted + " (" + std::to_string(n) + ")";
        if (usable(candidate))
            return candidate;
    }
}

void report(GuardContext& ctx, const std::string& description) {
    ctx.ui.messageBox(kMessagePrefix + description);
}

enum class Outcome { TakenIn, Left };

// A plain file moves into the folder above the Startup folder and is registered under its
// file name. A file of that name above is never replaced; the item then stays.
Outcome takeInFile(GuardContext& ctx, const std::string& path) {
    const std::string newPath =
        fnPathPart(fnPathPart(path, false), false) + "\\" + fnPathPart(path, true);
    if (!ctx.fs.moveNoReplace(path, newPath)) {
        report(ctx, ctx.fs.exists(newPath) ? "File already exists: " + newPath
                                           : "Path/File access error: " + path);
        return Outcome::Left;
    }
    const std::string data = commandForPath(newPath);
    const std::string name = freeRunValueName(ctx, fnPathPart(newPath, true), data);
    if (ctx.reg.aSetValue(alias::HlmRun, name, data) != kErrorSuccess) {
        // Not registered: the file goes back where Windows still starts it.
        ctx.fs.moveNoReplace(newPath, path);
        return Outcome::Left;
    }
    return Outcome::TakenIn;
}

// A shortcut is registered under its description or its target's title and then deleted.
Outcome takeInShortcut(GuardContext& ctx, const StartupItem& item) {
    const auto link = ctx.startupFolders.readShortcut(item.path);
    if (!link) {
        report(ctx, "Cannot read the shortcut " + item.path);
        return Outcome::Left;
    }
    // A shortcut to something other than a file has no target to run: the shortcut itself
    // is taken in like a plain file, so that it still passes the guard.
    if (isBlank(link->targetPath))
        return takeInFile(ctx, item.path);
    const std::string data = commandForPath(link->targetPath);
    const std::string name =
        freeRunValueName(ctx, shortcutValueName(link->description, link->targetPath), data);
    if (ctx.reg.aSetValue(alias::HlmRun, name, data) != kErrorSuccess)
        return Outcome::Left;
    if (!ctx.fs.remove(item.path)) {
        report(ctx, "Path/File access error: " + item.path);
        return Outcome::Left;
    }
    return Outcome::TakenIn;
}

} // namespace

void aGetStartupFolder(GuardContext& ctx, int32_t folder, EntryList& /*list*/) {
    try {
        const auto folderPath = ctx.startupFolders.folderPath(folder);
        if (!folderPath)
            return;
        std::set<std::string> left; // items that stay where they are for this call
        std::vector<StartupItem> items = ctx.startupFolders.items(*folderPath);
        // Every reading after the first follows a plain file that left the folder, so the
        // first count bounds them.
        for (size_t readings = 0; readings <= items.size(); ++readings) {
            bool movedFile = false;
            for (const StartupItem& item : items) {
                if (item.isFolder || left.count(item.path))
                    continue;
                if (item.isLink) {
                    if (takeInShortcut(ctx, item) == Outcome::TakenIn)
                        return; // one shortcut per call; the rest wait for the next one
                    left.insert(item.path);
                    continue;
                }
                if (takeInFile(ctx, item.path) == Outcome::TakenIn) {
                    movedFile = true;
                    break;
                }
                left.insert(item.path);
            }
            if (!movedFile)
                return;
            items = ctx.startupFolders.items(*folderPath);
        }
    } catch (const std::exception& e) {
        report(ctx, e.what());
    }
}

std::string fnPathPart(const std::string& path, bool fileNamePart) {
    const size_t slash = path.rfind('\\');
    if (slash == std::string::npos)
        return {};
    return fileNamePart ? path.substr(slash + 1) : path.substr(0, slash);
}

std::string fnFileTitle(const std::string& path) {
    std::string name = fnPathPart(path, true);
    if (name.empty())
        name = path;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return {};
    return name.substr(0, dot);
}

std::string shortcutValueName(const std::string& description, const std::string& targetPath) {
    if (!isBlank(description))
        return description;
    std::string fileName = fnPathPart(targetPath, true);
    if (fileName.empty())
        fileName = targetPath;
    std::string title = fnFileTitle(fileName);
    // A target without "." would give the empty name, the key's unnamed value.
    return title.empty() ? fileName : title;
}

} // namespace keelhold
