// Taken-in Startup-folder items going back into their folders.
#include "guard/uninstall/StartupItemsBack.h"

#include <algorithm>

#include "guard/LocationNames.h"
#include "guard/stores/Records.h"
#include "guard/Scopes.h"
#include "guard/StartupIntake.h"
#include "guard/stores/TakenInItems.h"
#include "guard/sources/TaskManagerSwitch.h"
#include "services/Text.h"

namespace keelhold {

namespace {

// Puts back the noted items of both scopes in one pass, collecting counts and messages in out_;
// runKey_ holds the Run key of the item being handled.
class ItemsBackRun {
  public:
    explicit ItemsBackRun(Engine& ctx) : ctx_(ctx) {}

    ItemsBack run() {
        // User notes go before Machine notes; a note that plausibleTakenIn rejects is skipped with
        // no message and no entry in keptAt.
        for (const Scope scope : {Scope::User, Scope::Machine})
            for (const TakenInItem& item : takenInItems(ctx_.reg, scope))
                if (plausibleTakenIn(ctx_, scope, item))
                    putBack(scope, item);
        // out_ is moved out, so each object serves one run; putTakenInItemsBack builds a fresh one
        // for every call.
        return std::move(out_);
    }

  private:
    void note(const TakenInItem& item, const std::string& why) {
        out_.notes.push_back("\"" + item.valueName + "\" stays a value of " +
                             readableLocation(runKey_) + ": " + why + ".");
    }

    // Where the value stands now: as the intake wrote it, or not.
    bool valueStands(const TakenInItem& item) {
        const ReadResult there = ctx_.reg.aReadValue(runKey_, item.valueName);
        if (!there.value || there.value->type != kRegSz)
            return false;
        const Bytes& d = there.value->data;
        // Only the bytes before the first zero are compared, so a terminated string such as
        // "a.exe\0" matches the command "a.exe".
        return std::string(d.begin(), std::find(d.begin(), d.end(), uint8_t{0})) == item.command;
    }

    // The kept file is still the item the value stands for.
    bool keptIsTheItem(const TakenInItem& item) {
        if (!ctx_.fs.exists(item.keptPath))
            return false;
        if (item.command == fileItemCommand(item.keptPath))
            return true;
        // When the file's own command differs, the kept file is read as a shortcut and the command
        // it gives is compared instead.
        const auto link = ctx_.startupFolders.readShortcut(item.keptPath);
        return link && shortcutCommand(*link) == item.command;
    }

    void putBack(Scope scope, const TakenInItem& item) {
        // Set before valueStands and note run, since both read runKey_.
        runKey_ = intakeRunKey(scope);
        if (!valueStands(item)) {
            // Removed, disabled (saved in the export) or changed since: the file stays kept.
            if (ctx_.fs.exists(item.keptPath))
                out_.keptAt.push_back(item.keptPath);
            // No note here; the path is reported in keptAt only while the kept file still exists.
            return;
        }
        if (!keptIsTheItem(item))
            return note(item,
                        "the item it was taken in from is no longer at \"" + item.keptPath + "\"");
        const std::string folder = fnPathPart(item.itemPath, false);
        if (!ctx_.fs.makeFolders(folder))
            return note(item, "its Startup folder \"" + folder + "\" could not be made");
        // freeFilePath gives the item its own file name unless that name is taken in the folder,
        // so target may differ from the name in itemPath.
        const std::string target = freeFilePath(ctx_.fs, folder, fnPathPart(item.itemPath, true));
        // The move never replaces an existing file; if it fails, nothing has changed yet and the
        // Run value still starts the item.
        if (!ctx_.fs.moveNoReplace(item.keptPath, target))
            return note(item,
                        "\"" + item.keptPath + "\" could not be moved back to \"" + target + "\"");
        // Undone, the item is where Keelhold keeps it again; should that fail too, it is in its
        // folder and a value as well, and starts twice until one of them goes.
        const auto undoMove = [&] {
            if (!ctx_.fs.moveNoReplace(target, item.keptPath))
                out_.notes.push_back("\"" + target + "\" could not be moved back to \"" +
                                     item.keptPath + "\": it starts from there and from " +
                                     readableLocation(runKey_) + " until one of them goes.");
        };
        // Switched off in Task Manager as a value, it stays off as an item.
        const std::string fileName = fnPathPart(target, true);
        // The folder's switch is named by the file name in target, which may not be the item's old
        // name.
        const KeyRef folderSwitch = folderApprovalKey(scope);
        bool wroteSwitch = false;
        // A switch is carried over only when the Run key has an approval key and its switch reads
        // Disabled; its raw bytes are copied to the folder's switch unchanged.
        if (const auto runSwitch = approvalKey(runKey_)) {
            const ReadResult off = ctx_.reg.readValue(*runSwitch, item.valueName);
            if (off.value && approvalOf(off.value) == Approval::Disabled) {
                const int32_t code =
                    ctx_.reg.setValue(folderSwitch, fileName, kRegBinary, off.value->data);
                if (code != kErrorSuccess) {
                    undoMove();
                    return note(item, "its switch in Task Manager could not be kept (" +
                                          codeText(code) + ")");
                }
                // Lets a later failure delete the switch that was just written.
                wroteSwitch = true;
            }
        }
        // The Run value is deleted last, so any earlier failure leaves the item starting from it
        // as before.
        const int32_t code = deleteValue(ctx_.reg, Slot{std::string(runKey_), item.valueName});
        if (code != kErrorSuccess) {
            // The rollback runs in reverse order: the switch is removed first, then the file is
            // moved back.
            if (wroteSwitch)
                ctx_.reg.deleteValue(folderSwitch, fileName);
            undoMove();
            return note(item, "the value could not be deleted (" + codeText(code) +
                                  "), so the item went back where Keelhold keeps it");
        }
        // The note is forgotten only after the item is in its folder and its value is gone.
        forgetTakenIn(ctx_.reg, scope, item.valueName);
        ++out_.putBack;
    }

    Engine& ctx_;
    ItemsBack out_;
    std::string_view runKey_;
};

} // namespace

ItemsBack putTakenInItemsBack(Engine& ctx) {
    return ItemsBackRun(ctx).run();
}

// A missing key, or a key that has already been deleted, counts as success. Each value is
// forgotten, and the first failure stops the loop and returns its code; the key is deleted only
// after that.
int32_t forgetAllTakenIn(Engine& ctx, Scope scope) {
    const auto key = takenInKey(ctx.reg, scope);
    if (!key)
        return kErrorSuccess;
    const ListResult listed = ctx.reg.listValues(*key);
    if (listed.code == kErrorFileNotFound)
        return kErrorSuccess;
    if (listed.code != kErrorSuccess)
        return listed.code;
    for (const RawValue& value : listed.values)
        if (const int32_t code = forgetTakenIn(ctx.reg, scope, value.name))
            return code;
    const int32_t code = ctx.reg.deleteLeafKey(*key);
    return code == kErrorFileNotFound ? kErrorSuccess : code;
}

} // namespace keelhold
