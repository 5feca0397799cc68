// The decisions over the service manager's facts, and the guard's check of its services.
#include "guard/ServicesGuard.h"

#include "services/Text.h"

#include "guard/HistoryRecording.h"
#include "guard/Sources.h"
#include "guard/Locations.h"
#include "guard/Records.h"
#include "guard/Rights.h"

namespace keelhold {

bool isGuardedService(const ServiceFacts& service) {
    return service.startType == kServiceAutoStart && !service.ofWindows;
}

EntryRow serviceRow(const ServiceFacts& service) {
    EntryRow row;
    row.name = service.name;
    row.valueName = service.name;
    row.command = service.binaryPath;
    row.rawData = service.binaryPath;
    row.location = std::string(kServicesLocation);
    row.origin = row.location;
    row.checked = service.startType == kServiceAutoStart;
    row.starts = row.checked ? "With Windows" : "On demand";
    row.held.alias = row.location;
    row.held.name = row.valueName;
    return row;
}

std::string serviceKnownName(const std::string& serviceName) {
    return buildCompositeName(serviceName, kServicesLocation, kServicesLocation);
}

std::string serviceAppearedName(const std::string& serviceName) {
    return buildCompositeName(serviceName, kAutoStartOrigin, kServicesLocation);
}

bool recordServiceBaseline(Engine& ctx, const ServiceListing& listing) {
    if (!mayChange(ctx, Scope::Machine))
        return false;
    bool ok = true;
    for (const ServiceFacts& service : listing.services)
        if (!service.ofWindows)
            ok = writeKnown(ctx.reg, Scope::Machine, serviceKnownName(service.name),
                            service.binaryPath) == kErrorSuccess &&
                 ok;
    // The marker last: a baseline cut short is recorded again at the next check.
    return ok &&
           markBaselineRecorded(ctx.reg, Scope::Machine, kServicesRecordedMarker) == kErrorSuccess;
}

void ServicesGuard::reportOnce(const std::string& cause, const std::string& text) {
    if (told_.insert(cause).second)
        ctx_.problems.report(cause, text);
}

void ServicesGuard::check(std::vector<Newcomer>& newcomers) {
    if (!ctx_.services)
        return;
    const ServiceListing listing = ctx_.services->list();
    if (listing.code != kErrorSuccess) {
        reportOnce("services:list",
                   "Keelhold could not read the list of services, so new services are not "
                   "guarded for now: " +
                       listing.error + " (error " + std::to_string(listing.code) + ").");
        return;
    }
    const Baseline known =
        readBaseline(ctx_.reg, Scope::Machine, kServicesLocation, kServicesRecordedMarker);
    if (!known.recorded) {
        // The first check of a guard that has no baseline yet: what stands there now is known.
        if (mayChange(ctx_, Scope::Machine)) {
            if (!recordServiceBaseline(ctx_, listing))
                reportOnce("services:baseline",
                           "Keelhold could not record the services that exist now; it records "
                           "them again at its next check.");
            return;
        }
        if (!sessionKnown_) {
            // Without the rights: this instance's own baseline, for as long as it runs.
            sessionKnown_.emplace();
            for (const ServiceFacts& service : listing.services)
                sessionKnown_->records.emplace(serviceKnownName(service.name), service.binaryPath);
            return;
        }
    }
    const Baseline& baseline = known.recorded ? known : *sessionKnown_;
    for (const ServiceFacts& service : listing.services)
        if (isGuardedService(service) &&
            !baseline.knows(serviceKnownName(service.name), service.binaryPath))
            block(service, newcomers);
}

std::string serviceShownName(const ServiceFacts& service) {
    return service.displayName.empty() ? service.name : service.displayName;
}

std::optional<ServiceFacts> guardedService(Engine& ctx, const std::string& name) {
    if (!ctx.services)
        return std::nullopt;
    for (const ServiceFacts& service : ctx.services->list().services)
        if (equalsIgnoringCase(service.name, name) && isGuardedService(service))
            return service;
    return std::nullopt;
}

void ServicesGuard::block(const ServiceFacts& service, std::vector<Newcomer>& newcomers) {
    EntryRow row = serviceRow(service);
    row.name = serviceShownName(service);
    // Record, then switch: a service whose record could not be written keeps its start type.
    const HoldOutcome hold = holdEntry(ctx_, row, StoreKind::Appeared);
    if (hold.held())
        recordNewcomerHeld(ctx_, row, hold.record);
    if (hold.needsAdministrator()) {
        announceForAdministrator(row, newcomers);
        return;
    }
    switch (hold.result) {
    case HoldResult::Held:
        break;
    case HoldResult::NeedsAdministrator:
        announceForAdministrator(row, newcomers);
        return;
    case HoldResult::NotRecorded:
        reportOnce("services:record\n" + service.name,
                   "The new service \"" + service.name + "\" could not be recorded (error " +
                       std::to_string(hold.status.code) +
                       "), so Keelhold left it starting with Windows.");
        return;
    case HoldResult::NotTakenOut:
    case HoldResult::Duplicated:
        // A service that is gone, or being deleted, starts nothing: nothing to tell.
        if (hold.status.code == kErrorServiceDoesNotExist ||
            hold.status.code == kErrorServiceMarkedForDelete)
            return;
        reportOnce("services:switch\n" + service.name,
                   "The new service \"" + service.name +
                       "\" could not be switched to start on demand (error " +
                       std::to_string(hold.status.code) + "). It starts with Windows.");
        return;
    }
    Newcomer newcomer;
    newcomer.entry = row;
    newcomer.record = row;
    newcomer.record.origin = std::string(kAutoStartOrigin);
    newcomer.record.checked = false;
    newcomer.record.held.alias = hold.record.alias;
    newcomer.record.held.name = hold.record.name;
    newcomers.push_back(std::move(newcomer));
}

void ServicesGuard::announceForAdministrator(const EntryRow& row,
                                             std::vector<Newcomer>& newcomers) {
    if (!told_.insert("services:machine\n" + row.valueName + "\n" + row.rawData).second)
        return;
    // Told once, changed never here: without the rights nothing can be recorded first. The
    // alert's Block button asks for an elevated run that blocks this one service.
    Newcomer newcomer;
    newcomer.kind = Newcomer::Kind::NeedsAdministrator;
    newcomer.entry = row;
    newcomers.push_back(std::move(newcomer));
}

} // namespace keelhold
