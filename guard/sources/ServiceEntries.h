// Services that start with Windows and are not part of it: which are guarded and how they show
// as entries. A newcomer is switched to demand start, never deleted, after it is recorded in
// Appeared with its former start type (guard/road/ServicesGuard.h); Allow (guard/Actions.h) puts
// that start type back.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "guard/Engine.h"
#include "guard/stores/Records.h"
#include "guard/stores/StartupBaseline.h"
#include "guard/Newcomers.h"
#include "services/ServiceControl.h"

namespace keelhold {

// The service name Keelhold's own guard service is registered under.
inline constexpr std::string_view kGuardServiceName = "KeelholdGuard";

// A service that may be a newcomer: it starts by itself and is not Windows' own.
bool isGuardedService(const ServiceFacts& service);

// The service as an entry: its name, its program as command, "HLM\SERVICES" as location and
// origin; checked while it starts by itself.
EntryRow serviceRow(const ServiceFacts& service);
// The name an alert gives the service: its display name, else its service name.
std::string serviceShownName(const ServiceFacts& service);
// The service as a newcomer is met: its row, named as the alert names it.
EntryRow serviceEntry(const ServiceFacts& service);
// The name of its KNOWN record: name "}{HLM\SERVICES}{HLM\SERVICES".
std::string serviceKnownName(const std::string& serviceName);
// The name of its Appeared record, whose origin keeps the start type it gets back on Allow.
std::string serviceAppearedName(const std::string& serviceName);

// Records every service that is not Windows' own as known; false when a record could not be
// written (or this instance may not change the machine's store).
bool recordServiceBaseline(Engine& ctx, const ServiceListing& listing);

// The guarded auto-start service of the name (letter case ignored), for the elevated run
// that blocks exactly one; nothing when there is none (any more).
std::optional<ServiceFacts> guardedService(Engine& ctx, const std::string& name);

} // namespace keelhold
