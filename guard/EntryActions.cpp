// Check-box changes, Edit and Remove on one entry, written straight into the registry: each
// into the store of the entry's scope, by the move rule, with every refusal told.
#include "guard/EntryActions.h"

#include <exception>
#include <optional>

#include "guard/Lister.h"
#include "guard/ScheduledEntries.h"
#include "guard/Locations.h"
#include "guard/ProgramFile.h"
#include "guard/Records.h"
#include "guard/Refusals.h"
#include "guard/Rights.h"
#include "guard/TaskManagerSwitch.h"
#include "services/Text.h"

namespace keelhold {

namespace {

bool sameEntry(const EntryRow& a, const EntryRow& b) {
    return a.valueName == b.valueName && a.origin == b.origin && a.location == b.location &&
           a.source == b.source;
}

// The row of the entry now, which a refill during a dialog may have moved.
std::optional<size_t> findRow(const EntryList& list, const EntryRow& entry,
                              std::optional<size_t> hint) {
    if (hint && *hint < list.count() && sameEntry(list.row(*hint), entry))
        return hint;
    for (size_t i = 0; i < list.count(); ++i)
        if (sameEntry(list.row(i), entry))
            return i;
    return std::nullopt;
}

// The store kind of the view on show: where the view's rows keep their records. Nothing for
// the current view with the guard off (the Run keys) and for no view.
std::optional<StoreKind> storeOfView(View view, bool guardEnabled) {
    switch (view) {
    case View::Disabled:
        return StoreKind::Disabled;
    case View::Appeared:
        return StoreKind::Appeared;
    case View::Current:
        if (guardEnabled)
            return StoreKind::Safe;
        return std::nullopt;
    case View::None:
        break;
    }
    return std::nullopt;
}

// An action on an entry that starts for all users, or on a record that an earlier version
// kept in the machine's store, changes machine-wide locations.
bool touchesMachine(const EntryRow& row) {
    return scopeOf(row.location) == Scope::Machine ||
           (!row.source.empty() && scopeOf(row.source) == Scope::Machine);
}

// Without the rights, a machine-wide action is not tried: the user hears why and may restart
// Keelhold as administrator. True when the action may go on.
bool mayAct(GuardContext& ctx, const EntryRow& row, const std::string& title) {
    if (!needsAdministrator(ctx, row))
        return true;
    if (offerRestartAsAdministrator(ctx,
                                    "\"" + row.name +
                                        "\" starts for all users of this computer, or Keelhold "
                                        "keeps its record for all users. Changing it needs an "
                                        "administrator.",
                                    title))
        ctx.ui.endProgram();
    return false;
}

} // namespace

bool needsAdministrator(GuardContext& ctx, const EntryRow& row) {
    return touchesMachine(row) && !hasMachineRights(ctx);
}

namespace {

void refillView(GuardContext& ctx) {
    switch (viewOnShow(ctx.Label1.text())) {
    case View::Disabled:
        fnCheckWholeStartup(ctx, kModeDisabled, ctx.lstEntry, ctx.Label1);
        describeSavedTasks(ctx.lstEntry);
        break;
    case View::Appeared:
        fnCheckWholeStartup(ctx, kModeAppeared, ctx.lstEntry, ctx.Label1);
        break;
    case View::Current:
    case View::None:
        fnCheckWholeStartup(ctx, currentViewMode(ctx.state.isGuardEnabled), ctx.lstEntry,
                            ctx.Label1);
        appendScheduledRows(ctx, ctx.lstEntry);
        break;
    }
}

// Records of the same entry with the same command line in the other store kinds (a disabled
// entry that was also left in Appeared): they go with it. One with another command line is
// another entry of the same name and stays.
void dropTwins(GuardContext& ctx, const EntryRow& row, const StoredValue& value) {
    for (StoreKind kind : {StoreKind::Disabled, StoreKind::Appeared}) {
        const Slot twin{std::string(recordStore(kind, row)), recordName(row)};
        if (twin.alias == row.source && twin.name == row.storedName)
            continue;
        const ReadResult there = ctx.reg.aReadValue(twin.alias, twin.name);
        if (there.value && sameStoredValue(*there.value, value))
            deleteValue(ctx.reg, twin);
    }
}

void enable(GuardContext& ctx, const EntryRow& row) {
    const std::string title = "Enable Entry";
    Refusals refusals;
    if (mayAct(ctx, row, title)) {
        const StoredValue value = storedValueOf(row);
        MoveOutcome outcome;
        if (ctx.state.isGuardEnabled) {
            const RecordTarget target = recordTarget(ctx.reg, StoreKind::Safe, row, value);
            outcome = moveValue(ctx.reg, listedSlot(row), target.place, value, target.fullName);
            refusals.add(row.name, "move it into Keelhold's allowed entries", outcome);
        } else {
            // By its alias: an entry of "HLM\RUN32" goes back into the 32-bit view.
            outcome = moveValue(ctx.reg, listedSlot(row), runKeySlot(row), value);
            refusals.add(row.name, "put it back into its Run key", outcome);
        }
        if (outcome.moved())
            dropTwins(ctx, row, value);
    }
    refillView(ctx);
    reportRefusals(ctx, refusals, title);
}

// A value in its Run key that Task Manager switched off: ticking it switches it on there (the
// form Task Manager itself writes); the value stays where it is.
void switchOnInTaskManager(GuardContext& ctx, const EntryRow& row) {
    const std::string title = "Enable Entry";
    Refusals refusals;
    if (mayAct(ctx, row, title)) {
        const int32_t code =
            followRunValueEvent(ctx.reg, RunValueEvent::SwitchedOn, row.location, row.valueName);
        if (code != kErrorSuccess)
            refusals.add(row.name, "switch it on in Task Manager's startup list", code,
                         runKeySlot(row));
    }
    refillView(ctx);
    reportRefusals(ctx, refusals, title);
}

void disable(GuardContext& ctx, const EntryRow& row) {
    const std::string title = "Disable Entry";
    Refusals refusals;
    if (mayAct(ctx, row, title)) {
        const StoredValue value = storedValueOf(row);
        const RecordTarget target = recordTarget(ctx.reg, StoreKind::Disabled, row, value);
        refusals.add(row.name, "move it into Disabled Programs",
                     moveValue(ctx.reg, listedSlot(row), target.place, value, target.fullName));
    }
    fnCheckWholeStartup(ctx, currentViewMode(ctx.state.isGuardEnabled), ctx.lstEntry, ctx.Label1);
    reportRefusals(ctx, refusals, title);
}

// True when the command line's program file can be found.
bool programFileFound(GuardContext& ctx, const std::string& command) {
    try {
        const std::string path = programPathOf(ctx.env, ctx.fs, command);
        return !path.empty() && ctx.fs.exists(path);
    } catch (const std::exception&) {
        return false;
    }
}

// The edited command line as the value it becomes: a string of the entry's own kind (an
// expandable string stays expandable), REG_SZ for entries of any other type.
StoredValue editedValue(const EntryRow& row, const std::string& answer) {
    const uint32_t type = row.type == kRegExpandSz ? kRegExpandSz : kRegSz;
    return {type, stringData(answer)};
}

// Writes the edited value where the view keeps the entry: in place, or, for a record an
// earlier version kept in the machine's store for a user's entry, into the user's store
// (the old record goes once the new one is written).
MoveOutcome writeEdit(GuardContext& ctx, const EntryRow& row, std::optional<StoreKind> kind,
                      const StoredValue& value) {
    const Slot listed = listedSlot(row);
    if (kind) {
        const std::string store(recordStore(*kind, row));
        if (listed.alias != store) {
            const RecordTarget target = recordTarget(ctx.reg, *kind, row, value);
            return moveValue(ctx.reg, listed, target.place, value, target.fullName);
        }
    }
    const int32_t code = ctx.reg.aSetTypedValue(listed.alias, listed.name, value.type, value.data);
    if (code != kErrorSuccess)
        return {MoveResult::NotWritten, code, listed, false};
    return {MoveResult::Moved, 0, {}, true};
}

} // namespace

View viewOnShow(const std::string& title) {
    const std::string folded = foldCase(title);
    if (folded.find("disabled") != std::string::npos)
        return View::Disabled;
    if (folded.find("appeared") != std::string::npos)
        return View::Appeared;
    if (folded.find("current") != std::string::npos)
        return View::Current;
    return View::None;
}

int32_t currentViewMode(bool guardEnabled) {
    return guardEnabled ? kModeCurrentGuardOn : kModeCurrentGuardOff;
}

void fnEntryClicked(GuardContext& ctx, size_t row) {
    try {
        if (row >= ctx.lstEntry.count())
            return;
        const EntryRow entry = ctx.lstEntry.row(row);
        if (isScheduledEntry(entry)) {
            // Tasks and services stay where they are: switched there, never moved.
            if (mayAct(ctx, entry, std::string(kAppName))) {
                const std::string error = scheduledEntryClicked(ctx, entry);
                if (!error.empty())
                    ctx.ui.messageBox(error, std::string(kAppName));
            }
            refillView(ctx);
            return;
        }
        if (entry.checked && entry.taskManagerOff && listedSlot(entry) == runKeySlot(entry))
            switchOnInTaskManager(ctx, entry);
        else if (entry.checked)
            enable(ctx, entry);
        else
            disable(ctx, entry);
    } catch (const std::exception& e) {
        ctx.ui.messageBox("Keelhold could not change the entry. The list now shows what the "
                          "registry holds.\n\nDetails: fnEntryClicked : " +
                          std::string(e.what()));
        refillView(ctx);
    }
}

void editSelectedEntry(GuardContext& ctx) {
    try {
        const auto selected = ctx.lstEntry.selected();
        if (!selected)
            return;
        const EntryRow entry = ctx.lstEntry.row(*selected);
        if (isScheduledEntry(entry)) {
            ctx.ui.messageBox("What \"" + entry.name +
                                  "\" starts is changed in Windows' Task Scheduler or Services, "
                                  "not in Keelhold.",
                              "Edit Entry");
            return;
        }
        const View view = viewOnShow(ctx.Label1.text());
        const bool guardEnabled = ctx.state.isGuardEnabled;
        if (entry.subkeyEntry) {
            // Several command lines in one subkey: one text cannot stand for them.
            ctx.ui.messageBox("\"" + entry.name +
                                  "\" is a RunOnceEx section with several commands. Edit them "
                                  "in the Registry Editor; Keelhold keeps the section whole.",
                              "Edit Entry");
            return;
        }
        if (view != View::None && !mayAct(ctx, entry, "Edit Entry"))
            return;
        const std::string answer =
            ctx.ui.inputBox("Edit and Change the Entry", "Edit Entry", entry.rawData);
        if (answer.empty())
            return;
        if (isBlank(trim(answer))) {
            ctx.ui.messageBox("The command line cannot be blank. The entry \"" + entry.name +
                                  "\" was not changed.",
                              "Edit Entry");
            return;
        }
        if (!programFileFound(ctx, answer) &&
            !ctx.ui.okCancel("The program file of this command line does not exist:\n" +
                                 fnCleanCommand(answer) +
                                 "\n\nThe entry will not start until the file is there. "
                                 "Save the command line anyway?",
                             "Edit Entry"))
            return;
        // No view on show: the row takes the text, and nothing is written.
        const StoredValue edited = editedValue(entry, answer);
        if (view != View::None) {
            const auto kind = storeOfView(view, guardEnabled);
            const MoveOutcome outcome = writeEdit(ctx, entry, kind, edited);
            if (!outcome.moved()) {
                Refusals refusals;
                refusals.add(entry.name, "save the new command line", outcome);
                reportRefusals(ctx, refusals, "Edit Entry");
                return;
            }
            if (kind && listedSlot(entry).alias != recordStore(*kind, entry)) {
                // Moved into the store of its scope: the list shows it from there.
                refillView(ctx);
                return;
            }
        }
        if (auto index = findRow(ctx.lstEntry, entry, selected)) {
            ctx.lstEntry.setCommand(*index, fnCleanCommand(answer));
            ctx.lstEntry.setRawData(*index, answer);
            ctx.lstEntry.setStored(*index, edited.type, edited.data);
        }
    } catch (const std::exception& e) {
        ctx.ui.messageBox("Keelhold could not save the new command line.\n\nDetails: edit2 : " +
                          std::string(e.what()));
    }
}

void removeSelectedEntry(GuardContext& ctx) {
    try {
        const auto selected = ctx.lstEntry.selected();
        if (!selected)
            return;
        const EntryRow entry = ctx.lstEntry.row(*selected);
        if (viewOnShow(ctx.Label1.text()) == View::None)
            return;
        if (!ctx.ui.okCancel("Do you really want to delete " + entry.name + " ?"))
            return;
        if (!mayAct(ctx, entry, std::string(kAppName)))
            return;
        if (isScheduledEntry(entry)) {
            const std::string error = removeScheduledEntry(ctx, entry);
            if (!error.empty())
                ctx.ui.messageBox(error, std::string(kAppName));
            refillView(ctx);
            return;
        }
        const Slot listed = listedSlot(entry);
        const int32_t code = deleteValue(ctx.reg, listed);
        if (code != kErrorSuccess) {
            Refusals refusals;
            refusals.add(entry.name, "remove it", code, listed);
            reportRefusals(ctx, refusals, std::string(kAppName));
            return;
        }
        if (auto index = findRow(ctx.lstEntry, entry, selected))
            ctx.lstEntry.remove(*index);
    } catch (const std::exception& e) {
        ctx.ui.messageBox(std::string("remove2_ItemCheck : ") + e.what());
    }
}

} // namespace keelhold
