// Whether a value that stands where entries start is one the stores already know: a program
// that writes its own start value again at every start is not a stranger, and an update that
// rewrites an allowed entry's command is a change of that entry, not a new one.
#pragma once
#include <optional>

#include "guard/Engine.h"
#include "guard/sources/Sources.h"
#include "services/EntryList.h"

namespace keelhold {

enum class Standing {
    New,      // no store of its scope knows it
    Renewed,  // the same value as an allowed entry
    CameBack, // the same value as a disabled entry
    Pending,  // the same value as one already waiting in Appeared
    Changed,  // the name and place of an allowed entry, with another value
};

struct Known {
    Standing standing = Standing::New;
    // The store's record as the store lists it: the one the value matches, or (Changed) the
    // allowed entry as it stood before.
    std::optional<EntryRow> record;
};

// Looks the entry up in the stores of its scope under its own record name. A record of the
// user's allowed entries that Keelhold did not write (the ledger has no line for it) never makes
// a value known or changed: another program cannot vouch for its own value that way.
Known knownAs(Engine& engine, const EntrySource& source, const EntryRow& entry);

} // namespace keelhold
