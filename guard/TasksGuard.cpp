// The decisions over the Task Scheduler's facts, and the guard's check of its tasks.
#include "guard/TasksGuard.h"

#include "guard/CheckCycle.h"
#include "guard/Locations.h"
#include "guard/Records.h"
#include "guard/Rights.h"
#include "services/Text.h"

namespace keelhold {

namespace {

bool isStartupTrigger(const TaskTrigger& trigger) {
    return trigger.kind == TaskTriggerKind::Logon || trigger.kind == TaskTriggerKind::Boot;
}

// "DOMAIN\name" and "name" name the same user here: triggers are written either way.
bool sameUser(std::string_view a, std::string_view b) {
    auto bare = [](std::string_view user) {
        const size_t slash = user.rfind('\\');
        return slash == std::string_view::npos ? user : user.substr(slash + 1);
    };
    if (equalsIgnoringCase(a, b))
        return true;
    const bool aQualified = a.find('\\') != std::string_view::npos;
    const bool bQualified = b.find('\\') != std::string_view::npos;
    return aQualified != bQualified && equalsIgnoringCase(bare(a), bare(b));
}

} // namespace

bool isStartupTask(const TaskFacts& task) {
    for (const TaskTrigger& trigger : task.triggers)
        if (isStartupTrigger(trigger))
            return true;
    return false;
}

std::string taskCommand(const TaskFacts& task) {
    std::string out;
    for (const TaskAction& action : task.actions) {
        if (!out.empty())
            out += " & ";
        const bool quote =
            action.program.find(' ') != std::string::npos && !action.program.starts_with('"');
        out += quote ? "\"" + action.program + "\"" : action.program;
        if (!action.arguments.empty())
            out += " " + action.arguments;
    }
    return out;
}

std::string taskTriggerText(const TaskFacts& task) {
    std::string out;
    for (const TaskTrigger& trigger : task.triggers) {
        if (!isStartupTrigger(trigger))
            continue;
        if (!out.empty())
            out += ", ";
        if (trigger.kind == TaskTriggerKind::Boot)
            out += "At boot";
        else
            out += "At log-on of " + (trigger.userId.empty() ? "any user" : trigger.userId);
    }
    return out;
}

Scope taskScope(const TaskFacts& task, std::string_view currentUser) {
    bool any = false;
    for (const TaskTrigger& trigger : task.triggers) {
        if (!isStartupTrigger(trigger))
            continue;
        if (trigger.kind != TaskTriggerKind::Logon || trigger.userId.empty() ||
            currentUser.empty() || !sameUser(trigger.userId, currentUser))
            return Scope::Machine;
        any = true;
    }
    return any ? Scope::User : Scope::Machine;
}

std::string_view taskLocation(Scope scope) {
    return scope == Scope::User ? kUserTasksLocation : kMachineTasksLocation;
}

EntryRow taskRow(const TaskFacts& task, std::string_view currentUser) {
    EntryRow row;
    row.name = task.path;
    row.valueName = task.path;
    row.command = taskCommand(task);
    row.rawData = row.command;
    row.location = std::string(taskLocation(taskScope(task, currentUser)));
    row.origin = row.location;
    row.checked = task.enabled;
    row.starts = taskTriggerText(task);
    row.source = row.location;
    row.storedName = row.valueName;
    return row;
}

std::string taskRecordName(const EntryRow& row) {
    return buildCompositeName(row.valueName, row.origin, row.location);
}

bool recordTaskBaseline(GuardContext& ctx, const TaskListing& listing, Scope scope) {
    if (!mayChange(ctx, scope))
        return true; // left for an instance with the rights
    const std::string user = ctx.tasks ? ctx.tasks->currentUser() : std::string();
    bool ok = true;
    for (const TaskFacts& task : listing.tasks) {
        if (!isStartupTask(task) || taskScope(task, user) != scope)
            continue;
        const EntryRow row = taskRow(task, user);
        ok = writeKnown(ctx.reg, scope, taskRecordName(row), row.rawData) == kErrorSuccess && ok;
    }
    // The marker last: a baseline cut short is recorded again at the next check.
    return ok && markBaselineRecorded(ctx.reg, scope, kTasksRecordedMarker) == kErrorSuccess;
}

TaskResult allowTaskEntry(GuardContext& ctx, const EntryRow& row) {
    if (!ctx.tasks)
        return {kErrorInvalidFunction, "the Task Scheduler is not available here"};
    const Scope scope = scopeOf(row.location);
    const std::string record = taskRecordName(row);
    // Known before it runs again, so that the next check does not take it for a newcomer.
    if (const int32_t code = writeKnown(ctx.reg, scope, record, row.rawData))
        return {code, "the task could not be recorded as known (" + std::string(knownStore(scope)) +
                          ", error " + std::to_string(code) + ")"};
    TaskResult enabled = ctx.tasks->setEnabled(row.valueName, true);
    if (!enabled.ok())
        return enabled;
    if (const int32_t code = ctx.reg.removeValue(storeAlias(StoreKind::Appeared, scope), record))
        return {code, "the task runs again, but its record stays in Appeared (error " +
                          std::to_string(code) + ")"};
    return {};
}

TaskResult disableTaskEntry(GuardContext& ctx, const EntryRow& row) {
    if (!ctx.tasks)
        return {kErrorInvalidFunction, "the Task Scheduler is not available here"};
    return ctx.tasks->setEnabled(row.valueName, false);
}

void TasksGuard::reportOnce(const std::string& cause, const std::string& text) {
    if (told_.insert(cause).second)
        ctx_.problems.report(cause, text);
}

void TasksGuard::check(std::vector<AlertRequest>& alerts) {
    if (!ctx_.tasks)
        return;
    const TaskListing listing = ctx_.tasks->list();
    if (!listing.result.ok()) {
        reportOnce("tasks:list",
                   "Keelhold could not read the Task Scheduler, so new scheduled tasks are not "
                   "guarded for now: " +
                       listing.result.error + " (error " + std::to_string(listing.result.code) +
                       ").");
        return;
    }
    const std::string user = ctx_.tasks->currentUser();
    Baseline known[2] = {
        readBaseline(ctx_.reg, Scope::User, kUserTasksLocation, kTasksRecordedMarker),
        readBaseline(ctx_.reg, Scope::Machine, kMachineTasksLocation, kTasksRecordedMarker)};
    // The first check of a guard that has no baseline yet: what stands there now is known.
    // Where this instance may not record it, it keeps its own for as long as it runs.
    bool freshNow[2] = {false, false};
    bool recordedAll = true;
    for (Scope scope : {Scope::User, Scope::Machine}) {
        const int i = scope == Scope::User ? 0 : 1;
        if (known[i].recorded)
            continue;
        if (mayChange(ctx_, scope)) {
            recordedAll = recordTaskBaseline(ctx_, listing, scope) && recordedAll;
            freshNow[i] = true;
        } else if (!sessionKnown_) {
            sessionKnown_.emplace();
            for (const TaskFacts& task : listing.tasks)
                if (isStartupTask(task) && taskScope(task, user) == scope) {
                    const EntryRow row = taskRow(task, user);
                    sessionKnown_->records.emplace(taskRecordName(row), row.rawData);
                }
            freshNow[i] = true;
        }
    }
    if (!recordedAll)
        reportOnce("tasks:baseline",
                   "Keelhold could not record the scheduled tasks that exist now; it records them "
                   "again at its next check.");
    for (const TaskFacts& task : listing.tasks) {
        if (!task.enabled || !isStartupTask(task))
            continue;
        const Scope scope = taskScope(task, user);
        const int i = scope == Scope::User ? 0 : 1;
        if (freshNow[i])
            continue;
        const EntryRow row = taskRow(task, user);
        const std::string record = taskRecordName(row);
        if (known[i].recorded ? known[i].knows(record, row.rawData)
                              : sessionKnown_ && sessionKnown_->knows(record, row.rawData))
            continue;
        block(row, scope, alerts);
    }
}

TaskHold holdTask(GuardContext& ctx, const EntryRow& row, Scope scope) {
    TaskHold hold;
    hold.record = {std::string(storeAlias(StoreKind::Appeared, scope)), taskRecordName(row)};
    const int32_t recorded = ctx.reg.aSetValue(hold.record.alias, hold.record.name, row.rawData);
    if (recorded != kErrorSuccess) {
        hold.recordRefused = true;
        hold.code = recorded;
        return hold;
    }
    const TaskResult off = ctx.tasks->setEnabled(row.valueName, false);
    if (!off.ok()) {
        // Still enabled: the record goes again, so that it never says the task is held.
        deleteValue(ctx.reg, hold.record);
        hold.code = off.code;
        hold.error = off.error;
        return hold;
    }
    hold.held = true;
    return hold;
}

std::optional<EntryRow> machineStartupTask(GuardContext& ctx, const std::string& path) {
    if (!ctx.tasks)
        return std::nullopt;
    const TaskListing listing = ctx.tasks->list();
    const std::string user = ctx.tasks->currentUser();
    for (const TaskFacts& task : listing.tasks)
        if (task.enabled && isStartupTask(task) && equalsIgnoringCase(task.path, path) &&
            taskScope(task, user) == Scope::Machine)
            return taskRow(task, user);
    return std::nullopt;
}

void TasksGuard::block(const EntryRow& row, Scope scope, std::vector<AlertRequest>& alerts) {
    if (!mayChange(ctx_, scope)) {
        announceForAdministrator(row, alerts);
        return;
    }
    // Record, then disable: a task whose record could not be written keeps running.
    const TaskHold hold = holdTask(ctx_, row, scope);
    const Slot& record = hold.record;
    if (hold.recordRefused) {
        if (hold.code == kErrorAccessDenied && scope == Scope::Machine) {
            forgetRights(ctx_);
            announceForAdministrator(row, alerts);
            return;
        }
        reportOnce("tasks:record\n" + record.name,
                   "The new scheduled task \"" + row.name + "\" could not be recorded (error " +
                       std::to_string(hold.code) +
                       "), so Keelhold left it enabled. It will run at the next log-on.");
        return;
    }
    if (!hold.held) {
        if (hold.code == kTaskAccessDenied && scope == Scope::Machine) {
            forgetRights(ctx_);
            announceForAdministrator(row, alerts);
            return;
        }
        reportOnce("tasks:disable\n" + record.name, "The new scheduled task \"" + row.name +
                                                        "\" could not be disabled: " + hold.error +
                                                        " (error " + std::to_string(hold.code) +
                                                        "). It will run at the next log-on.");
        return;
    }

    AlertRequest alert = blockedEntryAlert(row.name, row.command);
    EntryRow appeared = row;
    appeared.checked = false;
    appeared.source = record.alias;
    appeared.storedName = record.name;
    alert.entry = appeared;
    GuardContext& ctx = ctx_;
    alert.onAllow = [&ctx, appeared] {
        const TaskResult allowed = allowTaskEntry(ctx, appeared);
        if (!allowed.ok())
            ctx.problems.report("allow-task:" + appeared.valueName,
                                "The scheduled task \"" + appeared.name +
                                    "\" could not be allowed: " + allowed.error +
                                    ". It stays in Appeared in Startup, from where it can be "
                                    "enabled in Keelhold's window.");
    };
    alerts.push_back(std::move(alert));
}

void TasksGuard::announceForAdministrator(const EntryRow& row, std::vector<AlertRequest>& alerts) {
    if (!told_.insert("tasks:machine\n" + row.valueName + "\n" + row.rawData).second)
        return;
    // Told once, changed never here: without the rights nothing can be recorded first. The
    // Block button asks for an elevated run that blocks this one task.
    alerts.push_back(elevatedBlockAlert(ctx_, row));
}

} // namespace keelhold
