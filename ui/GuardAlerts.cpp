// The newcomers' alerts and what their buttons do.
#include "ui/GuardAlerts.h"

#include "guard/Actions.h"
#include "guard/ElevatedBlock.h"
#include "guard/ScheduledEntries.h"
#include "guard/StartupBaseline.h"

namespace keelhold {

namespace {

// What names one entry for "once per instance": where it is, its name and its command line.
std::string entryKey(const EntryRow& row) {
    return row.location + "\n" + row.valueName + "\n" + row.rawData;
}

// Why Allow did not move it: the kind's own sentence (a task, a service), or the move's.
std::string allowRefused(const EntryRow& record, const ActionOutcome& outcome) {
    const std::string stays = "It stays in Appeared in Startup, from where it can be enabled in "
                              "Keelhold's window.";
    if (!outcome.message.empty())
        return outcome.message + " " + stays;
    return "\"" + record.name +
           "\" could not be moved into the allowed entries: " + outcome.refusals.firstReason() +
           ". " + stays;
}

std::string allowCause(const EntryRow& record) {
    if (isTaskLocation(record.location))
        return "allow-task:" + record.valueName;
    if (isServiceLocation(record.location))
        return "allow-service:" + record.valueName;
    return "allow:" + entryKey(record);
}

} // namespace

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

AlertRequest elevatedBlockAlert(WindowContext& ctx, const EntryRow& row) {
    AlertRequest alert = machineNewcomerAlert(row);
    alert.allowBtn = true;
    alert.allowCaption = "Block";
    alert.allowElevates = true;
    const std::string arguments = blockArgumentsFor(row);
    const std::string name = row.name;
    alert.onAllow = [&ctx, arguments, name] {
        if (!ctx.ui.startElevated(arguments))
            ctx.engine.problems.report("elevate:" + arguments,
                                       "\"" + name +
                                           "\" was not blocked: Keelhold could not be started as "
                                           "administrator (the request was declined or failed). "
                                           "It stays as it is and starts for all users.");
    };
    return alert;
}

AlertRequest GuardAlerts::heldAlert(const Newcomer& newcomer) {
    const EntryRow& record = newcomer.record;
    AlertRequest alert = blockedEntryAlert(newcomer.entry.name, newcomer.entry.command);
    // A Run key's value names where it was written; a task or service is shown as it stands.
    alert.entry = isScheduledEntry(record) ? record : newcomer.entry;
    WindowContext& ctx = ctx_;
    alert.onAllow = [&ctx, record] {
        const ActionOutcome outcome = apply(ctx.engine, record, Action::Allow);
        if (!outcome.done())
            ctx.engine.problems.report(allowCause(record), allowRefused(record, outcome));
    };
    return alert;
}

void GuardAlerts::announce(std::vector<Newcomer> newcomers) {
    for (const Newcomer& newcomer : newcomers)
        ctx_.alerts.post(newcomer.kind == Newcomer::Kind::Held
                             ? heldAlert(newcomer)
                             : elevatedBlockAlert(ctx_, newcomer.entry));
}

} // namespace keelhold
