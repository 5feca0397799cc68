// The answer to an allowed entry whose program changed its start command: the allowed entry
// takes the new command, which waits in Appeared meanwhile.
#pragma once
#include "guard/Actions.h"
#include "guard/Engine.h"
#include "services/EntryList.h"

namespace keelhold {

// "Allow the change": the allowed record takes the value of the record waiting in Appeared,
// which then goes. Both must still hold what the rows say: a record changed since the alert is
// left alone (a conflict), so that the answer acts on exactly the entry it named. Recorded as
// `changed` with the old command, which Undo puts back.
ActionOutcome allowChange(Engine& engine, const EntryRow& waiting, const EntryRow& allowed);

} // namespace keelhold
