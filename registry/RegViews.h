// Where a key of either registry view lies in a store that keeps both views in one tree.
#pragma once
#include <string>

#include "services/RegistryBackend.h"

namespace keelhold {

// The key's path in a store without views of its own, laid out as 64-bit Windows keeps the
// machine's software: the 32-bit view of a key under "Software" lies under
// "Software\WOW6432Node" (so a store file imports where Windows reads that view), apart from
// its native twin. A path that already names WOW6432Node, and every key outside "Software",
// is one key in both views, as on Windows. Both roots are split the same way, so that the
// user's Software keys are apart too (Windows 7 and later share those).
std::string oneTreePath(const KeyRef& key);

} // namespace keelhold
