// Location aliases in words a user knows ("Current user – Run"), for the list, the alert and
// the help page; the alias itself stays for tool tips and details.
#pragma once
#include <string>
#include <string_view>

#include "services/EntryList.h"

namespace keelhold {

// The readable name of a location alias; the alias itself for one the table does not know.
std::string readableLocation(const Location& location);

// Where the entry is, as the user knows it: its location's readable name, or for an entry
// taken in from a Startup folder that folder ("Startup folder", "Startup folder (all users)").
std::string shownLocation(const EntryRow& row);

// True when the table knows the alias.
bool hasReadableLocation(const Location& location);

} // namespace keelhold
