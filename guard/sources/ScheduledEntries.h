// Scheduled tasks and services as rows of the main window's views. What the actions do to them
// (a task enabled or disabled in the Task Scheduler, a service switched between automatic and
// demand start, nothing of theirs moved into a Run key) is in guard/Actions.h.
#pragma once
#include <string>

#include "guard/Engine.h"
#include "services/EntryList.h"

namespace keelhold {

// A row of the Task Scheduler or of the services (current, or a record of one).
bool isScheduledEntry(const EntryRow& row);

// The startup tasks as the current view lists them (checked while enabled).
EntryRows startupTaskRows(Engine& ctx);
// The services that are not Windows' own and start by themselves (checked) or were switched to
// demand start from a view (unchecked).
EntryRows guardedServiceRows(Engine& ctx);

// The current view's rows of both: every startup task (checked while enabled) and every
// service that is not Windows' own and starts by itself (checked) or was switched to demand
// start from a view (unchecked), appended to the list.
void appendScheduledRows(Engine& ctx, EntryRows& rows);

// A record that holds a removed task's whole definition, kept so that it can be put back.
bool isSavedTaskDefinition(const EntryRow& row);
// The rows of saved definitions show the task's program and arguments, not its XML.
void describeSavedTasks(EntryRows& rows);

} // namespace keelhold
