// Opening a registry key named by the layer's key reference: its root, path and view.
#pragma once
#include <windows.h>

#include "platform/win32/Handles.h"
#include "services/RegistryBackend.h"

namespace keelhold {

// The predefined root key for the layer's 32-bit root number (sign-extended, as the registry
// defines them); nullptr for anything else.
HKEY rootKey(uint32_t root);

// KEY_WOW64_64KEY or KEY_WOW64_32KEY, so that 32-bit Keelhold reaches the view the reference
// names instead of being redirected into WOW6432Node.
REGSAM viewFlag(RegView view);

// RegOpenKeyExW with the access asked for (the view flag added); ERROR_INVALID_HANDLE for an
// unknown root.
LONG openKey(const KeyRef& key, REGSAM access, UniqueHkey& out);

} // namespace keelhold
