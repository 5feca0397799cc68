// Switching the guard on and off, for the user's own entries and, with the rights, the
// machine's.
#include "guard/GuardSwitch.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "guard/EntryActions.h"
#include "guard/Lister.h"
#include "guard/Locations.h"
#include "guard/Records.h"
#include "guard/Refusals.h"
#include "guard/Rights.h"
#include "guard/StartupBaseline.h"
#include "services/Text.h"

namespace keelhold {

namespace {

constexpr const char* kSwitchOnTitle = "Enable Keelhold";
constexpr const char* kSwitchOffTitle = "Disable Keelhold";

size_t countMachineRows(const std::vector<EntryRow>& rows, bool bySource) {
    size_t n = 0;
    for (const EntryRow& row : rows)
        if (scopeOf(bySource ? row.source : row.location) == Scope::Machine)
            ++n;
    return n;
}

std::string programs(size_t n) {
    return n == 1 ? "1 startup program" : std::to_string(n) + " startup programs";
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
MoveOutcome writeOwnRunValue(GuardContext& ctx, bool machine) {
    const Slot own{std::string(machine ? alias::HlmRun : alias::HcuRun),
                    std::string(kOwnRunValueName)};
    const StoredValue value{kRegSz, stringData(ownRunValueData(ctx.exe))};
    const ReadResult there = ctx.reg.aReadValue(own.alias, own.name);
    if (there.value && !isKeelholdStart(there))
        return {MoveResult::Conflict, 0, own, false};
    if (there.value && sameStoredValue(*there.value, value))
        return {};
    const int32_t code = ctx.reg.aSetTypedValue(own.alias, own.name, value.type, value.data);
    if (code != kErrorSuccess)
        return {MoveResult::NotWritten, code, own, false};
    return {MoveResult::Moved, 0, {}, true};
}

// Deletes Keelhold's own value from the Run key; another program's value of that name stays.
int32_t deleteOwnRunValue(GuardContext& ctx, std::string_view runKey) {
    const Slot own{std::string(runKey), std::string(kOwnRunValueName)};
    if (!isKeelholdStart(ctx.reg.aReadValue(own.alias, own.name)))
        return kErrorSuccess;
    return deleteValue(ctx.reg, own);
}

void switchOn(GuardContext& ctx) {
    bool machine = hasMachineRights(ctx);
    fnCheckWholeStartup(ctx, kModeCurrentGuardOff, ctx.lstEntry, ctx.Label1);
    const std::vector<EntryRow> rows = ctx.lstEntry.rows();
    const size_t machineRows = countMachineRows(rows, false);
    if (!machine && machineRows > 0) {
        const auto answer = ctx.ui.choose(
            programs(machineRows) + " on this computer start for all users. Keeping them in "
                                    "Keelhold's store needs an administrator.\n\nRestart "
                                    "Keelhold as administrator to guard them too, or guard only "
                                    "your own programs now; theirs keep starting as before.",
            kSwitchOnTitle,
            {{kRestartAsAdministrator, true}, {"Guard my programs only"}, {"Cancel"}});
        if (answer == size_t{0}) {
            if (ctx.ui.startElevated(""))
                ctx.ui.endProgram();
            else
                ctx.ui.messageBox("Keelhold was not started as administrator. Nothing was changed.",
                                  kSwitchOnTitle);
            return;
        }
        if (answer != size_t{1})
            return;
    }

    Refusals refusals;
    MoveOutcome own = writeOwnRunValue(ctx, machine);
    if (own.result == MoveResult::Conflict) {
        // Another program's value named Keelhold is a current entry like any other: it goes
        // into the store first, and Keelhold's own value takes its place.
        for (const EntryRow& row : rows)
            if (row.location == own.failedAt.alias &&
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
        refusals.add(std::string(kAppName), "register Keelhold to start at log-on", own);
        reportRefusals(ctx, refusals, kSwitchOnTitle);
        fnCheckWholeStartup(ctx, kModeCurrentGuardOff, ctx.lstEntry, ctx.Label1);
        return;
    }
    const std::string ownAlias(machine ? alias::HlmRun : alias::HcuRun);
    for (const EntryRow& row : rows) {
        if (!mayChange(ctx, scopeOf(row.location)))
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
        refusals.add(row.name,
                     row.taskManagerOff ? "move it into Disabled Programs"
                                        : "move it into Keelhold's allowed entries",
                     moveValue(ctx.reg, listedSlot(row), target.place, value, target.fullName));
    }

    ctx.settings.write(std::string(setting::SectionSettings), std::string(setting::KeyEnabled),
                       std::string(setting::True));
    ctx.state.isGuardEnabled = true;
    recordStartupBaselines(ctx);
    ctx.btnenable.setText(guardSwitchCaption(true));
    fnCheckWholeStartup(ctx, kModeCurrentGuardOn, ctx.lstEntry, ctx.Label1);
    reportRefusals(ctx, refusals, kSwitchOnTitle);
    ctx.alerts.fnShowErrorAlertWindow("Please Restart To Load Guard !",
                                      "Guard Will Be Loaded After Next Restart or Log Off",
                                      "Restart or Logoff Needed", kAlertPaleGreen, 5, false, false);
}

void switchOff(GuardContext& ctx) {
    const bool machine = hasMachineRights(ctx);
    fnCheckWholeStartup(ctx, kModeCurrentGuardOn, ctx.lstEntry, ctx.Label1);
    const std::vector<EntryRow> rows = ctx.lstEntry.rows();
    const size_t machineRows = countMachineRows(rows, true);
    if (!machine && machineRows > 0) {
        const auto answer = ctx.ui.choose(
            programs(machineRows) +
                " in Keelhold's store start for all users of this computer. Putting them back "
                "into their Run keys needs an administrator.\n\nRestart Keelhold as "
                "administrator to switch the guard off for them too, or switch it off for your "
                "own programs now; theirs stay in the store and keep being started for every "
                "user at log-on.",
            kSwitchOffTitle,
            {{kRestartAsAdministrator, true}, {"Switch off for my programs"}, {"Cancel"}});
        if (answer == size_t{0}) {
            if (ctx.ui.startElevated(""))
                ctx.ui.endProgram();
            else
                ctx.ui.messageBox("Keelhold was not started as administrator. Nothing was changed.",
                                  kSwitchOffTitle);
            return;
        }
        if (answer != size_t{1})
            return;
    }

    Refusals refusals;
    for (const EntryRow& row : rows) {
        if (!mayChange(ctx, scopeOf(row.source)))
            continue;
        refusals.add(row.name, "put it back into its Run key",
                     moveValue(ctx.reg, listedSlot(row), runKeySlot(row), storedValueOf(row)));
    }

    ctx.state.isGuardEnabled = false;
    ctx.settings.write(std::string(setting::SectionSettings), std::string(setting::KeyEnabled),
                       std::string(setting::False));
    forgetStartupBaselines(ctx);
    const Slot userOwn{std::string(alias::HcuRun), std::string(kOwnRunValueName)};
    refusals.add(std::string(kAppName), "remove Keelhold's own start at log-on",
                 deleteOwnRunValue(ctx, alias::HcuRun), userOwn);
    // The machine's own value starts Keelhold for every user, and each instance launches the
    // machine's allowed entries: it stays while any are left there.
    if (machine && ctx.reg.aGetValues(alias::HlmSafe).Count == 0) {
        const Slot machineOwn{std::string(alias::HlmRun), std::string(kOwnRunValueName)};
        refusals.add(std::string(kAppName), "remove Keelhold's own start at log-on for all users",
                     deleteOwnRunValue(ctx, alias::HlmRun), machineOwn);
    }
    ctx.btnenable.setText(guardSwitchCaption(false));
    fnCheckWholeStartup(ctx, kModeCurrentGuardOff, ctx.lstEntry, ctx.Label1);
    reportRefusals(ctx, refusals, kSwitchOffTitle);
    ctx.alerts.fnShowErrorAlertWindow("Guard Will Unload in Next Ten Seconds !", "",
                                      "Guard Disabled!", kAlertPaleGreen, 5, false, false);
}

} // namespace

MoveOutcome registerOwnRunValue(GuardContext& ctx) {
    const bool machine = hasMachineRights(ctx);
    MoveOutcome own = writeOwnRunValue(ctx, machine);
    if (!own.moved() && machine && own.code == kErrorAccessDenied) {
        forgetRights(ctx);
        own = writeOwnRunValue(ctx, false);
    }
    return own;
}

void moveAllowedBack(GuardContext& ctx, Scope scope, Refusals& refusals) {
    if (!mayChange(ctx, scope))
        return;
    EntryList rows;
    aGetSubKeys(ctx, storeAlias(StoreKind::Safe, scope), rows, true, true);
    for (const EntryRow& row : rows.rows())
        refusals.add(row.name, "put it back into its Run key",
                     moveValue(ctx.reg, listedSlot(row), runKeySlot(row), storedValueOf(row)));
}

std::string guardSwitchCaption(bool guardEnabled) {
    return (guardEnabled ? "Disable " : "Enable ") + std::string(kAppName);
}

void btnenableClick(GuardContext& ctx) {
    try {
        if (ctx.btnenable.text() == guardSwitchCaption(false))
            switchOn(ctx);
        else
            switchOff(ctx);
    } catch (const std::exception& e) {
        ctx.ui.messageBox("Keelhold could not finish switching the guard. The list now shows "
                          "where each entry is.\n\nDetails: btnenable_Click : " +
                          std::string(e.what()));
        fnCheckWholeStartup(ctx, currentViewMode(ctx.state.isGuardEnabled), ctx.lstEntry,
                            ctx.Label1);
    }
}

} // namespace keelhold
