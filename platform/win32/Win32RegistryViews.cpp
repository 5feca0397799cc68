// The presence of the 32-bit registry view, from the WOW64 state of this process.
#include "platform/win32/Win32RegistryViews.h"

#include <windows.h>

namespace keelhold {

bool systemHasWow64View() {
#ifdef _WIN64
    return true; // a 64-bit process runs only on 64-bit Windows
#else
    // A 32-bit process runs under WOW64 exactly when the system is 64-bit (x64 or ARM64).
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
#endif
}

} // namespace keelhold
