// Scheduled tasks that start at log-on or at boot: which tasks those are, whose they are, how
// they show as entries, and the guard over them. A newcomer is disabled, never deleted, after
// it is recorded in Appeared; Allow enables it again and records it as known.
#pragma once
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "guard/GuardContext.h"
#include "guard/Records.h"
#include "guard/Scopes.h"
#include "guard/StartupBaseline.h"
#include "services/AlertService.h"
#include "services/TaskScheduler.h"

namespace keelhold {

// A task with a log-on or a boot trigger.
bool isStartupTask(const TaskFacts& task);
// Its actions as one command line: each program (quoted when it holds a blank) and its
// arguments, several actions joined by " & ".
std::string taskCommand(const TaskFacts& task);
// Its startup triggers in words: "At log-on of DOMAIN\name", "At log-on of any user",
// "At boot", joined by ", ".
std::string taskTriggerText(const TaskFacts& task);
// The user's own task when every startup trigger is a log-on of this user; everyone's else
// (a boot trigger, a log-on of any user or of another user).
Scope taskScope(const TaskFacts& task, std::string_view currentUser);
std::string_view taskLocation(Scope scope);
// The task as an entry: its path as name, its actions as command, its location alias as
// location and origin; checked while it is enabled.
EntryRow taskRow(const TaskFacts& task, std::string_view currentUser);
// The name of the task's records (Appeared, KNOWN): path "}{" location "}{" location.
std::string taskRecordName(const EntryRow& row);

// Records every startup task of the listing of the scope as known, when this instance may
// change the scope; false when a record could not be written.
bool recordTaskBaseline(GuardContext& ctx, const TaskListing& listing, Scope scope);

// Enables the task of the row again and records it as known; its Appeared record goes.
TaskResult allowTaskEntry(GuardContext& ctx, const EntryRow& row);
// Disables the task of the row (the check box cleared); the task stays registered.
TaskResult disableTaskEntry(GuardContext& ctx, const EntryRow& row);

// Holding a newcomer task: record it in Appeared, then disable it. A task whose record cannot
// be written stays enabled; one that cannot be disabled loses its record again.
struct TaskHold {
    bool held = false;
    bool recordRefused = false; // else the disable failed (when not held)
    int32_t code = 0;
    std::string error;
    Slot record; // where it is recorded
};
TaskHold holdTask(GuardContext& ctx, const EntryRow& row, Scope scope);

// The machine's enabled startup task of the path (letter case ignored), for the elevated run
// that blocks exactly one; nothing when there is none (any more).
std::optional<EntryRow> machineStartupTask(GuardContext& ctx, const std::string& path);

class TasksGuard {
  public:
    explicit TasksGuard(GuardContext& ctx) : ctx_(ctx) {}
    // One check of the Task Scheduler: records a baseline where none is, and disables,
    // records and announces each newcomer (its alert is added to `alerts`).
    void check(std::vector<AlertRequest>& alerts);

  private:
    void block(const EntryRow& row, Scope scope, std::vector<AlertRequest>& alerts);
    void announceForAdministrator(const EntryRow& row, std::vector<AlertRequest>& alerts);
    void reportOnce(const std::string& cause, const std::string& text);

    GuardContext& ctx_;
    std::set<std::string> told_;
    // All users' startup tasks as this instance first saw them, while no baseline of them
    // could be recorded (no rights): known for this instance only.
    std::optional<Baseline> sessionKnown_;
};

} // namespace keelhold
