// The decisions over the Task Scheduler's facts, and the guard's check of its tasks.
#include "guard/TasksGuard.h"

#include <algorithm>

#include "guard/HistoryRecording.h"
#include "guard/Locations.h"
#include "guard/Records.h"
#include "guard/Rights.h"
#include "services/Text.h"

namespace keelhold {

namespace {

// A trigger the scheduler would not tell is taken as one: such a task is guarded, not passed
// over.
bool isStartupTrigger(const TaskTrigger& trigger) {
    return trigger.kind == TaskTriggerKind::Logon || trigger.kind == TaskTriggerKind::Boot ||
           trigger.kind == TaskTriggerKind::Unreadable;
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
        else if (trigger.kind == TaskTriggerKind::Unreadable)
            out += "When is unknown (its trigger could not be read)";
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
    row.held.where = row.location;
    row.held.name = row.valueName;
    return row;
}

std::string taskRecordName(const EntryRow& row) {
    return buildCompositeName(row.valueName, row.origin.alias(), row.location.alias());
}

bool recordTaskBaseline(Engine& ctx, const TaskListing& listing, Scope scope) {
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

namespace {

// A problem of the Task Scheduler as a whole: its place is the machine's tasks.
Problem schedulerProblem(ProblemKind kind, const TaskResult& result) {
    Problem problem;
    problem.kind = kind;
    problem.entry.location = std::string(kMachineTasksLocation);
    problem.status =
        Status::failed(result.code, Step::Read, problem.entry.location.alias(), {}, result.error);
    return problem;
}

} // namespace

void TasksGuard::check(std::vector<Newcomer>& newcomers) {
    if (!ctx_.tasks)
        return;
    if (retryMs_ > 0 && ctx_.clock.nowMs() - failedAtMs_ < retryMs_)
        return;
    const TaskListing listing = ctx_.tasks->list();
    if (!listing.result.ok()) {
        failedAtMs_ = ctx_.clock.nowMs();
        retryMs_ = retryMs_ == 0 ? kTasksRetryMs : std::min(retryMs_ * 2, kTasksMaxRetryMs);
        road_.reportOnce(schedulerProblem(ProblemKind::ListUnreadable, listing.result));
        return;
    }
    retryMs_ = 0;
    // What the scheduler would not show is kept in the log, once each: a standard user may
    // not read every folder, and that needs no one's attention.
    for (const TaskResult& problem : listing.problems)
        road_.reportOnce(schedulerProblem(ProblemKind::PartUnreadable, problem));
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
        road_.reportOnce(schedulerProblem(ProblemKind::KnownNotWritten, {}));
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
        road_.meet({row}, newcomers);
    }
}

std::optional<EntryRow> machineStartupTask(Engine& ctx, const std::string& path) {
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

} // namespace keelhold
