// Scheduled tasks and services as rows of the main window's views, and what a view's check
// box and Remove do to them: a task is enabled or disabled in the Task Scheduler, a service
// switched between automatic and demand start; nothing of theirs moves into a Run key.
#pragma once
#include <string>

#include "guard/GuardContext.h"

namespace keelhold {

// A row of the Task Scheduler or of the services (current, or a record of one).
bool isScheduledEntry(const EntryRow& row);

// The current view's rows of both: every startup task (checked while enabled) and every
// service that is not Windows' own and starts by itself (checked) or was switched to demand
// start from a view (unchecked), appended to the list.
void appendScheduledRows(GuardContext& ctx, EntryList& list);

// A record that holds a removed task's whole definition, kept so that it can be put back.
bool isSavedTaskDefinition(const EntryRow& row);
// The rows of saved definitions show the task's program and arguments, not its XML.
void describeSavedTasks(EntryList& list);

// Applies a scheduled row's new check-box state. Empty when done, else what failed in words.
std::string scheduledEntryClicked(GuardContext& ctx, const EntryRow& row);
// Removes the task of the row after its definition is saved in the Disabled store of its
// scope (from where ticking it registers it again), or deletes a record; a service is never
// deleted. Empty when done, else what failed in words.
std::string removeScheduledEntry(GuardContext& ctx, const EntryRow& row);

} // namespace keelhold
