// Scheduled tasks that start at log-on or at boot: which tasks those are, whose they are, how
// they show as entries, and the guard over them. A newcomer is disabled, never deleted, after
// it is recorded in Appeared; Allow (guard/Actions.h) enables it again and records it as known.
#pragma once
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "guard/Engine.h"
#include "guard/Records.h"
#include "guard/Scopes.h"
#include "guard/StartupBaseline.h"
#include "guard/Newcomers.h"
#include "guard/road/NewcomerRoad.h"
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
bool recordTaskBaseline(Engine& ctx, const TaskListing& listing, Scope scope);

// The machine's enabled startup task of the path (letter case ignored), for the elevated run
// that blocks exactly one; nothing when there is none (any more).
std::optional<EntryRow> machineStartupTask(Engine& ctx, const std::string& path);

// After the Task Scheduler could not be read, it is asked again only after this long, doubled
// at each further failure up to the upper limit: asking one that cannot be reached may take
// seconds (a fresh profile where its service does not answer), and no check of the Run keys
// waits that long at every run.
inline constexpr uint32_t kTasksRetryMs = 30'000;
inline constexpr uint32_t kTasksMaxRetryMs = 300'000;

class TasksGuard {
  public:
    explicit TasksGuard(Engine& ctx) : ctx_(ctx), road_(ctx) {}
    // One check of the Task Scheduler: records a baseline where none is, and records and
    // disables each newcomer, adding it to `newcomers`. Skipped while a failed reading waits
    // out its retry time.
    void check(std::vector<Newcomer>& newcomers);

  private:
    Engine& ctx_;
    NewcomerRoad road_;
    // All users' startup tasks as this instance first saw them, while no baseline of them
    // could be recorded (no rights): known for this instance only.
    std::optional<Baseline> sessionKnown_;
    // The wait after the latest failed reading (0 while readings work), and its start.
    uint32_t retryMs_ = 0;
    uint32_t failedAtMs_ = 0;
};

} // namespace keelhold
