// Switching the guard on and off: for the user's own entries and, with the rights, the
// machine's.
#include "guard/GuardSwitch.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "guard/history/HistoryRecording.h"
#include "guard/OwnCopy.h"
#include "guard/Lister.h"
#include "guard/Locations.h"
#include "guard/stores/RecordFlaws.h"
#include "guard/stores/Records.h"
#include "guard/Refusals.h"
#include "guard/Rights.h"
#include "guard/stores/StartupBaseline.h"
#include "registry/RegistrySettings.h"
#include "services/Text.h"

namespace keelhold {

namespace {

size_t countMachineRows(const std::vector<EntryRow>& rows, bool bySource) {
    size_t n = 0;
    for (const EntryRow& row : rows)
        if ((bySource ? row.held.where : row.location).scope() == Scope::Machine)
            ++n;
    return n;
}

// A value named Keelhold that starts some copy of Keelhold in log-on mode: this program's own,
// or one an earlier copy (another folder) left.
bool isKeelholdStart(const ReadResult& there) {
    return there.value && isKeelholdStartValue(*there.value);
}

// Keelhold's own Run value, where this instance starts at log-on: the machine's Run key where
// it may write it (every user's log-on then starts it, and each instance launches the
// machine's allowed entries), otherwise the user's. One an earlier copy left is renewed in
// place; another program's value of that name is never written over (Conflict).
MoveOutcome writeOwnRunValue(Engine& ctx, bool machine) {
    const Slot own{std::string(machine ? alias::HlmRun : alias::HcuRun),
                   std::string(kOwnRunValueName)};
    const StoredValue value{kRegSz, stringData(ownRunValueData(ctx.exe))};
    const ReadResult there = ctx.reg.aReadValue(own.where.alias(), own.name);
    if (there.value && !isKeelholdStart(there))
        return {MoveResult::Conflict, 0, own, false};
    if (there.value && sameStoredValue(*there.value, value))
        return {};
    const int32_t code =
        ctx.reg.aSetTypedValue(own.where.alias(), own.name, value.type, value.data);
    if (code != kErrorSuccess)
        return {MoveResult::NotWritten, code, own, false};
    return {MoveResult::Moved, 0, {}, true};
}

// Deletes Keelhold's own value from the Run key; another program's value of that name stays.
int32_t deleteOwnRunValue(Engine& ctx, std::string_view runKey) {
    const Slot own{std::string(runKey), std::string(kOwnRunValueName)};
    if (!isKeelholdStart(ctx.reg.aReadValue(own.where.alias(), own.name)))
        return kErrorSuccess;
    return deleteValue(ctx.reg, own);
}

} // namespace

size_t machineEntriesBeyondRights(Engine& ctx, bool switchingOn) {
    // A copy set up for one user leaves all users' entries alone, whatever its rights.
    if (hasMachineRights(ctx) || installedForOneUser(ctx))
        return 0;
    // Switching on moves the current entries; switching off the allowed ones back.
    const EntryRows rows = listEntries(ctx, switchingOn ? ListMode::RunKeys : ListMode::Allowed);
    return countMachineRows(rows, !switchingOn);
}

SwitchOutcome switchGuardOn(Engine& ctx) {
    // A copy set up for one user starts for that user alone, whatever rights it runs with:
    // entries of all users stay where they are, as nothing of it would start them for others.
    bool machine = guardsAllUsers(ctx);
    const EntryRows rows = listEntries(ctx, ListMode::RunKeys);
    SwitchOutcome out;
    MoveOutcome own = writeOwnRunValue(ctx, machine);
    if (own.result == MoveResult::Conflict) {
        // Another program's value named Keelhold is a current entry like any other: it goes
        // into the store first, and Keelhold's own value takes its place.
        for (const EntryRow& row : rows)
            if (row.location == own.failedAt.where &&
                equalsIgnoringCase(row.valueName, kOwnRunValueName)) {
                const StoredValue value = storedValueOf(row);
                const RecordTarget target = recordTarget(ctx.reg, StoreKind::Safe, row, value);
                if (moveValue(ctx.reg, listedSlot(row), target.place, value, target.fullName)
                        .moved())
                    own = writeOwnRunValue(ctx, machine);
            }
    }
    if (!own.moved() && machine && own.code == kErrorAccessDenied) {
        // The rights were not what the probe said: guard the user's own entries after all.
        forgetRights(ctx);
        machine = false;
        own = writeOwnRunValue(ctx, false);
    }
    if (!own.moved()) {
        // Without its own Run value nothing would launch the entries moved into the store:
        // nothing is moved.
        out.refusals.add(std::string(kAppName), "register Keelhold to start at log-on", own);
        return out;
    }
    const std::string ownAlias(machine ? alias::HlmRun : alias::HcuRun);
    for (const EntryRow& row : rows) {
        const Scope scope = row.location.scope();
        if (!mayChange(ctx, scope) || (scope == Scope::Machine && !machine))
            continue;
        // A value an earlier copy left under Keelhold's own name has been renewed into this
        // program's: no entry to move. (Startup items taken in by the listing are not among
        // the rows: they stay in their Run key, newcomers for the guard.)
        if (row.location == ownAlias && equalsIgnoringCase(row.valueName, kOwnRunValueName))
            continue;
        // One that Task Manager switched off does not start now, and Keelhold does not start
        // it either: it is kept with the disabled entries (its switch goes with the move).
        const StoreKind kind = row.taskManagerOff ? StoreKind::Disabled : StoreKind::Safe;
        const StoredValue value = storedValueOf(row);
        const RecordTarget target = recordTarget(ctx.reg, kind, row, value);
        out.refusals.add(row.name,
                         row.taskManagerOff ? "move it into Disabled Programs"
                                            : "move it into Keelhold's allowed entries",
                         moveValue(ctx.reg, listedSlot(row), target.place, value, target.fullName));
    }

    ctx.settings.write(std::string(setting::SectionSettings), std::string(setting::KeyEnabled),
                       std::string(setting::True));
    ctx.state.isGuardEnabled = true;
    recordStartupBaselines(ctx);
    out.switched = true;
    recordGuardSwitch(ctx, true);
    return out;
}

std::optional<SwitchOutcome> takeSwitchOnFromOutside(Engine& ctx) {
    const std::string section(setting::SectionSettings);
    const std::string name(setting::KeyEnabled);
    const ReadResult stored = ctx.reg.readValue(settingsKey(section), name);
    if (!stored.value || (stored.value->type != kRegSz && stored.value->type != kRegExpandSz))
        return std::nullopt;
    const std::string text(stored.value->data.begin(), stored.value->data.end());
    if (text.substr(0, text.find('\0')) != setting::True ||
        ctx.settings.read(section, name, std::string(setting::False)) == setting::True)
        return std::nullopt;
    const HistoryActor actor = ctx.actor;
    ctx.actor = HistoryActor::AnotherProgram;
    SwitchOutcome out = switchGuardOn(ctx);
    ctx.actor = actor;
    return out;
}

namespace {

// One allowed entry back into its Run key, by the move rule. A flawed record goes nowhere: a
// foreign one would land in a place of all users, a damaged one would carry its damage.
void putAllowedBack(Engine& ctx, const EntryRow& row, Refusals& refusals) {
    if (row.flaw != RecordFlaw::None) {
        refusals.skipped(row.name, "put it back into its Run key", flawSentence(row));
        return;
    }
    refusals.add(row.name, "put it back into its Run key",
                 moveValue(ctx.reg, listedSlot(row), runKeySlot(row), storedValueOf(row)));
}

} // namespace

SwitchOutcome switchGuardOff(Engine& ctx) {
    // A copy set up for one user switched on for that user alone; what all users' copy
    // allowed stays with that copy, and so does its start value.
    const bool machine = guardsAllUsers(ctx);
    const EntryRows rows = listEntries(ctx, ListMode::Allowed);
    SwitchOutcome out;
    for (const EntryRow& row : rows) {
        const Scope scope = row.held.where.scope();
        if (mayChange(ctx, scope) && (scope == Scope::User || machine))
            putAllowedBack(ctx, row, out.refusals);
    }

    ctx.state.isGuardEnabled = false;
    ctx.settings.write(std::string(setting::SectionSettings), std::string(setting::KeyEnabled),
                       std::string(setting::False));
    forgetStartupBaselines(ctx);
    const Slot userOwn{std::string(alias::HcuRun), std::string(kOwnRunValueName)};
    out.refusals.add(std::string(kAppName), "remove Keelhold's own start at log-on",
                     deleteOwnRunValue(ctx, alias::HcuRun), userOwn);
    // The machine's own value starts Keelhold for every user, and each instance launches the
    // machine's allowed entries: it stays while any are left there.
    if (machine && ctx.reg.aGetValues(alias::HlmSafe).Count == 0) {
        const Slot machineOwn{std::string(alias::HlmRun), std::string(kOwnRunValueName)};
        out.refusals.add(std::string(kAppName),
                         "remove Keelhold's own start at log-on for all users",
                         deleteOwnRunValue(ctx, alias::HlmRun), machineOwn);
    }
    out.switched = true;
    recordGuardSwitch(ctx, false);
    return out;
}

MoveOutcome registerOwnRunValue(Engine& ctx) {
    // A copy set up for one user starts for that user alone, whatever rights it runs with.
    const bool machine = guardsAllUsers(ctx);
    MoveOutcome own = writeOwnRunValue(ctx, machine);
    if (!own.moved() && machine && own.code == kErrorAccessDenied) {
        forgetRights(ctx);
        own = writeOwnRunValue(ctx, false);
    }
    return own;
}

void moveAllowedBack(Engine& ctx, Scope scope, Refusals& refusals) {
    if (!mayChange(ctx, scope))
        return;
    EntryRows rows;
    aGetSubKeys(ctx, storeAlias(StoreKind::Safe, scope), rows, true, true);
    for (const EntryRow& row : rows)
        putAllowedBack(ctx, row, refusals);
}

} // namespace keelhold
