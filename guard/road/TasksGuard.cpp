// The guard's check of the scheduled tasks.
#include "guard/road/TasksGuard.h"

#include <algorithm>

#include "guard/Rights.h"
#include "guard/sources/TaskEntries.h"

namespace keelhold {

namespace {

// A problem of the Task Scheduler as a whole: its place is the machine's tasks.
Problem schedulerProblem(ProblemKind kind, const TaskResult& result) {
    Problem problem;
    problem.kind = kind;
    problem.entry.location = std::string(alias::HlmTasks);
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
        readBaseline(ctx_.reg, Scope::User, alias::HcuTasks, kTasksRecordedMarker),
        readBaseline(ctx_.reg, Scope::Machine, alias::HlmTasks, kTasksRecordedMarker)};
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

} // namespace keelhold
