// The Startup-folder intake and its two path helpers.
#include "guard/StartupIntake.h"

#include <algorithm>
#include <exception>
#include <set>

#include "guard/Lister.h"
#include "guard/Locations.h"
#include "guard/stores/Records.h"
#include "guard/Refusals.h"
#include "guard/Scopes.h"
#include "guard/stores/TakenInItems.h"
#include "guard/sources/TaskManagerSwitch.h"
#include "services/Text.h"

namespace keelhold {

namespace {

// The name under which an item enters its Run key: the wanted name, unless that would take
// Keelhold's own name or another value with other data; then the first free name with " (2)",
// " (3)", ... after it. A value of the same name and data is reused, so that taking in the same
// item again (after an interruption) never adds a value.
std::string freeRunValueName(Engine& ctx, std::string_view runKey, const std::string& wanted,
                             const std::string& data) {
    const auto usable = [&](const std::string& candidate) {
        if (equalsIgnoringCase(candidate, kOwnRunValueName))
            return false;
        const ReadResult there = ctx.reg.aReadValue(runKey, candidate);
        if (!there.value)
            return true;
        const Bytes& d = there.value->data;
        const std::string text(d.begin(), std::find(d.begin(), d.end(), uint8_t{0}));
        return there.value->type == kRegSz && text == data;
    };
    if (usable(wanted))
        return wanted;
    for (int32_t n = 2;; ++n) {
        std::string candidate = wanted + " (" + std::to_string(n) + ")";
        if (usable(candidate))
            return candidate;
    }
}

std::string details(const std::string& text) {
    return "\n\nDetails: " + std::string(kIntakeRoutine) + text;
}

enum class Outcome { TakenIn, Left };

// An item switched off in Task Manager does not start, and the Run value it becomes must not
// either: the value gets the item's "off" switch. Written after the value (a write into a Run
// key clears a stale "off" of its name) and before the file moves; false when it could not
// be written, and the caller then takes the value out again.
bool carryOffSwitch(Engine& ctx, const std::string& itemPath, const Slot& value) {
    const auto off =
        offSwitchOfFolderItem(ctx.reg, value.where.scope(), fnPathPart(itemPath, true));
    const auto runSwitch = approvalKey(value.where);
    if (!off || !runSwitch)
        return true;
    const int32_t code = ctx.reg.setValue(*runSwitch, value.name, kRegBinary, *off);
    if (code == kErrorSuccess)
        return true;
    ctx.problems.report("intake-switch:" + itemPath,
                        "Keelhold could not take in the Startup-folder item \"" + itemPath +
                            "\", which is switched off in Task Manager: the switch could not be "
                            "kept for its entry (" +
                            switchRefusalReason(code) +
                            "). The item stays where it is, switched off." +
                            details("cannot write the StartupApproved value of " + value.name));
    return false;
}

// The note that says where the item lay and where it is kept, written before the item moves;
// false when it could not be written, and the caller then takes the value out again.
bool noteItem(Engine& ctx, const Slot& value, const std::string& data, const std::string& itemPath,
              const std::string& keptPath) {
    const int32_t code =
        rememberTakenIn(ctx.reg, value.where.scope(), {value.name, data, itemPath, keptPath});
    if (code == kErrorSuccess)
        return true;
    ctx.problems.report("intake-note:" + itemPath,
                        "Keelhold could not take in the Startup-folder item \"" + itemPath +
                            "\": the note of where it came from could not be written (" +
                            codeText(code) +
                            "). The item stays where it is and still starts at log-on." +
                            details("cannot write the note of " + value.name));
    return false;
}

// Once the item has left its folder, Task Manager's switch for its file name goes too: a
// later item of that name must not be switched off by it.
void dropFolderSwitch(Engine& ctx, const std::string& itemPath, Scope scope) {
    const std::string fileName = fnPathPart(itemPath, true);
    const DeleteResult deleted = ctx.reg.deleteValue(folderApprovalKey(scope), fileName);
    if (deleted.code == kErrorSuccess || deleted.code == kErrorFileNotFound || deleted.code == 3)
        return;
    ctx.problems.report("intake-folder-switch:" + itemPath,
                        "Keelhold took in the Startup-folder item \"" + itemPath +
                            "\", but could not remove Task Manager's switch for \"" + fileName +
                            "\": " + switchRefusalReason(deleted.code) +
                            ". A new item of that name in the Startup folder would show as "
                            "switched off in Task Manager." +
                            details("cannot delete the StartupApproved value " + fileName));
}

// A plain file moves into the folder above the Startup folder and is registered under its
// file name. The value is written first and the file moved after it, so that an interruption
// between the two leaves the file where Windows still starts it; a move that fails takes the
// value out again. A name already taken above gets " (2)", " (3)"...
Outcome takeInFile(Engine& ctx, std::string_view runKey, const std::string& path) {
    const std::string above = fnPathPart(fnPathPart(path, false), false);
    const std::string newPath = freeFilePath(ctx.fs, above, fnPathPart(path, true));
    const std::string data = fileItemCommand(newPath);
    const Slot value{std::string(runKey),
                     freeRunValueName(ctx, runKey, fnPathPart(newPath, true), data)};
    const MoveOutcome written = writeValue(ctx.reg, value, {kRegSz, stringData(data)});
    if (!written.moved()) {
        ctx.problems.report("intake-register:" + path,
                            "Keelhold could not take in the Startup-folder item \"" + path +
                                "\": its entry could not be written into " + std::string(runKey) +
                                " (" + codeText(written.code) +
                                "). The item stays where it is and still starts at log-on." +
                                details("cannot write " + std::string(runKey)));
        return Outcome::Left;
    }
    if (!carryOffSwitch(ctx, path, value) || !noteItem(ctx, value, data, path, newPath)) {
        if (written.written)
            deleteValue(ctx.reg, value);
        return Outcome::Left;
    }
    if (!ctx.fs.moveNoReplace(path, newPath)) {
        forgetTakenIn(ctx.reg, value.where.scope(), value.name);
        if (written.written)
            deleteValue(ctx.reg, value);
        ctx.problems.report("intake-move:" + path,
                            "Keelhold could not take in the Startup-folder item \"" + path +
                                "\": the file could not be moved to \"" + newPath +
                                "\" (it may be open in another program). It stays where it is "
                                "and still starts at log-on; Keelhold tries again later." +
                                details("Path/File access error: " + path));
        return Outcome::Left;
    }
    dropFolderSwitch(ctx, path, scopeOf(runKey));
    return Outcome::TakenIn;
}

// A shortcut is registered under its description or its target's title, as its target in
// quotes and its arguments, and the shortcut file is kept in the holding folder of its scope
// (so that the user can put it back), not deleted. The value comes first, then the move.
Outcome takeInShortcut(Engine& ctx, std::string_view runKey, bool common, const StartupItem& item) {
    const auto link = ctx.startupFolders.readShortcut(item.path);
    if (!link) {
        ctx.problems.report("intake-read:" + item.path,
                            "Keelhold could not read the shortcut \"" + item.path +
                                "\" in a Startup folder. It stays where it is and still starts "
                                "at log-on; remove it or replace it with a working shortcut." +
                                details("Cannot read the shortcut " + item.path));
        return Outcome::Left;
    }
    // A shortcut to something other than a file has no target to run: the shortcut itself
    // is taken in like a plain file, so that it still passes the guard.
    if (isBlank(link->targetPath))
        return takeInFile(ctx, runKey, item.path);
    const auto held = ctx.startupFolders.heldItemsFolder(common);
    if (!held || !ctx.fs.makeFolders(*held)) {
        ctx.problems.report("intake-hold:" + item.path,
                            "Keelhold could not take in the shortcut \"" + item.path +
                                "\": the folder that keeps taken-in shortcuts could not be "
                                "made" +
                                (held ? " (\"" + *held + "\")" : std::string()) +
                                ". The shortcut stays where it is and still starts at log-on." +
                                details("no holding folder"));
        return Outcome::Left;
    }
    const std::string data = shortcutCommand(*link);
    const Slot value{std::string(runKey),
                     freeRunValueName(ctx, runKey,
                                      shortcutValueName(link->description, link->targetPath),
                                      data)};
    const MoveOutcome written = writeValue(ctx.reg, value, {kRegSz, stringData(data)});
    if (!written.moved()) {
        ctx.problems.report("intake-register:" + item.path,
                            "Keelhold could not take in the shortcut \"" + item.path +
                                "\": its entry could not be written into " + std::string(runKey) +
                                " (" + codeText(written.code) +
                                "). The shortcut stays where it is and still starts at log-on." +
                                details("cannot write " + std::string(runKey)));
        return Outcome::Left;
    }
    const std::string keptAt = freeFilePath(ctx.fs, *held, fnPathPart(item.path, true));
    if (!carryOffSwitch(ctx, item.path, value) || !noteItem(ctx, value, data, item.path, keptAt)) {
        if (written.written)
            deleteValue(ctx.reg, value);
        return Outcome::Left;
    }
    if (!ctx.fs.moveNoReplace(item.path, keptAt)) {
        forgetTakenIn(ctx.reg, value.where.scope(), value.name);
        if (written.written)
            deleteValue(ctx.reg, value);
        ctx.problems.report("intake-move:" + item.path,
                            "Keelhold could not take in the shortcut \"" + item.path +
                                "\": it could not be moved to \"" + keptAt +
                                "\". It stays where it is and still starts at log-on; Keelhold "
                                "tries again later." +
                                details("Path/File access error: " + item.path));
        return Outcome::Left;
    }
    dropFolderSwitch(ctx, item.path, scopeOf(runKey));
    return Outcome::TakenIn;
}

} // namespace

void aGetStartupFolder(Engine& ctx, int32_t folder) {
    const auto scope = scopeOfStartupFolder(folder);
    if (!scope)
        return;
    const std::string_view runKey = intakeRunKey(*scope);
    const bool common = *scope == Scope::Machine;
    std::string folderPath;
    try {
        const auto found = ctx.startupFolders.folderPath(folder);
        if (!found)
            return;
        folderPath = *found;
        std::set<std::string> left; // items that stay where they are for this call
        std::vector<StartupItem> items = ctx.startupFolders.items(folderPath);
        // Every reading after the first follows a plain file that left the folder, so the
        // first count bounds them.
        for (size_t readings = 0; readings <= items.size(); ++readings) {
            bool movedFile = false;
            for (const StartupItem& item : items) {
                if (item.isFolder || left.count(item.path))
                    continue;
                if (item.isLink) {
                    if (takeInShortcut(ctx, runKey, common, item) == Outcome::TakenIn)
                        return; // one shortcut per call; the rest wait for the next one
                    left.insert(item.path);
                    continue;
                }
                if (takeInFile(ctx, runKey, item.path) == Outcome::TakenIn) {
                    movedFile = true;
                    break;
                }
                left.insert(item.path);
            }
            if (!movedFile)
                return;
            items = ctx.startupFolders.items(folderPath);
        }
    } catch (const std::exception& e) {
        ctx.problems.report("intake:" + folderPath + ":" + e.what(),
                            "Keelhold could not take in the items of the Startup folder \"" +
                                folderPath +
                                "\". They stay where they are and still start at "
                                "log-on." +
                                details(e.what()));
    }
}

std::string freeFilePath(const FileSystem& fs, const std::string& folder,
                         const std::string& fileName) {
    std::string path = folder + "\\" + fileName;
    if (!fs.exists(path))
        return path;
    const size_t dot = fileName.rfind('.');
    const std::string title = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : fileName.substr(dot);
    for (int n = 2;; ++n) {
        path = folder + "\\" + title + " (" + std::to_string(n) + ")" + extension;
        if (!fs.exists(path))
            return path;
    }
}

std::string fileItemCommand(const std::string& path) {
    // A path with a blank is quoted, so that the start cannot pick a planted program from a
    // shorter prefix of it ("C:\Program.exe" for "C:\Program Files\...").
    if (path.find(' ') == std::string::npos)
        return path;
    return "\"" + path + "\"";
}

std::string shortcutCommand(const ShortcutInfo& link) {
    std::string data = "\"" + link.targetPath + "\"";
    if (!isBlank(link.arguments))
        data += " " + link.arguments;
    return data;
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
