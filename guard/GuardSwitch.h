// The guard switch `btnenable`: moves the current entries between the Run keys and the SAFE
// store, registers or unregisters Keelhold's own Run value and records the setting.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "guard/GuardContext.h"

namespace keelhold {

// The switch's caption for a guard state: "Enable " or "Disable ", then the application title.
// The one source of both captions.
std::string guardSwitchCaption(bool guardEnabled);

// Switches the guard on when the caption reads exactly "Enable Keelhold", off otherwise.
void btnenableClick(GuardContext& ctx);

// The outcome of moving one entry between a store and its Run key: the code of the write
// into the target, and of the delete from the source, tried only after the write succeeded.
struct MoveResult {
    int32_t writeCode = kErrorSuccess;
    int32_t deleteCode = kErrorSuccess;
    bool ok() const { return writeCode == kErrorSuccess && deleteCode == kErrorSuccess; }
};

// Switching off's move of one row of a SAFE store: back into the Run key its location names,
// under its plain name, with the type and bytes the store holds.
MoveResult putEntryBack(GuardContext& ctx, std::string_view safeAlias, const EntryRow& row);

} // namespace keelhold
