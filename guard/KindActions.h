// The actions of each kind of entry, which the kind's source applies (guard/sources/Sources.h):
// a value or section of a Run key, a log-on value, a scheduled task and a service.
#pragma once
#include <string>

#include "guard/Actions.h"

namespace keelhold {

ActionOutcome onValue(Engine& engine, const EntryRow& row, Action action,
                      const std::string& command);
ActionOutcome onLogonValue(Engine& engine, const EntryRow& row, Action action,
                           const std::string& command);
ActionOutcome onTask(Engine& engine, const EntryRow& row, Action action);
ActionOutcome onService(Engine& engine, const EntryRow& row, Action action);

} // namespace keelhold
