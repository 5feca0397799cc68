// Whether this Windows keeps a 32-bit registry view apart from the native one.
#pragma once

namespace keelhold {

// True on 64-bit Windows, where a 32-bit process runs under WOW64 and the machine's software
// key has a 32-bit view (WOW6432Node); false on 32-bit Windows, where the view flags are
// ignored. Decided once at start (setWow64ViewPresent).
bool systemHasWow64View();

} // namespace keelhold
