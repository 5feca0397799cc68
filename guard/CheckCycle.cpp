// One run of the check cycle.
#include "guard/CheckCycle.h"

#include <exception>
#include <functional>
#include <vector>

#include "guard/Lister.h"
#include "guard/LocationNames.h"
#include "guard/Locations.h"
#include "guard/Records.h"
#include "guard/Refusals.h"
#include "guard/Rights.h"
#include "services/Text.h"

namespace keelhold {

namespace {

// What names one entry for "once per instance": where it is, its name and its command line.
std::string entryKey(const EntryRow& row) {
    return row.location + "\n" + row.valueName + "\n" + row.rawData;
}

} // namespace

std::string blockArguments(const std::string& location, const std::string& valueName) {
    // Quotes around each; a quote inside a value name is doubled, as Windows' own command
    // lines read "" inside a quoted argument.
    auto quoted = [](const std::string& text) {
        std::string out = "\"";
        for (char c : text)
            out += c == '"' ? std::string("\"\"") : std::string(1, c);
        return out + "\"";
    };
    return std::string(kBlockArgument) + " " + quoted(location) + " " + quoted(valueName);
}

CheckCycle::CheckCycle(GuardContext& ctx) : ctx_(ctx), tasksGuard_(ctx), servicesGuard_(ctx) {}

void CheckCycle::run() {
    // Pending events run inside the registry layer's store writes; a nested run would refill
    // the list that this run is working through.
    if (running_)
        return;
    bool guarding = false;
    runGuarded([&] { guarding = runOnce(); });
    // The alerts go up once every newcomer of this run is out of its key: showing one takes a
    // moment (it slides in), and no entry waits for that, also when the run stopped early.
    postAlerts();
    if (!guarding)
        return;
    // Then the scheduled tasks and services: asking the service manager takes a while (tens of
    // milliseconds under Wine), and no Run-key newcomer's alert waits for it.
    runGuarded([&] {
        tasksGuard_.check(alerts_);
        servicesGuard_.check(alerts_);
    });
    postAlerts();
}

void CheckCycle::runGuarded(const std::function<void()>& part) {
    running_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{running_};
    try {
        part();
    } catch (const std::exception& e) {
        reportStop(e);
    }
}

void CheckCycle::postAlerts() {
    std::vector<AlertRequest> alerts;
    alerts.swap(alerts_);
    for (AlertRequest& alert : alerts) {
        try {
            ctx_.alerts.post(std::move(alert));
        } catch (const std::exception& e) {
            reportStop(e);
        }
    }
}

void CheckCycle::reportStop(const std::exception& e) {
    // Never a box that waits in the log-on instance: the problem is told and the next trigger
    // runs again.
    ctx_.problems.report(std::string("Timer : ") + e.what(),
                         "Keelhold's check of the startup entries stopped early; it runs again at "
                         "the next change or within ten seconds.\n\nDetails: Timer : " +
                             std::string(e.what()));
}

bool CheckCycle::runOnce() {
    const std::string enabled =
        ctx_.settings.read(std::string(setting::SectionSettings), std::string(setting::KeyEnabled),
                           std::string(setting::False));
    ctx_.state.isGuardEnabled = enabled == setting::True;
    if (!ctx_.state.isGuardEnabled) {
        ctx_.ui.endProgram();
        return false;
    }

    metRepeats_ = false;
    fnCheckWholeStartup(ctx_, kModeCurrentGuardOff, ctx_.lstEntry, ctx_.Label1);
    // The rows as listed now: pending events may refill the list meanwhile.
    const std::vector<EntryRow> rows = ctx_.lstEntry.rows();
    std::map<std::string, std::pair<Bytes, uint32_t>> seen;
    for (const EntryRow& row : rows)
        if (!row.subkeyEntry || sectionSettled(row, seen))
            blockEntry(row);
    sections_ = std::move(seen);
    return true;
}

bool CheckCycle::sectionSettled(const EntryRow& row,
                                std::map<std::string, std::pair<Bytes, uint32_t>>& seen) {
    const std::string key = row.location + "\n" + foldCase(row.valueName);
    const uint32_t now = ctx_.clock.nowMs();
    const auto before = sections_.find(key);
    if (before != sections_.end() && before->second.first == row.data) {
        seen[key] = before->second;
        return now - before->second.second >= kSectionSettleMs;
    }
    seen[key] = {row.data, now};
    return false;
}

void CheckCycle::blockEntry(const EntryRow& row) {
    const Scope scope = scopeOf(row.location);
    // Switched off in Task Manager, it would not have started: it goes with the disabled
    // entries, as when the guard is switched on, and needs no alert.
    const bool off = row.taskManagerOff;
    if (!mayChange(ctx_, scope)) {
        if (!off)
            announceMachineNewcomer(row);
        return;
    }
    // Record, then block: an entry whose record could not be written stays in its Run key.
    const StoredValue value = storedValueOf(row);
    const RecordTarget target =
        recordTarget(ctx_.reg, off ? StoreKind::Disabled : StoreKind::Appeared, row, value);
    const MoveOutcome recorded = writeValue(ctx_.reg, target.place, value, target.fullName);
    if (!recorded.moved()) {
        if (recorded.code == kErrorAccessDenied && scope == Scope::Machine) {
            forgetRights(ctx_);
            if (!off)
                announceMachineNewcomer(row);
            return;
        }
        reportUnblocked(row, "could not be recorded", recorded.code, target.place.alias);
        return;
    }
    int32_t switched = kErrorSuccess;
    const int32_t removed = deleteValue(ctx_.reg, runKeySlot(row), &switched);
    if (removed != kErrorSuccess) {
        // Still in its key: the record goes again, so that the entry is in one place only.
        if (recorded.written)
            deleteValue(ctx_.reg, target.place);
        if (removed == kErrorAccessDenied && scope == Scope::Machine) {
            forgetRights(ctx_);
            if (!off)
                announceMachineNewcomer(row);
            return;
        }
        reportUnblocked(row, "could not be removed from its Run key", removed, row.location);
        return;
    }
    if (switched != kErrorSuccess)
        ctx_.problems.report("switch:" + entryKey(row),
                             "\"" + row.name + "\" (" + readableLocation(row.location) +
                                 ") was blocked, but Task Manager's switch for it could not be "
                                 "removed: " +
                                 switchRefusalReason(switched) +
                                 ". Should a value of that name come back, Task Manager may "
                                 "show it switched off.\n\nDetails: StartupApproved, " +
                                 row.valueName + ", error " + std::to_string(switched));
    if (off)
        return;

    if (!blocked_.insert(entryKey(row)).second)
        metRepeats_ = true;
    // Blocked. The alert is posted and the run goes on; Allow moves this entry alone.
    AlertRequest alert = blockedEntryAlert(row.name, row.command);
    alert.entry = row;
    EntryRow appeared = row;
    appeared.source = target.place.alias;
    appeared.storedName = target.place.name;
    GuardContext& ctx = ctx_;
    alert.onAllow = [&ctx, appeared, value] {
        const RecordTarget safe = recordTarget(ctx.reg, StoreKind::Safe, appeared, value);
        const MoveOutcome moved =
            moveValue(ctx.reg, listedSlot(appeared), safe.place, value, safe.fullName);
        if (!moved.moved())
            ctx.problems.report("allow:" + entryKey(appeared),
                                "\"" + appeared.name +
                                    "\" could not be moved into the allowed entries: " +
                                    refusalReason(moved.code, moved.failedAt) +
                                    ". It stays in Appeared in Startup, from where it can be "
                                    "enabled in Keelhold's window.");
    };
    alerts_.push_back(std::move(alert));
}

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

AlertRequest elevatedBlockAlert(GuardContext& ctx, const EntryRow& row) {
    AlertRequest alert = machineNewcomerAlert(row);
    alert.allowBtn = true;
    alert.allowCaption = "Block";
    alert.allowElevates = true;
    const std::string arguments = blockArguments(row.location, row.valueName);
    const std::string name = row.name;
    alert.onAllow = [&ctx, arguments, name] {
        if (!ctx.ui.startElevated(arguments))
            ctx.problems.report("elevate:" + arguments,
                                "\"" + name +
                                    "\" was not blocked: Keelhold could not be started as "
                                    "administrator (the request was declined or failed). It "
                                    "stays as it is and starts for all users.");
    };
    return alert;
}

void CheckCycle::announceMachineNewcomer(const EntryRow& row) {
    if (!announced_.insert("machine\n" + entryKey(row)).second)
        return;
    alerts_.push_back(elevatedBlockAlert(ctx_, row));
}

void CheckCycle::reportUnblocked(const EntryRow& row, const std::string& what, int32_t code,
                                 const std::string& where) {
    if (!announced_.insert("failed\n" + entryKey(row) + "\n" + what).second)
        return;
    const Slot at{where, row.valueName};
    ctx_.problems.report("unblocked:" + entryKey(row),
                         "\"" + row.name + "\" (" + readableLocation(row.location) + ") " + what +
                             ": " + refusalReason(code, at) +
                             ". It stays in its Run key and will start at the next log-on." +
                             "\n\nDetails: " + where + ", error " + std::to_string(code));
}

} // namespace keelhold
