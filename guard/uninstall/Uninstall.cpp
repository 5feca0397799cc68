// Keelhold's own uninstall and the own Run value's hand-over to a newly installed copy.
#include "guard/uninstall/Uninstall.h"

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <set>

#include "guard/GuardSwitch.h"
#include "guard/Lister.h"
#include "guard/Locations.h"
#include "guard/OwnCopy.h"
#include "guard/stores/Records.h"
#include "guard/sources/RunOnceEx.h"
#include "guard/stores/StartupBaseline.h"
#include "guard/uninstall/StartupItemsBack.h"
#include "guard/stores/TakenInItems.h"
#include "registry/Ledger.h"
#include "registry/RegFile.h"
#include "registry/RegistrySettings.h"
#include "registry/RestoreFile.h"
#include "guard/LocationNames.h"
#include "services/Text.h"

namespace keelhold {

const std::vector<GuardStores>& uninstallStores() {
    static const std::vector<GuardStores> stores = {
        {alias::HcuSafe, alias::HcuDisabled, alias::HcuAppeared},
        {alias::HlmSafe, alias::HlmDisabled, alias::HlmAppeared},
    };
    return stores;
}

const std::vector<std::string_view>& ownRunValueLocations() {
    static const std::vector<std::string_view> locations = {alias::HlmRun, alias::HcuRun};
    return locations;
}

const std::vector<std::string_view>& settingsSections() {
    static const std::vector<std::string_view> sections = {
        setting::SectionSettings, setting::SectionGuide, setting::SectionHide,
        setting::SectionUpdateCheck, setting::SectionWindow};
    return sections;
}

std::string exportFileName(std::string_view stamp) {
    return "Keelhold entries " + std::string(stamp) + ".reg";
}

std::string keptFileName(std::string_view stamp) {
    return "Keelhold entries " + std::string(stamp) + ".json";
}

namespace {

// A Keelhold start value whose program is this copy's.
bool startsThisCopy(const Engine& ctx, std::string_view run, const RawValue& value) {
    const std::string text(value.data.begin(),
                           std::find(value.data.begin(), value.data.end(), uint8_t{0}));
    return isOwnRunValue(run, value.name, trim(text), ctx.exe);
}

// A key as the registry editor names it.
std::string keyText(const KeyRef& key) {
    std::string text(rootName(key.root).value_or("?"));
    if (!key.path.empty())
        text += "\\" + key.path;
    if (key.view == RegView::Wow32)
        text += " (32-bit view)";
    return text;
}

// The value is Keelhold's own when its data starts a program with "/load".
std::optional<KeyRef> parentKey(const KeyRef& key) {
    const size_t slash = key.path.rfind('\\');
    if (slash == std::string::npos)
        return std::nullopt;
    return KeyRef{key.root, key.path.substr(0, slash), key.view};
}

struct Move {
    EntryRow row;              // the SAFE entry as listed: where it is, with its value
    bool alreadyThere = false; // the Run key holds the same value: only the SAFE copy goes
    bool done = false;
};

// The full name a record keeps beside it, where its own name does not hold it.
std::optional<std::string> fullNameOf(const EntryRow& row) {
    const auto parts = parseCompositeName(row.held.name);
    if (parts && parts->name == row.valueName)
        return std::nullopt;
    return row.valueName;
}

// A record the uninstall saves instead of putting back.
struct Saved {
    StoreKind store = StoreKind::Disabled;
    EntryRow row;
    std::string conflict; // why importing it would replace what is there now; empty when not
};

std::string_view stateWord(StoreKind store) {
    switch (store) {
    case StoreKind::Safe:
        return "Allowed";
    case StoreKind::Appeared:
        return "Appeared";
    default:
        return "Disabled";
    }
}

class Uninstall {
  public:
    Uninstall(Engine& ctx, UninstallPlace& place) : ctx_(ctx), place_(place) {}

    UninstallReport run() {
        try {
            if (plan() && checkRights() && saveRecords() && moveBack() && putItemsBack() &&
                switchOff() && removeSaved() && removeStoreKeys() && removeSettings() &&
                removeLedger()) {
                removeEmptyParents();
                finish();
            }
        } catch (const std::exception& e) {
            stop(std::string("Unexpected failure: ") + e.what() + ".");
        }
        return std::move(report_);
    }

  private:
    basReg& reg() { return ctx_.reg; }

    void say(std::string line) { report_.lines.push_back(std::move(line)); }

    // Ends the report of an uninstall that did not complete.
    bool stop(const std::string& why) {
        say("Uninstall stopped: " + why);
        std::map<std::string, int> left;
        for (const auto& stores : uninstallStores())
            for (std::string_view a : {stores.safe, stores.disabled, stores.appeared})
                if (const int n = reg().aGetValues(a).Count; n > 0)
                    left[keyText(*reg().resolve(a))] += n;
        for (const auto& [key, n] : left)
            say("Left in " + key + ": " + std::to_string(n) + " entr" + (n == 1 ? "y" : "ies") +
                ".");
        say("Keelhold's files were kept and it still works; fix the cause and run the "
            "uninstall again.");
        return false;
    }

    bool plan() {
        for (const auto& stores : uninstallStores()) {
            const auto safeKey = reg().resolve(stores.safe);
            if (!safeKey)
                continue;
            const ListResult safe = reg().listValues(*safeKey);
            if (safe.code != kErrorSuccess && safe.code != kErrorFileNotFound)
                return stop("Keelhold could not read " + keyText(*safeKey) + " (" +
                            codeText(safe.code) + ").");
            // The lister brings names of older forms into the three-part form first, and
            // reads the full names of records whose names could not hold them.
            EntryRows rows;
            aGetSubKeys(ctx_, stores.safe, rows, true, true);
            for (const EntryRow& row : rows)
                planEntry(row);
            for (const auto& [records, kind] : {std::pair{stores.disabled, StoreKind::Disabled},
                                                std::pair{stores.appeared, StoreKind::Appeared}}) {
                const auto key = reg().resolve(records);
                if (!key)
                    continue;
                const ListResult listed = reg().listValues(*key);
                if (listed.code != kErrorSuccess && listed.code != kErrorFileNotFound)
                    return stop("Keelhold could not read " + keyText(*key) + " (" +
                                codeText(listed.code) + ").");
                EntryRows recordRows;
                aGetSubKeys(ctx_, records, recordRows, false, true);
                for (EntryRow& row : recordRows)
                    saved_.push_back({kind, std::move(row), conflictOf(row)});
            }
        }
        for (const Scope scope : {Scope::User, Scope::Machine})
            if (!takenInItems(reg(), scope).empty())
                itemScopes_.push_back(scope);
        // A copy set up for one user leaves the value that starts another copy for all users.
        const bool oneUser = installedForOneUser(ctx_);
        for (std::string_view run : ownRunValueLocations())
            for (const RawValue& value : reg().listValues(*reg().resolve(run)).values)
                if (equalsIgnoringCase(value.name, kOwnRunValueName) &&
                    isKeelholdStartValue(value) &&
                    !(oneUser && run == alias::HlmRun && !startsThisCopy(ctx_, run, value)))
                    ownValues_.push_back({std::string(run), value.name});
        return true;
    }

    // What stands where the record would go back: nothing, the same, or something else.
    enum class Standing { Nothing, Same, Other };
    Standing standingOf(const EntryRow& row) {
        if (!reg().resolve(row.location.alias()))
            return Standing::Nothing;
        const StoredValue value = storedValueOf(row);
        if (row.subkeyEntry) {
            const SubkeyRead there = readSubkey(reg(), row.location.alias(), row.valueName);
            if (there.code != kErrorSuccess)
                return Standing::Nothing;
            const auto section = unpackSubkey(value.data);
            return there.holdsKeys || !section || packSubkey(there.values) != value.data
                       ? Standing::Other
                       : Standing::Same;
        }
        const ReadResult there = reg().aReadValue(row.location.alias(), row.valueName);
        if (!there.value)
            return Standing::Nothing;
        return sameStoredValue(*there.value, value) ? Standing::Same : Standing::Other;
    }

    // Why putting the record back would replace what its place holds now; empty when not.
    std::string conflictOf(const EntryRow& row, Standing standing) {
        if (standing != Standing::Other)
            return {};
        return std::string(row.subkeyEntry ? "another section \"" : "another \"") +
               visibleText(row.valueName) + "\" is there now";
    }
    std::string conflictOf(const EntryRow& row) { return conflictOf(row, standingOf(row)); }

    void planEntry(const EntryRow& row) {
        const auto target = reg().resolve(row.location.alias());
        if (!target) {
            say("Saved instead of put back (no Run key to go to): " + visibleText(row.held.name));
            saved_.push_back({StoreKind::Safe, row, {}});
            return;
        }
        const Standing standing = standingOf(row);
        // A record that is not Keelhold's own as it stands never goes back by itself: it is
        // saved for the user to judge.
        if (row.flaw != RecordFlaw::None) {
            say("Saved instead of put back (" + row.flawText + "): " + visibleText(row.held.name));
            saved_.push_back({StoreKind::Safe, row, conflictOf(row, standing)});
            return;
        }
        // The Run key's own value (or a RunOnceEx key's other section of that number) stays;
        // the guarded one is saved, not written over it.
        if (standing == Standing::Other) {
            say("Saved instead of put back (" + keyText(*target) + " already holds another " +
                (row.subkeyEntry ? "section " : "") + "\"" + visibleText(row.valueName) +
                "\"): " + visibleText(row.held.name));
            saved_.push_back({StoreKind::Safe, row, conflictOf(row, standing)});
            return;
        }
        Move move;
        move.row = row;
        move.alreadyThere = standing == Standing::Same;
        moves_.push_back(std::move(move));
    }

    // Asks for every right needed before anything changes.
    bool checkRights() {
        std::set<std::pair<uint32_t, std::string>> asked;
        std::vector<std::string> refused;
        const auto ask = [&](const KeyRef& key) {
            if (!asked
                     .insert(
                         {key.root, foldCase(key.path) + (key.view == RegView::Wow32 ? "|32" : "")})
                     .second)
                return;
            // A missing key is judged by the right to create it under its parent.
            if (const int32_t code = reg().probeWrite(key); code != kErrorSuccess)
                refused.push_back(keyText(key) + " (" + codeText(code) + ")");
        };
        for (const Move& move : moves_) {
            ask(*reg().resolve(move.row.location.alias()));
            ask(*reg().resolve(move.row.held.where.alias()));
        }
        for (const Saved& saved : saved_)
            ask(*reg().resolve(saved.row.held.where.alias()));
        for (const auto& [run, name] : ownValues_)
            ask(*reg().resolve(run));
        for (const Scope scope : itemScopes_) {
            ask(*reg().resolve(intakeRunKey(scope)));
            if (const auto notes = takenInKey(reg(), scope))
                ask(*notes);
        }
        if (refused.empty())
            return true;
        for (const std::string& key : refused)
            say("Keelhold may not change " + key + ".");
        return stop("nothing was changed. An administrator (or the user those keys belong to) "
                    "has to run the uninstall.");
    }

    // The block that puts a record back where it came from; nothing for a record whose place
    // the registry editor cannot reach (a task, a service, a damaged or foreign record).
    std::optional<RestoreBlock> blockOf(const Saved& saved, std::string& why) {
        const EntryRow& row = saved.row;
        const auto place = row.location.place();
        const auto key = reg().resolve(row.location.alias());
        if (row.flaw == RecordFlaw::Damaged || row.flaw == RecordFlaw::Foreign) {
            why = row.flawText;
            return std::nullopt;
        }
        if (!place || !key ||
            (place->kind() != PlaceKind::Run && place->kind() != PlaceKind::RunOnce &&
             place->kind() != PlaceKind::RunOnceEx && place->kind() != PlaceKind::LogonValue)) {
            why = "its place is not a registry key";
            return std::nullopt;
        }
        RestoreBlock block;
        block.comment = std::string(stateWord(saved.store)) + ": \"" + visibleText(row.valueName) +
                        "\" (" + readableLocation(row.location) + ")";
        block.key = *key;
        const StoredValue value = storedValueOf(row);
        if (row.subkeyEntry) {
            auto section = unpackSubkey(value.data);
            if (!section) {
                why = "its section is damaged";
                return std::nullopt;
            }
            block.key.path += "\\" + row.valueName;
            block.values = std::move(*section);
        } else if (place->eachSubkey()) {
            // The entry is named by its subkey; the value is the place's own.
            block.key.path += "\\" + row.valueName;
            block.values.push_back({std::string(place->valueName()), value.type, value.data});
        } else {
            block.values.push_back({row.valueName, value.type, value.data});
        }
        if (auto problem = restoreProblem(block)) {
            why = *problem;
            return std::nullopt;
        }
        return block;
    }

    // Whether importing the whole file puts the record back: the disabled ones do; the ones
    // that appeared (the guard blocked them and nobody allowed them), that Keelhold did not
    // write, or that would replace what is there now wait as comments.
    std::string heldBackReason(const Saved& saved) {
        if (!saved.conflict.empty())
            return "Importing it would replace what is there: " + saved.conflict;
        if (saved.row.flaw == RecordFlaw::Unconfirmed)
            return "Keelhold did not write this allowed entry: another program may have";
        if (saved.store == StoreKind::Appeared)
            return "It appeared and the guard blocked it; nobody allowed it";
        return {};
    }

    bool saveRecords() {
        if (saved_.empty()) {
            say("There were no disabled or appeared entries to save.");
            return true;
        }
        std::vector<RestoreBlock> blocks;
        std::vector<KeptRecord> kept;
        std::vector<std::string> keptLines;
        int heldBack = 0;
        for (const Saved& saved : saved_) {
            std::string why;
            auto block = blockOf(saved, why);
            if (!block) {
                kept.push_back({saved.store, saved.row});
                keptLines.push_back("Not in the .reg file (" + why + "): \"" +
                                    visibleText(saved.row.valueName) + "\" (" +
                                    readableLocation(saved.row.location) + ").");
                continue;
            }
            block->heldBack = heldBackReason(saved);
            heldBack += block->heldBack.empty() ? 0 : 1;
            blocks.push_back(std::move(*block));
        }
        const char sep = place_.files.separator();
        if (!kept.empty()) {
            if (!place_.keptRecordsDocument)
                return stop("the entries the registry editor cannot take back could not be "
                            "saved; nothing was changed.");
            std::vector<std::string> inexact;
            const std::string doc = place_.keptRecordsDocument(kept, inexact);
            const std::string path = place_.documentsFolder + sep + keptFileName(place_.stamp);
            const FileResult written = place_.files.replace(path, doc);
            if (!written)
                return stop("the entries the registry editor cannot take back could not be saved "
                            "to " +
                            path + " (" + written.message + "); nothing was changed.");
            report_.keptFile = path;
            report_.kept = static_cast<int>(kept.size());
            for (std::string& line : keptLines)
                say(std::move(line));
            for (const std::string& name : inexact)
                say("Its name could not be kept exactly in " + path + ": " + visibleText(name));
            say("Saved " + std::to_string(kept.size()) + " entr" +
                (kept.size() == 1 ? "y" : "ies") + " that the registry editor cannot put back to " +
                path + "; \"keelholdc import\" reads it once Keelhold is installed again.");
        }
        const int count = static_cast<int>(blocks.size());
        if (count > 0) {
            const std::string path = place_.documentsFolder + sep + exportFileName(place_.stamp);
            const FileResult written = place_.files.replace(path, formatRestoreFile(blocks));
            if (!written)
                return stop("the disabled and appeared entries could not be saved to " + path +
                            " (" + written.message + "); nothing was changed.");
            report_.exportFile = path;
            report_.saved = count;
            std::string line = "Saved " + std::to_string(count) + " entr" +
                               (count == 1 ? "y that does" : "ies that do") +
                               " not go back by themselves (disabled, appeared) to " + path + ".";
            if (count > heldBack)
                line += " Open that file to put " +
                        std::string(count - heldBack == 1 ? "the disabled one" : "the others") +
                        " back where they came from.";
            if (heldBack > 0)
                line += " " + std::to_string(heldBack) + (heldBack == 1 ? " is" : " are") +
                        " in it as comments (appeared and never allowed, or in the way of what "
                        "is there now), to put back one by one.";
            say(line);
        }
        return true;
    }

    bool moveBack() {
        for (Move& move : moves_) {
            MoveOutcome result;
            if (move.alreadyThere) {
                const int32_t code = deleteValue(reg(), listedSlot(move.row));
                if (code != kErrorSuccess)
                    result = {MoveResult::SourceKept, code, listedSlot(move.row), false};
            } else {
                // The move rule: the Run key first; a SAFE copy that stays takes it out again.
                result = moveValue(reg(), listedSlot(move.row), runKeySlot(move.row),
                                   storedValueOf(move.row));
            }
            if (result.moved()) {
                move.done = true;
                ++report_.putBack;
                continue;
            }
            const KeyRef target = *reg().resolve(move.row.location.alias());
            const bool targetRefused =
                result.result == MoveResult::NotWritten || result.result == MoveResult::Conflict;
            std::string why = targetRefused ? keyText(target) + " refused \"" + move.row.valueName +
                                                  "\" (" + codeText(result.code) + ")"
                                            : keyText(*reg().resolve(move.row.held.where.alias())) +
                                                  " kept \"" + move.row.valueName + "\" (" +
                                                  codeText(result.code) + ")";
            undoMoves();
            return stop(why + "; the entries already put back were returned to the guard.");
        }
        if (report_.putBack > 0)
            say("Put " + std::to_string(report_.putBack) + " guarded entr" +
                (report_.putBack == 1 ? "y back into its Run key."
                                      : "ies back into their Run keys."));
        return true;
    }

    // Puts one moved entry back under the guard, by the same rule: SAFE first.
    bool undoOne(const Move& move) {
        if (!writeValue(reg(), listedSlot(move.row), storedValueOf(move.row), fullNameOf(move.row))
                 .moved())
            return false;
        if (!move.alreadyThere)
            deleteValue(reg(), runKeySlot(move.row));
        return true;
    }

    void undoMoves() {
        for (auto it = moves_.rbegin(); it != moves_.rend(); ++it) {
            if (!it->done)
                continue;
            if (undoOne(*it)) {
                it->done = false;
                --report_.putBack;
            } else {
                say("\"" + it->row.valueName +
                    "\" stays in its Run key: it could not be returned "
                    "to the guard.");
            }
        }
    }

    // The Startup-folder items the intake took in go back into their folders; one that cannot
    // stays a Run value, which starts it just the same.
    bool putItemsBack() {
        if (itemScopes_.empty())
            return true;
        const ItemsBack back = putTakenInItemsBack(ctx_);
        if (back.putBack > 0)
            say("Put " + std::to_string(back.putBack) + " Startup item" +
                (back.putBack == 1 ? " back into its Startup folder."
                                   : "s back into their Startup folders."));
        for (const std::string& line : back.notes)
            say(line);
        if (!back.keptAt.empty()) {
            std::string line = std::to_string(back.keptAt.size()) +
                               (back.keptAt.size() == 1 ? " item" : " items") +
                               " Keelhold took in from a Startup folder, whose entries are gone "
                               "or saved in the export, stay where Keelhold kept them:";
            for (const std::string& path : back.keptAt)
                line += " \"" + path + "\"";
            say(line + ".");
        }
        return true;
    }

    bool switchOff() {
        ctx_.state.isGuardEnabled = false;
        if (!ctx_.settings.write(std::string(setting::SectionSettings),
                                 std::string(setting::KeyEnabled), std::string(setting::False)))
            return stop("the guard's setting could not be switched off; the entries are back in "
                        "their Run keys.");
        for (const auto& [run, name] : ownValues_) {
            const int32_t code = reg().removeValue(run, name);
            if (code != kErrorSuccess)
                return stop("Keelhold's own Run value in " + keyText(*reg().resolve(run)) +
                            " could not be deleted (" + codeText(code) + ").");
        }
        if (!ownValues_.empty())
            say("Removed Keelhold's own Run value.");
        return true;
    }

    bool removeSaved() {
        for (const Saved& saved : saved_) {
            const int32_t code = deleteValue(reg(), saved.row.held);
            if (code != kErrorSuccess)
                return stop("\"" + visibleText(saved.row.held.name) +
                            "\" could not be deleted from " +
                            keyText(*reg().resolve(saved.row.held.where.alias())) + " (" +
                            codeText(code) + "); it is saved in the export as well.");
        }
        return true;
    }

    bool removeStoreKeys() {
        // The notes of the Startup items taken in: each item went back or is told of above.
        for (const Scope scope : itemScopes_) {
            const int32_t code = forgetAllTakenIn(ctx_, scope);
            const auto key = takenInKey(reg(), scope);
            if (code != kErrorSuccess && key)
                return stop(keyText(*key) + " could not be deleted (" + codeText(code) + ").");
            if (key)
                if (auto parent = parentKey(*key))
                    parents_.push_back(*parent);
        }
        // The known tasks and services are the guard's own notes, not entries: no copy.
        for (Scope scope : {Scope::User, Scope::Machine}) {
            const int32_t code = forgetBaseline(reg(), scope);
            const auto key = reg().resolve(knownStore(scope));
            if (code != kErrorSuccess && key)
                return stop(keyText(*key) + " could not be deleted (" + codeText(code) + ").");
            if (key)
                if (auto parent = parentKey(*key))
                    parents_.push_back(*parent);
        }
        for (const auto& stores : uninstallStores())
            for (std::string_view a : {stores.safe, stores.disabled, stores.appeared}) {
                const auto key = reg().resolve(a);
                if (!key)
                    continue;
                const ListResult listed = reg().listValues(*key);
                if (listed.code == kErrorFileNotFound)
                    continue;
                // The full names kept beside records go with them; their key goes first.
                KeyRef names = *key;
                names.path.append("\\").append(kFullNamesSubkey);
                if (reg().listValues(names).values.empty())
                    reg().deleteLeafKey(names);
                if (listed.code != kErrorSuccess || !listed.values.empty())
                    return stop(keyText(*key) + " is not empty: something was added to it during "
                                                "the uninstall.");
                const int32_t code = reg().deleteLeafKey(*key);
                if (code != kErrorSuccess && code != kErrorFileNotFound)
                    return stop(keyText(*key) + " could not be deleted (" + codeText(code) + ").");
                if (auto parent = parentKey(*key))
                    parents_.push_back(*parent);
            }
        return true;
    }

    bool removeSettings() {
        for (std::string_view section : settingsSections()) {
            const std::string name(section);
            for (const std::string& key :
                 ctx_.settings.keys(name).value_or(std::vector<std::string>{}))
                if (!ctx_.settings.remove(name, key))
                    return stop("the setting " + name + "\\" + key + " could not be removed.");
            const KeyRef key = settingsKey(section);
            const int32_t code = reg().deleteLeafKey(key);
            if (code != kErrorSuccess && code != kErrorFileNotFound)
                return stop(keyText(key) + " could not be deleted (" + codeText(code) + ").");
            if (auto parent = parentKey(key))
                parents_.push_back(*parent);
        }
        say("Removed Keelhold's settings.");
        return true;
    }

    // The ledger of Keelhold's own writes goes last: nothing it speaks of is left. Its witness
    // goes first, so that a give-back cut short never leaves a witness without its ledger (the
    // sign of a ledger another program deleted) for a later install to tell.
    bool removeLedger() {
        const KeyRef root{kHkeyCurrentUser, "Software\\Keelhold", RegView::Native};
        const int32_t witness = reg().deleteValue(root, std::string(kLedgerWitness)).code;
        if (witness != kErrorSuccess && witness != kErrorFileNotFound)
            return stop(keyText(root) + " could not be emptied (" + codeText(witness) + ").");
        const KeyRef key{kHkeyCurrentUser, std::string(kLedgerPath), RegView::Native};
        for (const RawValue& value : reg().listValues(key).values) {
            const int32_t code = reg().deleteValue(key, value.name).code;
            if (code != kErrorSuccess && code != kErrorFileNotFound)
                return stop(keyText(key) + " could not be emptied (" + codeText(code) + ").");
        }
        const int32_t code = reg().deleteLeafKey(key);
        if (code != kErrorSuccess && code != kErrorFileNotFound)
            return stop(keyText(key) + " could not be deleted (" + codeText(code) + ").");
        if (auto parent = parentKey(key))
            parents_.push_back(*parent);
        return true;
    }

    // Keelhold's own keys above its stores and settings go when nothing is left in them; a
    // key that still holds something stays.
    void removeEmptyParents() {
        std::set<std::pair<uint32_t, std::string>> tried;
        for (const KeyRef& key : parents_) {
            if (!tried.insert({key.root, foldCase(key.path)}).second)
                continue;
            const ListResult listed = reg().listValues(key);
            if (listed.code == kErrorSuccess && listed.values.empty())
                reg().deleteLeafKey(key);
        }
    }

    void finish() {
        if (place_.otherProfiles > 0)
            say(std::to_string(place_.otherProfiles) + " other user profile" +
                (place_.otherProfiles == 1 ? "" : "s") +
                " on this computer keep their own Keelhold settings and records. Programs "
                "that Keelhold started for such a user at log-on do not start any more until "
                "that user gives them back: run \"Keelhold.exe /uninstall\" as that user (the "
                "portable zip's Keelhold.exe will do), or install Keelhold again.");
        report_.completed = true;
        say("Keelhold gave everything back.");
    }

    Engine& ctx_;
    UninstallPlace& place_;
    UninstallReport report_;
    std::vector<Move> moves_;
    std::vector<Saved> saved_;
    std::vector<std::pair<std::string, std::string>> ownValues_; // location alias, value name
    std::vector<KeyRef> parents_;
    std::vector<Scope> itemScopes_; // scopes with notes of Startup items taken in
};

} // namespace

UninstallReport uninstallKeelhold(Engine& ctx, UninstallPlace& place) {
    return Uninstall(ctx, place).run();
}

bool pointOwnRunValueHere(Engine& ctx) {
    bool ok = true;
    const std::string data = ownRunValueData(ctx.exe);
    // A copy set up for one user never takes over the value that starts Keelhold for all; one
    // that starts this very copy (left by an earlier setup of it) becomes the user's own.
    const bool oneUser = installedForOneUser(ctx);
    bool startsHereForAll = false;
    for (std::string_view run : ownRunValueLocations()) {
        const auto key = ctx.reg.resolve(run);
        if (!key)
            continue;
        for (const RawValue& value : ctx.reg.listValues(*key).values) {
            if (!equalsIgnoringCase(value.name, kOwnRunValueName) || !isKeelholdStartValue(value))
                continue;
            if (oneUser && run == alias::HlmRun) {
                startsHereForAll = startsHereForAll || startsThisCopy(ctx, run, value);
                continue;
            }
            ok = ctx.reg.aSetValue(run, value.name, data) == kErrorSuccess && ok;
        }
    }
    if (startsHereForAll) {
        // The user's value first; the machine's goes only once that one is written.
        const Slot userOwn{std::string(alias::HcuRun), std::string(kOwnRunValueName)};
        const ReadResult there = ctx.reg.aReadValue(userOwn.where.alias(), userOwn.name);
        const bool userStarts = there.value && isKeelholdStartValue(*there.value);
        if (there.value && !userStarts)
            return false; // another program's value of that name is never written over
        if (!userStarts &&
            ctx.reg.aSetValue(userOwn.where.alias(), userOwn.name, data) != kErrorSuccess)
            return false;
        ok = deleteValue(ctx.reg, {std::string(alias::HlmRun), std::string(kOwnRunValueName)}) ==
                 kErrorSuccess &&
             ok;
    }
    return ok;
}

} // namespace keelhold
