// The actions on one startup entry: a check-box change, Edit and Remove, and the view test
// they act by.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "guard/GuardContext.h"

namespace keelhold {

enum class View { None, Current, Disabled, Appeared };

// The view on show by its title: "Disabled", then "Appeared", then "Current", case ignored.
View viewOnShow(const std::string& title);

// The lister mode of the current view: 2 (SAFE store) with the guard on, 1 (Run keys) off.
int32_t currentViewMode(bool guardEnabled);

// Changing the entry needs administrator rights this instance does not have: it starts for
// all users, or an earlier version kept its record for all users. Such actions carry the UAC
// shield and, when chosen, offer to restart Keelhold as administrator.
bool needsAdministrator(GuardContext& ctx, const EntryRow& row);

// Applies the new checked state of a row of ctx.lstEntry (its check box already shows it).
// Every move writes its target first and deletes its source only when the write succeeded.
void fnEntryClicked(GuardContext& ctx, size_t row);

// "Edit": a new command line for the selected entry, written where the view keeps it.
void editSelectedEntry(GuardContext& ctx);

// "Remove": deletes the selected entry where the view keeps it, after OK.
void removeSelectedEntry(GuardContext& ctx);

} // namespace keelhold
