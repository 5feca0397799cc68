// The actions on one entry, by its kind and by where it is now: a value or section in its Run
// key, a record in one of the stores, a scheduled task or a service (or a record of one).
#include "guard/Actions.h"
#include "guard/KindActions.h"

#include <optional>

#include "guard/history/HistoryRecording.h"
#include "guard/LocationNames.h"
#include "guard/Locations.h"
#include "guard/stores/RecordFlaws.h"
#include "guard/sources/LogonValues.h"
#include "guard/Rights.h"
#include "guard/sources/ScheduledEntries.h"
#include "guard/sources/ServiceEntries.h"
#include "guard/sources/Sources.h"
#include "guard/stores/StartupBaseline.h"
#include "guard/sources/TaskManagerSwitch.h"
#include "guard/sources/TaskEntries.h"
#include "services/Text.h"

namespace keelhold {

namespace {

using ActionResult = ActionOutcome::Result;

ActionOutcome result(ActionResult r, std::string message = {}) {
    ActionOutcome out;
    out.result = r;
    out.message = std::move(message);
    return out;
}

// The store kind that holds the row's record; nothing for a row listed where it starts.
std::optional<StoreKind> heldIn(const EntryRow& row) {
    if (row.held.where.empty())
        return std::nullopt;
    return storeKindOf(row.held.where);
}

// An action on an entry that starts for all users, or on a record that an earlier version
// kept in the machine's store, changes machine-wide places.
bool touchesMachine(const EntryRow& row) {
    return row.location.scope() == Scope::Machine ||
           (!row.held.where.empty() && row.held.where.scope() == Scope::Machine);
}

// A move by the move rule, told as the outcome.
ActionOutcome moved(const EntryRow& row, const Slot& to, const MoveOutcome& move,
                    const std::string& words) {
    ActionOutcome out;
    out.refusals.add(row.name, words, move);
    if (move.moved()) {
        out.moves.push_back({listedSlot(row), to});
        return out;
    }
    out.result = ActionResult::Refused;
    return out;
}

// Records of the same entry with the same value in the other store kinds (a disabled entry
// that was also left in Appeared): they go with it. One with another value is another entry of
// the same name and stays.
void dropTwins(Engine& engine, const EntryRow& row, const StoredValue& value) {
    for (StoreKind kind : {StoreKind::Disabled, StoreKind::Appeared}) {
        const Slot twin{std::string(recordStore(kind, row)), recordName(row)};
        if (twin.where == row.held.where && twin.name == row.held.name)
            continue;
        const ReadResult there = engine.reg.aReadValue(twin.where.alias(), twin.name);
        if (there.value && sameStoredValue(*there.value, value))
            deleteValue(engine.reg, twin);
    }
}

// --- Values of Run keys and RunOnceEx sections, and their records.

// Into the record store of the kind: held where it starts, moved where it is a record.
ActionOutcome keepIn(Engine& engine, const EntryRow& row, StoreKind kind,
                     const std::string& words) {
    const auto from = heldIn(row);
    if (from == kind)
        return result(ActionResult::Already);
    if (!from) {
        const HoldOutcome held = holdEntry(engine, row, kind);
        ActionOutcome out;
        if (held.result == HoldResult::NeedsAdministrator)
            return result(ActionResult::NeedsAdministrator);
        MoveOutcome move;
        move.written = held.written;
        move.code = held.status.code;
        move.failedAt = {held.status.where, held.status.name};
        move.switchCode = held.followUp.code;
        switch (held.result) {
        case HoldResult::Held:
            move.result = MoveResult::Moved;
            if (!held.followUp.ok())
                move.failedAt = runKeySlot(row);
            break;
        case HoldResult::NotRecorded:
            move.result =
                held.status.code == kErrorConflict ? MoveResult::Conflict : MoveResult::NotWritten;
            break;
        case HoldResult::NotTakenOut:
            move.result = MoveResult::SourceKept;
            break;
        case HoldResult::Duplicated:
        case HoldResult::NeedsAdministrator:
            move.result = MoveResult::Duplicated;
            break;
        }
        return moved(row, held.record, move, words);
    }
    const StoredValue value = storedValueOf(row);
    const RecordTarget target = recordTarget(engine.reg, kind, row, value);
    ActionOutcome out =
        moved(row, target.place,
              moveValue(engine.reg, listedSlot(row), target.place, value, target.fullName), words);
    if (out.result == ActionResult::Done && (kind == StoreKind::Safe))
        dropTwins(engine, row, value);
    return out;
}

// Allowed: into the allowed entries with the guard on, back into its Run key with it off.
ActionOutcome allowValue(Engine& engine, const EntryRow& row) {
    const bool guard = engine.state.isGuardEnabled;
    const auto from = heldIn(row);
    if (!from) {
        // Still in its Run key: with the guard on it goes into the store (keelholdc's allow);
        // a value Task Manager switched off is switched on where it is.
        if (row.taskManagerOff) {
            ActionOutcome out;
            const int32_t code = followRunValueEvent(engine.reg, RunValueEvent::SwitchedOn,
                                                     row.location.alias(), row.valueName);
            out.refusals.add(row.name, "switch it on in Task Manager's startup list", code,
                             runKeySlot(row));
            if (code != kErrorSuccess)
                out.result = ActionResult::Refused;
            return out;
        }
        if (!guard)
            return result(ActionResult::Already);
        return keepIn(engine, row, StoreKind::Safe, actionWords(Action::Allow, true));
    }
    if (guard)
        return keepIn(engine, row, StoreKind::Safe, actionWords(Action::Allow, true));
    // By its alias: an entry of "HLM\RUN32" goes back into the 32-bit view.
    const StoredValue value = storedValueOf(row);
    ActionOutcome out =
        moved(row, runKeySlot(row), moveValue(engine.reg, listedSlot(row), runKeySlot(row), value),
              actionWords(Action::Allow, false));
    if (out.result == ActionResult::Done)
        dropTwins(engine, row, value);
    return out;
}

// The edited command line as the value it becomes: a string of the entry's own kind (an
// expandable string stays expandable), REG_SZ for entries of any other type.
StoredValue editedValue(const EntryRow& row, const std::string& answer) {
    const uint32_t type = row.type == kRegExpandSz ? kRegExpandSz : kRegSz;
    return {type, stringData(answer)};
}

// Written where the entry is kept: in place, or, for a record an earlier version kept in the
// machine's store for a user's entry, into the user's store (the old record goes once the new
// one is written).
ActionOutcome editValue(Engine& engine, const EntryRow& row, const std::string& command) {
    if (row.subkeyEntry)
        // Several command lines in one subkey: one text cannot stand for them.
        return result(ActionResult::NotForThisKind,
                      "\"" + row.name +
                          "\" is a RunOnceEx section with several commands. Edit them in the "
                          "Registry Editor; Keelhold keeps the section whole.");
    const StoredValue value = editedValue(row, command);
    const Slot listed = listedSlot(row);
    const std::string words = actionWords(Action::Edit, false);
    if (const auto kind = heldIn(row)) {
        const std::string store(recordStore(*kind, row));
        if (listed.where != store) {
            const RecordTarget target = recordTarget(engine.reg, *kind, row, value);
            return moved(row, target.place,
                         moveValue(engine.reg, listed, target.place, value, target.fullName),
                         words);
        }
    }
    ActionOutcome out;
    const int32_t code =
        engine.reg.aSetTypedValue(listed.where.alias(), listed.name, value.type, value.data);
    out.refusals.add(row.name, words, code, listed);
    out.result = code == kErrorSuccess ? ActionResult::Done : ActionResult::Refused;
    return out;
}

ActionOutcome removeValue(Engine& engine, const EntryRow& row) {
    ActionOutcome out;
    const Slot listed = listedSlot(row);
    const int32_t code = deleteValue(engine.reg, listed);
    out.refusals.add(row.name, actionWords(Action::Remove, false), code, listed);
    out.result = code == kErrorSuccess ? ActionResult::Done : ActionResult::Refused;
    return out;
}

} // namespace

ActionOutcome onValue(Engine& engine, const EntryRow& row, Action action,
                      const std::string& command) {
    switch (action) {
    case Action::Allow:
    case Action::Enable:
        return allowValue(engine, row);
    case Action::Disable:
        return keepIn(engine, row, StoreKind::Disabled, actionWords(action, false));
    case Action::Block:
        return keepIn(engine, row, StoreKind::Appeared, actionWords(action, false));
    case Action::Edit:
        return editValue(engine, row, command);
    case Action::Remove:
        return removeValue(engine, row);
    }
    return result(ActionResult::NotForThisKind);
}

// --- Single values Windows reads at log-on: Windows starts them, so they are never kept in the
// allowed entries; allowed, one goes back to its place and is known from then on.

ActionOutcome onLogonValue(Engine& engine, const EntryRow& row, Action action,
                           const std::string& command) {
    const auto from = heldIn(row);
    switch (action) {
    case Action::Allow:
    case Action::Enable: {
        if (!from)
            return result(ActionResult::Already);
        ActionOutcome out;
        const Change back = logonValueSource().putBack(engine, row);
        MoveOutcome move;
        move.code = back.status.code;
        move.failedAt = {back.status.where, back.status.name};
        if (!back.ok()) {
            move.result =
                back.status.code == kErrorConflict ? MoveResult::Conflict : MoveResult::NotWritten;
            out.refusals.add(row.name, "put it back into " + readableLocation(row.location), move);
            out.result = ActionResult::Refused;
            return out;
        }
        const int32_t code = deleteValue(engine.reg, listedSlot(row));
        if (code != kErrorSuccess) {
            move.result = MoveResult::SourceKept;
            move.code = code;
            move.failedAt = listedSlot(row);
            out.refusals.add(row.name, "take its record out of Keelhold's store", move);
            out.result = ActionResult::Refused;
            return out;
        }
        dropTwins(engine, row, storedValueOf(row));
        out.moves.push_back({listedSlot(row), runKeySlot(row)});
        return out;
    }
    case Action::Disable:
        return keepIn(engine, row, StoreKind::Disabled, actionWords(action, false));
    case Action::Block:
        return keepIn(engine, row, StoreKind::Appeared, actionWords(action, false));
    case Action::Edit: {
        if (from)
            return editValue(engine, row, command);
        // The value stands in a subkey the entry names; Windows' tools change it there.
        if (const auto place = row.location.place(); place && place->eachSubkey())
            return result(ActionResult::NotForThisKind,
                          "\"" + row.name + "\" (" + readableLocation(row.location) +
                              ") is changed in the Registry Editor, not in Keelhold.");
        // Known before it is written, so that the guard keeps what the user wrote.
        const Scope scope = row.location.scope();
        if (const int32_t code = writeKnown(engine.reg, scope, logonValueRecordName(row), command))
            return result(ActionResult::Refused, "The new command line of \"" + row.name +
                                                     "\" could not be recorded (" + codeText(code) +
                                                     "), so it was not saved.");
        return editValue(engine, row, command);
    }
    case Action::Remove: {
        if (from)
            return removeValue(engine, row);
        const Change out = logonValueSource().takeOut(engine, row);
        if (out.ok())
            return result(ActionResult::Done);
        return result(ActionResult::Refused,
                      "\"" + row.name + "\" (" + readableLocation(row.location) +
                          ") could not be changed: " + statusText(out.status) + ".");
    }
    }
    return result(ActionResult::NotForThisKind);
}

namespace {

// --- Scheduled tasks and services: switched where they are, never moved into a Run key.

ActionOutcome scheduledNotEdited(const EntryRow& row) {
    return result(ActionResult::NotForThisKind,
                  "What \"" + row.name +
                      "\" starts is changed in Windows' Task Scheduler or Services, not in "
                      "Keelhold.");
}

// The task's facts as the scheduler lists them now.
std::optional<TaskFacts> findTask(Engine& engine, const std::string& path) {
    if (!engine.tasks)
        return std::nullopt;
    for (const TaskFacts& task : engine.tasks->list().tasks)
        if (task.path == path)
            return task;
    return std::nullopt;
}

ActionOutcome deleteRecord(Engine& engine, const EntryRow& row) {
    const int32_t code = engine.reg.removeValue(row.held.where.alias(), row.held.name);
    if (code == kErrorSuccess)
        return result(ActionResult::Done);
    return result(ActionResult::Refused, "The record of \"" + row.name +
                                             "\" could not be deleted (" + codeText(code) + ").");
}

// Registered again from the definition saved when it was removed.
ActionOutcome putTaskBack(Engine& engine, const EntryRow& row) {
    const TaskResult registered = engine.tasks->registerXml(row.valueName, row.rawData);
    if (!registered.ok())
        return result(ActionResult::Refused,
                      "The task \"" + row.name +
                          "\" could not be registered again: " + registered.error +
                          ". Its saved definition stays in Keelhold's Disabled "
                          "entries.");
    // Known as it stands now, so that the guard does not take it for a newcomer.
    if (auto task = findTask(engine, row.valueName)) {
        const EntryRow now = taskRow(*task, engine.tasks->currentUser());
        writeKnown(engine.reg, now.location.scope(), taskRecordName(now), now.rawData);
    }
    if (const int32_t code = engine.reg.removeValue(row.held.where.alias(), row.held.name))
        return result(
            ActionResult::Refused,
            "The task \"" + row.name +
                "\" is registered again, but its saved definition could not be deleted (" +
                codeText(code) + ").");
    return result(ActionResult::Done);
}

// Enabled again and recorded as known; its Appeared record goes.
ActionOutcome allowTask(Engine& engine, const EntryRow& row) {
    const Change change = taskSource().putBack(engine, row);
    if (!change.ok())
        return result(ActionResult::Refused,
                      "The task \"" + row.name + "\" could not be enabled: " +
                          (change.status.step == Step::Record
                               ? "the task could not be recorded as known (" + change.status.where +
                                     ", " + codeText(change.status.code) + ")"
                               : change.status.detail) +
                          ".");
    const Scope scope = row.location.scope();
    if (const int32_t code =
            engine.reg.removeValue(storeAlias(StoreKind::Appeared, scope), taskRecordName(row)))
        return result(ActionResult::Refused,
                      "The task \"" + row.name +
                          "\" could not be enabled: the task runs again, but its "
                          "record stays in Appeared (" +
                          codeText(code) + ").");
    return result(ActionResult::Done);
}

ActionOutcome removeTask(Engine& engine, const EntryRow& row) {
    const bool record = heldIn(row).has_value();
    if (isSavedTaskDefinition(row) || (record && !findTask(engine, row.valueName)))
        return deleteRecord(engine, row);
    if (!findTask(engine, row.valueName))
        return result(ActionResult::Refused,
                      "The task \"" + row.name + "\" is not in the Task Scheduler any more.");
    std::string xml;
    const TaskResult read = engine.tasks->definition(row.valueName, xml);
    if (!read.ok() || xml.empty())
        return result(ActionResult::Refused, "The definition of the task \"" + row.name +
                                                 "\" could not be read, so it was not deleted: it "
                                                 "could not be put back.");
    // Saved first: deleted only once its definition can bring it back.
    const Scope scope = row.location.scope();
    const Slot saved{std::string(storeAlias(StoreKind::Disabled, scope)),
                     buildCompositeName(row.valueName, row.location.alias(), row.location.alias())};
    if (const int32_t code = engine.reg.aSetValue(saved.where.alias(), saved.name, xml))
        return result(ActionResult::Refused, "The definition of the task \"" + row.name +
                                                 "\" could not be saved (" + codeText(code) +
                                                 "), so it was not deleted.");
    const TaskResult removed = engine.tasks->remove(row.valueName);
    if (!removed.ok()) {
        deleteValue(engine.reg, saved);
        return result(ActionResult::Refused,
                      "The task \"" + row.name + "\" could not be deleted: " + removed.error + ".");
    }
    engine.reg.removeValue(
        storeAlias(StoreKind::Appeared, scope),
        buildCompositeName(row.valueName, row.location.alias(), row.location.alias()));
    ActionOutcome out;
    out.moves.push_back({listedSlot(row), saved});
    return out;
}

} // namespace

ActionOutcome onTask(Engine& engine, const EntryRow& row, Action action) {
    if (!engine.tasks)
        return result(ActionResult::Refused, "The Task Scheduler is not available here.");
    const bool record = heldIn(row).has_value();
    switch (action) {
    case Action::Allow:
    case Action::Enable:
        if (isSavedTaskDefinition(row))
            return putTaskBack(engine, row);
        return allowTask(engine, row);
    case Action::Disable: {
        if (record)
            return result(ActionResult::Already);
        const Change off = taskSource().takeOut(engine, row);
        if (!off.ok())
            return result(ActionResult::Refused,
                          "The task \"" + row.name +
                              "\" could not be disabled: " + off.status.detail + ".");
        return result(ActionResult::Done);
    }
    case Action::Block: {
        if (record)
            return result(ActionResult::Already);
        const HoldOutcome held = holdEntry(engine, row, StoreKind::Appeared);
        if (held.result == HoldResult::NeedsAdministrator)
            return result(ActionResult::NeedsAdministrator);
        if (!held.held())
            return result(ActionResult::Refused,
                          "The task \"" + row.name +
                              "\" could not be disabled: " + statusText(held.status) + ".");
        ActionOutcome out;
        out.moves.push_back({listedSlot(row), held.record});
        return out;
    }
    case Action::Remove:
        return removeTask(engine, row);
    case Action::Edit:
        break;
    }
    return scheduledNotEdited(row);
}

namespace {

// Its former start type back, recorded as known; its records in Appeared and Disabled go.
ActionOutcome allowService(Engine& engine, const EntryRow& row) {
    const std::string what = "The service \"" + row.name +
                             "\" could not be set to start with "
                             "Windows: ";
    const Change change = serviceSource().putBack(engine, row);
    if (!change.ok())
        return result(ActionResult::Refused,
                      what +
                          (change.status.step == Step::Record
                               ? "it could not be recorded as known (" + change.status.where +
                                     ", " + codeText(change.status.code) + ")"
                               : statusText(change.status)) +
                          ".");
    for (StoreKind kind : {StoreKind::Appeared, StoreKind::Disabled})
        if (const int32_t code = engine.reg.removeValue(storeAlias(kind, Scope::Machine),
                                                        serviceAppearedName(row.valueName)))
            return result(ActionResult::Refused,
                          what +
                              "it starts by itself again, but its record stays in Keelhold's "
                              "store (" +
                              codeText(code) + ").");
    return result(ActionResult::Done);
}

} // namespace

ActionOutcome onService(Engine& engine, const EntryRow& row, Action action) {
    if (!engine.services)
        return result(ActionResult::Refused, "The service manager is not available here.");
    const bool record = heldIn(row).has_value();
    switch (action) {
    case Action::Allow:
    case Action::Enable:
        return allowService(engine, row);
    case Action::Disable:
    case Action::Block: {
        if (record)
            return result(ActionResult::Already);
        // Record, then switch: the record keeps the start type it gets back.
        const StoreKind kind = action == Action::Block ? StoreKind::Appeared : StoreKind::Disabled;
        const HoldOutcome held = holdEntry(engine, row, kind);
        switch (held.result) {
        case HoldResult::Held: {
            ActionOutcome out;
            out.moves.push_back({listedSlot(row), held.record});
            return out;
        }
        case HoldResult::NeedsAdministrator:
            return result(ActionResult::NeedsAdministrator);
        case HoldResult::NotRecorded:
            return result(ActionResult::Refused,
                          "The service \"" + row.name + "\" could not be recorded (" +
                              codeText(held.status.code) + "), so it was not changed.");
        case HoldResult::NotTakenOut:
        case HoldResult::Duplicated:
            break;
        }
        return result(ActionResult::Refused,
                      "The service \"" + row.name +
                          "\" could not be switched to start on demand (" +
                          (held.status.code == kErrorAccessDenied
                               ? std::string("that needs administrator rights")
                               : codeText(held.status.code)) +
                          "). It still starts with Windows.");
    }
    case Action::Remove:
        if (record)
            return deleteRecord(engine, row);
        return result(ActionResult::NotForThisKind,
                      "Keelhold does not delete services. Clear the check box of \"" + row.name +
                          "\" to keep it from starting with Windows.");
    case Action::Edit:
        break;
    }
    return scheduledNotEdited(row);
}

bool needsAdministrator(Engine& engine, const EntryRow& entry) {
    return touchesMachine(entry) && !hasMachineRights(engine);
}

std::string actionWords(Action action, bool guardEnabled) {
    switch (action) {
    case Action::Allow:
    case Action::Enable:
        return guardEnabled ? "move it into Keelhold's allowed entries"
                            : "put it back into its Run key";
    case Action::Disable:
        return "move it into Disabled Programs";
    case Action::Block:
        return "move it into Appeared";
    case Action::Edit:
        return "save the new command line";
    case Action::Remove:
        break;
    }
    return "remove it";
}

namespace {

// A damaged or foreign record can only be deleted: moved anywhere, it would carry its fault
// there (a foreign one into a place of all users).
ActionOutcome onFlawedRecord(Engine& engine, const EntryRow& entry, Action action) {
    if (action != Action::Remove)
        return result(ActionResult::NotForThisKind,
                      "\"" + entry.name + "\" is left as it is: " + flawSentence(entry) +
                          ". Keelhold only deletes such a record.");
    if (entry.held.where.scope() == Scope::Machine && !hasMachineRights(engine))
        return result(ActionResult::NeedsAdministrator);
    return removeValue(engine, entry);
}

// An allowed entry another program wrote, allowed now by the user: written again by Keelhold,
// so that the ledger knows it.
ActionOutcome confirmAllowed(Engine& engine, const EntryRow& entry) {
    ActionOutcome out;
    const int32_t code = engine.reg.aSetTypedValue(entry.held.where.alias(), entry.held.name,
                                                   entry.type, entry.data);
    out.refusals.add(entry.name, "keep it in Keelhold's allowed entries", code, entry.held);
    if (code != kErrorSuccess)
        out.result = ActionResult::Refused;
    return out;
}

ActionOutcome applyOnce(Engine& engine, const EntryRow& entry, Action action,
                        const std::string& newCommand) {
    if (entry.flaw == RecordFlaw::Damaged || entry.flaw == RecordFlaw::Foreign)
        return onFlawedRecord(engine, entry, action);
    if (entry.flaw == RecordFlaw::Unconfirmed && engine.state.isGuardEnabled &&
        (action == Action::Allow || action == Action::Enable))
        return confirmAllowed(engine, entry);
    const auto place = entry.location.place();
    const bool scheduled =
        place && (place->kind() == PlaceKind::Tasks || place->kind() == PlaceKind::Services);
    // What the kind does not do is said before the rights are asked for.
    if (action == Action::Edit && (entry.subkeyEntry || scheduled))
        return scheduled ? scheduledNotEdited(entry) : editValue(engine, entry, newCommand);
    if (action == Action::Remove && place && place->kind() == PlaceKind::Services && !heldIn(entry))
        return onService(engine, entry, action);
    if (needsAdministrator(engine, entry))
        return result(ActionResult::NeedsAdministrator);
    // Each kind acts by its source; a record whose place names none is a value.
    if (EntrySource* source = sourceFor(entry))
        return source->act(engine, entry, action, newCommand);
    return onValue(engine, entry, action, newCommand);
}

} // namespace

namespace {

struct ActionNameRow {
    Action action;
    const char* name;
};

constexpr ActionNameRow kActionNames[] = {
    {Action::Allow, "allow"},   {Action::Block, "block"}, {Action::Disable, "disable"},
    {Action::Enable, "enable"}, {Action::Edit, "edit"},   {Action::Remove, "remove"},
};

} // namespace

const char* actionName(Action action) {
    for (const ActionNameRow& row : kActionNames)
        if (row.action == action)
            return row.name;
    return "";
}

std::optional<Action> actionNamed(std::string_view name) {
    for (const ActionNameRow& row : kActionNames)
        if (name == row.name)
            return row.action;
    return std::nullopt;
}

ActionOutcome apply(Engine& engine, const EntryRow& entry, Action action,
                    const std::string& newCommand) {
    if (engine.actionsBy)
        return engine.actionsBy->apply(entry, action, newCommand);
    ActionOutcome outcome = applyOnce(engine, entry, action, newCommand);
    recordAction(engine, action, entry, outcome, newCommand);
    return outcome;
}

} // namespace keelhold
