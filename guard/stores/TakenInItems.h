// What the intake remembers of each Startup-folder item it takes in: where the item lay and
// where it is kept now, so that the views can say where its entry came from and an uninstall
// can put the item back in its folder.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "guard/Engine.h"
#include "services/EntryList.h"
#include "services/Place.h"

namespace keelhold {

// Kept beside the scope's stores (…\Keelhold\Startup items), one value per item, named like
// the item's value in the Run key of its scope.
inline constexpr std::string_view kTakenInKey = "Startup items";

struct TakenInItem {
    std::string valueName; // its value in the Run key of its scope
    std::string command;   // that value's data as the intake wrote it
    std::string itemPath;  // where the item lay: a Startup folder's shortcut or file
    std::string keptPath;  // where it is now: the holding folder, or the folder above
    friend bool operator==(const TakenInItem&, const TakenInItem&) = default;
};

// The key of the scope's taken-in items; nothing where the scope has no stores.
std::optional<KeyRef> takenInKey(basReg& reg, Scope scope);

// Writes the item's note (REG_MULTI_SZ: command, item path, kept path); 0 or the code.
int32_t rememberTakenIn(basReg& reg, Scope scope, const TakenInItem& item);
// Every item noted for the scope; notes of another form are passed over.
std::vector<TakenInItem> takenInItems(basReg& reg, Scope scope);
// Deletes the item's note; gone or never there is fine (0).
int32_t forgetTakenIn(basReg& reg, Scope scope, const std::string& valueName);

// The item an entry came from: an entry of the scope's intake Run key (listed there or from a
// record) whose name and command are those the intake wrote for one of the scope's items.
// Another value that merely took the name is not taken for it.
const TakenInItem* itemOfEntry(const std::vector<TakenInItem>& items, Scope scope,
                               const EntryRow& row);

// Sets `takenFrom` on every row that came from a Startup-folder item; reads each scope's
// notes only when a row could be one.
void markTakenInItems(basReg& reg, EntryRows& rows);

// The note is what the intake writes for an item of the scope: the item lay in one of the
// scope's Startup folders, is kept in the scope's holding folder (a shortcut) or the folder
// above its own (a plain file), and a kept plain file is the command itself. Anything else,
// whoever wrote it, is not acted on.
bool plausibleTakenIn(Engine& ctx, Scope scope, const TakenInItem& item);

} // namespace keelhold
