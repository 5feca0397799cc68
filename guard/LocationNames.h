// Location aliases in words a user knows ("Current user – Run"), for the list, the alert and
// the help page; the alias itself stays for tool tips and details.
#pragma once
#include <string>
#include <string_view>

namespace keelhold {

// The readable name of a location alias; the alias itself for one the table does not know.
std::string readableLocation(std::string_view aliasText);

// True when the table knows the alias.
bool hasReadableLocation(std::string_view aliasText);

} // namespace keelhold
