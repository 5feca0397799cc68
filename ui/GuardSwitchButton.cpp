// The guard switch's click.
#include "ui/GuardSwitchButton.h"

#include <exception>

#include "guard/GuardSwitch.h"
#include "ui/EntryActions.h"

namespace keelhold {

namespace {

// Runs the guard switch's click: the caption picks the direction, a question about all-user
// entries may come first, then the engine switches, the caption and the Current view are redone
// and refusals are told. askAboutMachineEntries runs before either switch, so a restart as
// administrator or a cancel leaves the engine untouched. An exception from any of these steps ends
// in one message box and the Current view listed again, so the list shows where each entry ended
// up.
constexpr const char* kSwitchOnTitle = "Enable Keelhold";
constexpr const char* kSwitchOffTitle = "Disable Keelhold";

// Singular only for exactly one; zero would read "0 startup programs", but the only caller returns
// early on zero.
std::string programs(size_t n) {
    return n == 1 ? "1 startup program" : std::to_string(n) + " startup programs";
}

// Without the rights for some entries: restart as administrator, go on for the user's own, or
// cancel. True when the switch goes on.
bool askAboutMachineEntries(WindowContext& ctx, bool switchingOn, const char* title) {
    // Zero means every entry this switch would touch is within this instance's rights, so no
    // question is asked and the switch goes ahead.
    const size_t machineRows = machineEntriesBeyondRights(ctx.engine, switchingOn);
    if (machineRows == 0)
        return true;
    const std::string text =
        switchingOn ? programs(machineRows) +
                          " on this computer start for all users. Keeping them in Keelhold's "
                          "store needs an administrator.\n\nRestart Keelhold as administrator "
                          "to guard them too, or guard only your own programs now; theirs keep "
                          "starting as before."
                    : programs(machineRows) +
                          " in Keelhold's store start for all users of this computer. Putting "
                          "them back into their Run keys needs an administrator.\n\nRestart "
                          "Keelhold as administrator to switch the guard off for them too, or "
                          "switch it off for your own programs now; theirs stay in the store and "
                          "keep being started for every user at log-on.";
    // Answer 0 is the restart, 1 the own-programs choice, 2 Cancel; any index other than 1 returns
    // false, so only that choice lets the unelevated switch run.
    const auto answer =
        ctx.ui.choose(text, title,
                      {{kRestartAsAdministrator, true},
                       {switchingOn ? "Guard my programs only" : "Switch off for my programs"},
                       {"Cancel"}});
    // After an elevated start this instance ends itself; if the start fails nothing was switched,
    // and the message says so.
    if (answer == size_t{0}) {
        if (ctx.ui.startElevated(""))
            ctx.ui.endProgram();
        else
            ctx.ui.messageBox("Keelhold was not started as administrator. Nothing was changed.",
                              title);
        return false;
    }
    return answer == size_t{1};
}

void switchOn(WindowContext& ctx) {
    if (!askAboutMachineEntries(ctx, true, kSwitchOnTitle))
        return;
    const SwitchOutcome outcome = switchGuardOn(ctx.engine);
    // A refused switch-on leaves the caption as it was, so the next click tries switching on
    // again; the refusals are told before the view is listed again.
    if (!outcome.switched) {
        reportRefusals(ctx, outcome.refusals, kSwitchOnTitle);
        showView(ctx, EntryView::Current);
        return;
    }
    // The caption flips only after the engine reports the switch done, so on success the button
    // offers the opposite direction.
    ctx.btnenable.setText(guardSwitchCaption(true));
    showView(ctx, EntryView::Current);
    reportRefusals(ctx, outcome.refusals, kSwitchOnTitle);
    // startGuardNow picks the alert: false means the guard loads only after the next restart or
    // log-off.
    if (ctx.ui.startGuardNow())
        ctx.alerts.fnShowErrorAlertWindow("Keelhold Is Guarding Now",
                                          "New startup entries are taken out from now on",
                                          "Guard Enabled!", kAlertPaleGreen, 5, false, false);
    else
        ctx.alerts.fnShowErrorAlertWindow(
            "Please Restart To Load Guard !", "Guard Will Be Loaded After Next Restart or Log Off",
            "Restart or Logoff Needed", kAlertPaleGreen, 5, false, false);
}

void switchOff(WindowContext& ctx) {
    if (!askAboutMachineEntries(ctx, false, kSwitchOffTitle))
        return;
    const SwitchOutcome outcome = switchGuardOff(ctx.engine);
    // Switch-off has no refused outcome here: the caption always flips back to Enable, and
    // refusals are only told.
    ctx.btnenable.setText(guardSwitchCaption(false));
    showView(ctx, EntryView::Current);
    reportRefusals(ctx, outcome.refusals, kSwitchOffTitle);
    ctx.alerts.fnShowErrorAlertWindow("Guard Will Unload in Next Ten Seconds !", "",
                                      "Guard Disabled!", kAlertPaleGreen, 5, false, false);
}

} // namespace

std::string guardSwitchCaption(bool guardEnabled) {
    return (guardEnabled ? "Disable " : "Enable ") + std::string(kAppName);
}

void btnenableClick(WindowContext& ctx) {
    try {
        // Only the exact Enable caption switches on; any other text switches off. Both captions
        // come from guardSwitchCaption, so this comparison follows kAppName.
        if (ctx.btnenable.text() == guardSwitchCaption(false))
            switchOn(ctx);
        else
            switchOff(ctx);
    } catch (const std::exception& e) {
        // The message names the handler and carries the exception text; the view is listed again
        // afterwards because part of the switch may already have happened.
        ctx.ui.messageBox("Keelhold could not finish switching the guard. The list now shows "
                          "where each entry is.\n\nDetails: btnenable_Click : " +
                          std::string(e.what()));
        showView(ctx, EntryView::Current);
    }
}

} // namespace keelhold
