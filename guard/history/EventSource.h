// Keelhold's source in the Windows Application event log: the key that tells Event Viewer
// which file holds the sentences of Keelhold's event IDs. The setup registers it for a copy
// installed with administrator rights and its uninstall removes it again.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "services/RegistryBackend.h"

namespace keelhold {

inline constexpr std::string_view kEventSourceName = "Keelhold";
inline constexpr std::string_view kEventLogApplicationKey =
    "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";
// Error, warning and information (EVENTLOG_ERROR_TYPE | WARNING | INFORMATION).
inline constexpr uint32_t kEventTypesSupported = 7;

KeyRef eventSourceKey(std::string_view source = kEventSourceName);

// Whether the source could be registered now (the right to write below HKLM): 0, or the code
// the write would fail with, 5 for a user without administrator rights.
int32_t probeEventSource(RegistryBackend& backend, std::string_view source = kEventSourceName);

// Points the source at the executable (its full path), whose message table holds the
// sentences: EventMessageFile (REG_EXPAND_SZ) and TypesSupported (REG_DWORD). 0 or the code of
// the write that failed.
int32_t registerEventSource(RegistryBackend& backend, const std::string& exePath,
                            std::string_view source = kEventSourceName);

// Deletes the source's key when it names this executable (letter case ignored); a source
// another copy registered since stays, as that copy's events need it. 0 when the key is gone
// or not this copy's, otherwise the code of the deletion that failed.
int32_t removeEventSource(RegistryBackend& backend, const std::string& exePath,
                          std::string_view source = kEventSourceName);

} // namespace keelhold
