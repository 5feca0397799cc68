// The answer to an allowed entry whose program changed its start command: the allowed entry
// takes the new command, which waits in Appeared meanwhile.
#pragma once
#include "guard/Actions.h"
#include "guard/Engine.h"
#include "guard/sources/Sources.h"
#include "services/EntryList.h"

namespace keelhold {

// "Allow the change": the allowed record takes the value of the record waiting in Appeared,
// which then goes. Both must still hold what the rows say: a record changed since the alert is
// left alone (a conflict), so that the answer acts on exactly the entry it named. Recorded as
// `changed` with the old command, which Undo puts back.
ActionOutcome allowChange(Engine& engine, const EntryRow& waiting, const EntryRow& allowed);

// An update let through without asking: the allowed record takes the value that stands where
// the entry starts, then that value is taken out; refused, the record gets its old value back,
// so that the entry is never started twice and never lost.
HoldOutcome takeInUpdate(Engine& engine, const EntryRow& entry, const EntryRow& allowed);

} // namespace keelhold
