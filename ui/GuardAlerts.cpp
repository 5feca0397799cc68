// The newcomers' alerts, the alerts of another program's changes, and what their buttons do.
#include "ui/GuardAlerts.h"

#include "guard/Actions.h"
#include "guard/ChangeOfAllowed.h"
#include "guard/road/ElevatedBlock.h"
#include "guard/GuardSwitch.h"
#include "guard/history/HistoryRecording.h"
#include "guard/launcher/Launcher.h"
#include "guard/sources/ScheduledEntries.h"
#include "guard/stores/StartupBaseline.h"
#include "guard/road/Tamper.h"
#include "ui/ChangeWords.h"

namespace keelhold {

namespace {

// Why Allow did not move it: the kind's own sentence (a task, a service), or the move's.
std::string allowRefused(const EntryRow& record, const ActionOutcome& outcome) {
    // This sentence ends the message in both cases.
    const std::string stays = "It stays in Appeared in Startup, from where it can be enabled in "
                              "Keelhold's window.";
    // The kind's own message replaces the first refusal reason, and the record's name is not
    // added.
    if (!outcome.message.empty())
        return outcome.message + " " + stays;
    return "\"" + record.name +
           "\" could not be moved into the allowed entries: " + outcome.refusals.firstReason() +
           ". " + stays;
}

// The problem key for a failed Allow. Tasks and services are keyed by their value name and others
// by the entry's id, so repeated failures for the same entry share one key.
std::string allowCause(const EntryRow& record) {
    if (isTaskLocation(record.location))
        return "allow-task:" + record.valueName;
    if (isServiceLocation(record.location))
        return "allow-service:" + record.valueName;
    return "allow:" + EntryId::of(record).text();
}

} // namespace

// The base for the held and changed alerts: both buttons, the pale yellow colour and the blocked
// alert's time. The flag is cleared by changedAlert.
AlertRequest blockedEntryAlert(const std::string& name, const std::string& command) {
    AlertRequest alert;
    alert.blockedEntry = true;
    alert.firstLine = name;
    alert.secondLine = command;
    alert.windowName = kBlockedAlertTitle;
    alert.color = kAlertPaleYellow;
    alert.secs = kBlockedAlertSecs;
    alert.hideBtn = true;
    alert.allowBtn = true;
    return alert;
}

// No buttons are set here. elevatedBlockAlert adds the one it needs.
AlertRequest machineNewcomerAlert(const EntryRow& row) {
    AlertRequest alert;
    alert.firstLine = row.name;
    alert.secondLine = row.command;
    alert.windowName = kMachineNewcomerTitle;
    alert.color = kAlertPaleYellow;
    alert.secs = 30;
    alert.entry = row;
    return alert;
}

// The arguments and the name are copied into the callback now. ctx is captured by reference and
// must outlive the alert.
AlertRequest elevatedBlockAlert(WindowContext& ctx, const EntryRow& row) {
    AlertRequest alert = machineNewcomerAlert(row);
    alert.allowBtn = true;
    alert.allowCaption = "Block";
    alert.allowElevates = true;
    const std::string arguments = blockArgumentsFor(row);
    const std::string name = row.name;
    // The block is carried out by an elevated instance. When that cannot be started, the entry
    // stays as it was and the failure is reported under a key built from the arguments.
    alert.onAllow = [&ctx, arguments, name] {
        const ActingAs byUser(ctx.engine, HistoryActor::User);
        if (!ctx.ui.startElevated(arguments))
            ctx.engine.problems.report("elevate:" + arguments,
                                       "\"" + name +
                                           "\" was not blocked: Keelhold could not be started as "
                                           "administrator (the request was declined or failed). "
                                           "It stays as it is and starts for all users.");
    };
    return alert;
}

AlertRequest GuardAlerts::changedAlert(const Newcomer& newcomer) {
    // Copies are taken because the callback can run after the newcomer is gone.
    const EntryRow waiting = newcomer.record;
    const EntryRow allowed = newcomer.change->allowed;
    // The blocked alert's hide and allow buttons are kept. Only the title, the captions and the
    // time change.
    AlertRequest alert = blockedEntryAlert(newcomer.entry.name, newcomer.entry.command);
    // Told on its own, never folded into a flood's count: it is about an entry the user knows.
    alert.blockedEntry = false;
    alert.windowName = kChangedTitle;
    alert.entry = newcomer.entry;
    alert.details = changeDetails(*newcomer.change);
    alert.secs = 30;
    alert.allowCaption = "Allow the change";
    alert.hideCaption = "Keep the old one";
    WindowContext& ctx = ctx_;
    // Nothing is reported when the change is done. Otherwise the report names why the old command
    // stays.
    alert.onAllow = [&ctx, waiting, allowed] {
        const ActingAs byUser(ctx.engine, HistoryActor::User);
        const ActionOutcome outcome = allowChange(ctx.engine, waiting, allowed);
        if (outcome.done())
            return;
        const std::string why =
            outcome.result == ActionOutcome::Result::NeedsAdministrator
                ? std::string("it starts for all users, and changing it needs administrator "
                              "rights")
                : outcome.refusals.firstReason();
        ctx.engine.problems.report(
            "allow-change:" + EntryId::of(waiting).text(),
            "The new command of \"" + allowed.name + "\" was not allowed: " + why +
                ". The allowed entry keeps its old command; the new one waits in Appeared.");
    };
    // The allowed entry keeps its command; the new one stays in Appeared, where the user can
    // still look at it.
    alert.onHide = [] {};
    return alert;
}

AlertRequest GuardAlerts::heldAlert(const Newcomer& newcomer) {
    // An entry with a changed command gets the change alert instead.
    if (newcomer.change)
        return changedAlert(newcomer);
    const EntryRow& record = newcomer.record;
    AlertRequest alert = blockedEntryAlert(newcomer.entry.name, newcomer.entry.command);
    // A Run key's value names where it was written; a task or service is shown as it stands.
    alert.entry = isScheduledEntry(record) ? record : newcomer.entry;
    WindowContext& ctx = ctx_;
    // The record, not the shown entry, is what Allow moves. The callback holds its own copy.
    alert.onAllow = [&ctx, record] {
        const ActingAs byUser(ctx.engine, HistoryActor::User);
        const ActionOutcome outcome = apply(ctx.engine, record, Action::Allow);
        if (!outcome.done())
            ctx.engine.problems.report(allowCause(record), allowRefused(record, outcome));
    };
    return alert;
}

// Every kind shares the 60-second time and both buttons. Each case then sets the title, text and
// what the buttons do.
AlertRequest GuardAlerts::tamperingAlert(const Tampering& change) {
    WindowContext& ctx = ctx_;
    AlertRequest alert;
    alert.color = kAlertPaleYellow;
    alert.secs = 60;
    alert.allowBtn = true;
    alert.hideBtn = true;
    switch (change.kind) {
    case Tampering::Kind::GuardSwitchedOff:
        alert.windowName = kSwitchedOffTitle;
        alert.firstLine = "Keelhold Was Switched Off";
        alert.secondLine = "by another program; it goes on guarding until you choose";
        alert.allowCaption = "Switch it back on";
        // If switching back on fails, the report says guarding goes on until log-off.
        alert.onAllow = [&ctx] {
            const ActingAs byUser(ctx.engine, HistoryActor::User);
            if (!switchGuardBackOn(ctx.engine))
                ctx.engine.problems.report("tamper:switch-on",
                                           "Keelhold could not switch itself back on: its setting "
                                           "could not be written. It goes on guarding until you "
                                           "log off.");
        };
        alert.hideCaption = "Keep it off";
        // The hide button here means keep it off. Anything that could not be put back is listed in
        // the report.
        alert.onHide = [&ctx] {
            const ActingAs byUser(ctx.engine, HistoryActor::User);
            const SwitchOutcome off = switchGuardOff(ctx.engine);
            if (!off.refusals.empty())
                ctx.engine.problems.report("tamper:switch-off",
                                           "Keelhold was switched off, but not everything could "
                                           "be put back:\n" +
                                               off.refusals.text());
        };
        return alert;
    case Tampering::Kind::AllowedEntry: {
        // Copied so that both callbacks keep the row after change is gone.
        const EntryRow row = change.entry;
        alert.windowName = kAllowedByOtherTitle;
        alert.firstLine = row.name;
        alert.secondLine = "not started: " + row.command;
        alert.entry = row;
        alert.allowCaption = "Allow it";
        alert.onAllow = [&ctx, row] {
            const ActingAs byUser(ctx.engine, HistoryActor::User);
            const ActionOutcome outcome = apply(ctx.engine, row, Action::Allow);
            if (!outcome.done()) {
                ctx.engine.problems.report(allowCause(row), allowRefused(row, outcome));
                return;
            }
            // It missed its start at this log-on.
            launchEntry(ctx.engine, row);
        };
        alert.hideCaption = "Keep it blocked";
        // Block moves the entry back to Appeared. If that fails, the report is keyed by the held
        // record's name.
        alert.onHide = [&ctx, row] {
            const ActingAs byUser(ctx.engine, HistoryActor::User);
            const ActionOutcome outcome = apply(ctx.engine, row, Action::Block);
            if (!outcome.done())
                ctx.engine.problems.report(
                    "tamper:block\n" + row.held.name,
                    "\"" + row.name +
                        "\" could not be moved into Appeared: " + outcome.refusals.firstReason() +
                        ". It stays in the allowed entries, not started.");
        };
        return alert;
    }
    case Tampering::Kind::HiddenAlert:
        // Breaks out to the shared code below, which handles the hidden alert.
        break;
    }
    // Copied into both callbacks. Here Allow means keep it hidden and Hide means show it again,
    // which is the opposite of their usual sense.
    const std::string text = change.hidden;
    alert.windowName = kHiddenByOtherTitle;
    alert.firstLine = "Its Alerts Were Hidden";
    alert.secondLine = "by another program: " + text;
    alert.allowCaption = "Keep it hidden";
    alert.onAllow = [&ctx, text] {
        const ActingAs byUser(ctx.engine, HistoryActor::User);
        keepHidden(ctx.engine, text);
    };
    alert.hideCaption = "Show it again";
    alert.onHide = [&ctx, text] {
        const ActingAs byUser(ctx.engine, HistoryActor::User);
        showHiddenAgain(ctx.engine, text);
    };
    return alert;
}

// One alert is posted per change, in the given order.
void GuardAlerts::tellTampering(std::vector<Tampering> changes) {
    for (const Tampering& change : changes)
        ctx_.alerts.post(tamperingAlert(change));
}

void GuardAlerts::tellFighter(Fighter fighter) {
    WindowContext& ctx = ctx_;
    AlertRequest alert;
    alert.windowName = kFighterTitle;
    alert.color = kAlertPaleYellow;
    alert.secs = 60;
    // The alert shows the entry as "<program file> (<name>)"; the title says what happens.
    alert.firstLine = fighter.entry.name;
    alert.entry = fighter.entry;
    // When no writing program was found, there is nothing to end. A one-line note with no buttons
    // is posted.
    if (fighter.programs.empty()) {
        alert.secondLine = "written back at once; Keelhold keeps taking it out";
        ctx.alerts.post(std::move(alert));
        return;
    }
    // For example, one process gives "<path> runs and writes it back", and three give "<path> runs
    // 3 times and writes it back".
    const size_t running = fighter.programs.size();
    alert.secondLine = fighter.programPath +
                       (running == 1 ? " runs" : " runs " + std::to_string(running) + " times") +
                       " and writes it back";
    alert.allowBtn = true;
    alert.allowCaption = "End that program";
    // Each process is ended in turn. With no running service, the code is 1 and counts as a
    // failure. Access denied gets its own wording, and every failure becomes one bullet line.
    alert.onAllow = [&ctx, fighter] {
        const ActingAs byUser(ctx.engine, HistoryActor::User);
        std::string refused;
        for (const RunningProgram& program : fighter.programs) {
            const int32_t code = ctx.engine.running ? ctx.engine.running->end(program) : 1;
            if (code != 0)
                refused += "\n\xE2\x80\xA2 " + program.path + " (process " +
                           std::to_string(program.id) + "): " +
                           (code == kErrorAccessDenied ? "access denied (it runs with other rights)"
                                                       : codeText(code));
        }
        // A report is made only if at least one process could not be ended.
        if (!refused.empty())
            ctx.engine.problems.report(
                "fighter-end\n" + fighter.programPath,
                "Keelhold could not end the program that keeps writing \"" + fighter.entry.name +
                    "\" back:" + refused +
                    "\n\nKeelhold goes on taking the entry out; end the program in Task Manager "
                    "or uninstall it.");
    };
    alert.hideBtn = true;
    alert.hideCaption = "Keep taking it out";
    // Hiding changes nothing. Keelhold simply goes on taking the entry out.
    alert.onHide = [] {};
    ctx.alerts.post(std::move(alert));
}

// Each newcomer becomes one alert, chosen by its kind.
void GuardAlerts::announce(std::vector<Newcomer> newcomers) {
    for (const Newcomer& newcomer : newcomers)
        switch (newcomer.kind) {
        case Newcomer::Kind::Held:
            ctx_.alerts.post(heldAlert(newcomer));
            break;
        case Newcomer::Kind::NeedsAdministrator:
            // The shown entry, not the record, is what the elevated block acts on.
            ctx_.alerts.post(elevatedBlockAlert(ctx_, newcomer.entry));
            break;
        case Newcomer::Kind::CameBack: {
            // A quiet note: nothing to answer, it stays as the user left it.
            AlertRequest note;
            note.windowName = kCameBackTitle;
            note.firstLine = newcomer.entry.name + " put itself back; it stays disabled";
            note.secondLine = newcomer.entry.command;
            note.color = kAlertPaleGreen;
            note.secs = 8;
            ctx_.alerts.post(std::move(note));
            break;
        }
        }
}

} // namespace keelhold
