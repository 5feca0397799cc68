// The decisions over the Task Scheduler's facts: which tasks start at log-on, whose they are
// and how they show as entries.
#include "guard/sources/TaskEntries.h"

#include <algorithm>

#include "guard/history/HistoryRecording.h"
#include "guard/Locations.h"
#include "guard/stores/Records.h"
#include "guard/Rights.h"
#include "services/Text.h"

namespace keelhold {

namespace {

// A trigger the scheduler would not tell is taken as one: such a task is guarded, not passed
// over.
bool isStartupTrigger(const TaskTrigger& trigger) {
    // In isStartupTask, any single trigger of these kinds makes the whole task a startup task.
    return trigger.kind == TaskTriggerKind::Logon || trigger.kind == TaskTriggerKind::Boot ||
           trigger.kind == TaskTriggerKind::Unreadable;
}

// "DOMAIN\name" and "name" name the same user here: triggers are written either way.
bool sameUser(std::string_view a, std::string_view b) {
    // For example, "CORP\ann" against "ann" is not equal as a whole, but only one side is
    // qualified, so the bare "ann" parts match. "CORP\ann" against "HOME\ann" is false, because
    // both sides are qualified.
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

// Actions are joined with " & ", and no actions give an empty string. For example, program
// C:\Program Files\a.exe with arguments /x gives "C:\Program Files\a.exe" /x, quoted because the
// program has a space and does not start with a quote.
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

// Only startup triggers are worded, joined with ", ", and a log-on trigger with no user reads "any
// user".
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

// The result is User only when every startup trigger is a log-on of the current user. Any boot,
// unreadable, any-user or other-user trigger, an empty current user, or no startup trigger at all
// gives Machine.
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
    return scope == Scope::User ? alias::HcuTasks : alias::HlmTasks;
}

EntryRow taskRow(const TaskFacts& task, std::string_view currentUser) {
    EntryRow row;
    row.name = task.path;
    row.valueName = task.path;
    row.command = taskCommand(task);
    row.rawData = row.command;
    // The location follows the task's scope: the user's tasks place or the machine's.
    row.location = std::string(taskLocation(taskScope(task, currentUser)));
    row.origin = row.location;
    // checked mirrors the task's enabled state in the scheduler.
    row.checked = task.enabled;
    row.starts = taskTriggerText(task);
    row.held.where = row.location;
    row.held.name = row.valueName;
    return row;
}

std::string taskRecordName(const EntryRow& row) {
    // For a current row origin equals location, so the name joins the task path with that place
    // twice.
    return buildCompositeName(row.valueName, row.origin.alias(), row.location.alias());
}

bool recordTaskBaseline(Engine& ctx, const TaskListing& listing, Scope scope) {
    if (!mayChange(ctx, scope))
        return true; // left for an instance with the rights
    const std::string user = ctx.tasks ? ctx.tasks->currentUser() : std::string();
    bool ok = true;
    for (const TaskFacts& task : listing.tasks) {
        // Only startup tasks whose scope is the one asked are recorded, so each scope's baseline
        // is built by its own call.
        if (!isStartupTask(task) || taskScope(task, user) != scope)
            continue;
        const EntryRow row = taskRow(task, user);
        // The write comes before `&& ok`, so one failure does not skip the tasks after it.
        ok = writeKnown(ctx.reg, scope, taskRecordName(row), row.rawData) == kErrorSuccess && ok;
    }
    // The marker last: a baseline cut short is recorded again at the next check.
    return ok && markBaselineRecorded(ctx.reg, scope, kTasksRecordedMarker) == kErrorSuccess;
}

std::optional<EntryRow> machineStartupTask(Engine& ctx, const std::string& path) {
    if (!ctx.tasks)
        return std::nullopt;
    // A fresh listing is read on every call. Only an enabled machine-scope startup task of that
    // path, matched ignoring case, is returned, so a task already disabled gives nothing.
    const TaskListing listing = ctx.tasks->list();
    const std::string user = ctx.tasks->currentUser();
    for (const TaskFacts& task : listing.tasks)
        if (task.enabled && isStartupTask(task) && equalsIgnoringCase(task.path, path) &&
            taskScope(task, user) == Scope::Machine)
            return taskRow(task, user);
    return std::nullopt;
}

} // namespace keelhold
