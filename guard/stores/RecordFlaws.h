// Which records cannot be taken as they stand: damaged ones (a name or data Keelhold does not
// write), foreign ones (a record in a user's own store that names a place of all users, which no
// action may carry into the machine's places) and allowed entries of the user's store that
// Keelhold did not write (the ledger has no line for them). None of them is ever started.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "registry/Ledger.h"
#include "services/EntryList.h"

namespace keelhold {

// Marks the row listed from the store with its flaw, if any. The ledger is the one read for
// this listing; nothing where the store is not the user's allowed one.
void markRecordFlaw(EntryRow& row, std::string_view storeAlias, const LedgerView* ledger);

// The row's flaw in words for a sentence: "it is damaged (a RunOnceEx section cut short)".
std::string flawSentence(const EntryRow& row);

} // namespace keelhold
