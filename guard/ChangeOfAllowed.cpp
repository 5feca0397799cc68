// Allowing an allowed entry's new command.
#include "guard/ChangeOfAllowed.h"

#include "guard/Rights.h"
#include "guard/history/HistoryRecording.h"

namespace keelhold {

namespace {

// The record still holds the row's value: nothing changed it since it was listed.
bool stillHolds(Engine& engine, const EntryRow& row) {
    // Any read error or missing value counts as not holding, so a record deleted since the listing
    // is treated as a conflict too.
    const ReadResult read = engine.reg.aReadValue(row.held.where.alias(), row.held.name);
    return read.code == kErrorSuccess && read.value &&
           sameStoredValue(*read.value, storedValueOf(row));
}

// Builds a Refused outcome whose only refusal names the entry, the words for "Could not ...", the
// error code and the slot where it failed; `moves` stays empty.
ActionOutcome refusedWith(const EntryRow& row, const std::string& words, int32_t code,
                          const Slot& at) {
    ActionOutcome out;
    out.result = ActionOutcome::Result::Refused;
    out.refusals.add(row.name, words, code, at);
    return out;
}

} // namespace

ActionOutcome allowChange(Engine& engine, const EntryRow& waiting, const EntryRow& allowed) {
    const std::string words = "let the allowed entry take its new command";
    // Checked for both rows before anything is read or written: if either needs rights this
    // instance lacks, nothing is tried and no refusal is listed.
    if (needsAdministrator(engine, allowed) || needsAdministrator(engine, waiting)) {
        ActionOutcome out;
        out.result = ActionOutcome::Result::NeedsAdministrator;
        return out;
    }
    // The allowed row is checked first, then the waiting one; either stale row gives
    // kErrorConflict at its own slot, before any write.
    if (!stillHolds(engine, allowed))
        return refusedWith(allowed, words, kErrorConflict, allowed.held);
    if (!stillHolds(engine, waiting))
        return refusedWith(waiting, words, kErrorConflict, waiting.held);
    // The allowed record first: until the new command is written there, the old one stays
    // allowed and the new one waits.
    const StoredValue value = storedValueOf(waiting);
    if (const int32_t code = engine.reg.aSetTypedValue(allowed.held.where.alias(),
                                                       allowed.held.name, value.type, value.data))
        return refusedWith(allowed, words, code, allowed.held);
    // The history row is the allowed entry carrying the waiting entry's value, so it names the
    // slot where the new command now lives.
    EntryRow now = allowed;
    now.type = waiting.type;
    now.data = waiting.data;
    now.rawData = waiting.rawData;
    // Both as stored, quotes and all, as an edit is recorded: Undo writes the old one back.
    now.command = waiting.rawData;
    // Recorded before the Appeared copy is deleted, so the change is in history even when that
    // delete fails.
    recordEntryChange(engine, HistoryAction::Changed, now, engine.actor, allowed.rawData);
    ActionOutcome out;
    // Listed on both paths: the value did reach the allowed record; only a failed delete turns the
    // result from Done into Refused.
    out.moves.push_back({waiting.held, allowed.held});
    if (const int32_t code = deleteValue(engine.reg, waiting.held)) {
        // Allowed now, and still waiting in Appeared as well: said, never hidden.
        out.result = ActionOutcome::Result::Refused;
        out.refusals.add(waiting.name, "take the new command out of Appeared", code, waiting.held);
    }
    return out;
}

HoldOutcome takeInUpdate(Engine& engine, const EntryRow& entry, const EntryRow& allowed) {
    HoldOutcome out;
    out.record = allowed.held;
    EntrySource* source = sourceFor(entry);
    const Scope scope = entry.location.scope();
    // Rights are judged by the scope the entry starts from.
    if (!mayChange(engine, scope)) {
        out.result = HoldResult::NeedsAdministrator;
        return out;
    }
    // Captures `out` by reference; each refusal path sets its result and status through it and
    // returns a copy.
    const auto refusedAt = [&](HoldResult result, Status status) {
        out.result = result;
        out.status = std::move(status);
        return out;
    };
    // A kind with no source is treated like a stale record: a conflict at the allowed record, with
    // nothing written.
    if (!source || !stillHolds(engine, allowed))
        return refusedAt(HoldResult::NotRecorded,
                         Status::failed(kErrorConflict, Step::Record, allowed.held.where.alias(),
                                        allowed.held.name));
    const StoredValue now = storedValueOf(entry);
    if (const int32_t code = engine.reg.aSetTypedValue(allowed.held.where.alias(),
                                                       allowed.held.name, now.type, now.data))
        return refusedAt(
            HoldResult::NotRecorded,
            Status::failed(code, Step::Record, allowed.held.where.alias(), allowed.held.name));
    // Set once the write succeeds and left set on the refusal paths below, the restore included.
    out.written = true;
    const Change change = source->takeOut(engine, entry);
    // Copied before the check, so the follow-up reaches the caller whether the take-out worked or
    // not.
    out.followUp = change.followUp;
    if (change.ok())
        return out;
    const StoredValue before = storedValueOf(allowed);
    // Puts back the allowed value as listed. If this write fails, Duplicated says the new value is
    // now in both places; either way the status is take-out's.
    const bool restored = engine.reg.aSetTypedValue(allowed.held.where.alias(), allowed.held.name,
                                                    before.type, before.data) == kErrorSuccess;
    return refusedAt(restored ? HoldResult::NotTakenOut : HoldResult::Duplicated, change.status);
}

} // namespace keelhold
