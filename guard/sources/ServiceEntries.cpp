// The decisions over the service manager's facts: which services are guarded and how they
// show as entries.
#include "guard/sources/ServiceEntries.h"

#include "services/Text.h"

#include "guard/history/HistoryRecording.h"
#include "guard/Locations.h"
#include "guard/stores/Records.h"
#include "guard/Rights.h"

namespace keelhold {

// Only a service whose start type is exactly kServiceAutoStart and that is not Windows' own
// passes. A service a hold switched to demand start therefore no longer counts as guarded.
bool isGuardedService(const ServiceFacts& service) {
    return service.startType == kServiceAutoStart && !service.ofWindows;
}

// Both name and valueName start as the service name; only serviceEntry puts the display name in
// name. held points at the services place under that same name, so the row is its own record until
// a store holds it.
EntryRow serviceRow(const ServiceFacts& service) {
    EntryRow row;
    row.name = service.name;
    row.valueName = service.name;
    row.command = service.binaryPath;
    row.rawData = service.binaryPath;
    row.location = std::string(alias::HlmServices);
    row.origin = row.location;
    // Any start type other than kServiceAutoStart shows unchecked and "On demand", not only demand
    // start itself.
    row.checked = service.startType == kServiceAutoStart;
    row.starts = row.checked ? "With Windows" : "On demand";
    row.held.where = row.location;
    row.held.name = row.valueName;
    return row;
}

std::string serviceKnownName(const std::string& serviceName) {
    return buildCompositeName(serviceName, alias::HlmServices, alias::HlmServices);
}

std::string serviceAppearedName(const std::string& serviceName) {
    return buildCompositeName(serviceName, kAutoStartOrigin, alias::HlmServices);
}

bool recordServiceBaseline(Engine& ctx, const ServiceListing& listing) {
    // Without the rights for the machine's store nothing is written and the marker stays unset, so
    // the baseline is tried again later.
    if (!mayChange(ctx, Scope::Machine))
        return false;
    bool ok = true;
    // The write is evaluated before `&& ok`, so one failed write does not skip the services after
    // it; ok only remembers that one failed.
    for (const ServiceFacts& service : listing.services)
        if (!service.ofWindows)
            ok = writeKnown(ctx.reg, Scope::Machine, serviceKnownName(service.name),
                            service.binaryPath) == kErrorSuccess &&
                 ok;
    // The marker last: a baseline cut short is recorded again at the next check.
    return ok &&
           markBaselineRecorded(ctx.reg, Scope::Machine, kServicesRecordedMarker) == kErrorSuccess;
}

std::string serviceShownName(const ServiceFacts& service) {
    return service.displayName.empty() ? service.name : service.displayName;
}

EntryRow serviceEntry(const ServiceFacts& service) {
    EntryRow row = serviceRow(service);
    row.name = serviceShownName(service);
    return row;
}

std::optional<ServiceFacts> guardedService(Engine& ctx, const std::string& name) {
    if (!ctx.services)
        return std::nullopt;
    // The service manager is asked for its list on every call, so a service deleted or switched to
    // another start type since the alert gives nothing.
    for (const ServiceFacts& service : ctx.services->list().services)
        if (equalsIgnoringCase(service.name, name) && isGuardedService(service))
            return service;
    return std::nullopt;
}

} // namespace keelhold
