// Scheduled tasks that start at log-on or at boot: which tasks those are, whose they are and how
// they show as entries. A newcomer is disabled, never deleted, after it is recorded in Appeared
// (guard/road/TasksGuard.h); Allow (guard/Actions.h) enables it again and records it as known.
#pragma once
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "guard/Engine.h"
#include "guard/stores/Records.h"
#include "guard/Scopes.h"
#include "guard/stores/StartupBaseline.h"
#include "guard/Newcomers.h"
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

} // namespace keelhold
