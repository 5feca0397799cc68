// The decisions over the service manager's facts, and the guard's check of its services.
#include "guard/ServicesGuard.h"

#include "services/Text.h"

#include "guard/HistoryRecording.h"
#include "guard/Locations.h"
#include "guard/Records.h"
#include "guard/Rights.h"

namespace keelhold {

// Demand-start services, disabled services and Windows' own services are never checked against the
// baseline, so they never become newcomers.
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
    // A row is checked only while the service starts with Windows. Unticking it in a view switches
    // the service to demand start.
    row.checked = service.startType == kServiceAutoStart;
    row.starts = row.checked ? "With Windows" : "On demand";
    // The held place is the services location, with the service name as the value name.
    row.held.where = row.location;
    row.held.name = row.valueName;
    return row;
}

// Known names and Appeared names differ only in the origin passed to buildCompositeName: the
// services location here, the auto-start origin for Appeared.
std::string serviceKnownName(const std::string& serviceName) {
    return buildCompositeName(serviceName, kServicesLocation, kServicesLocation);
}

std::string serviceAppearedName(const std::string& serviceName) {
    return buildCompositeName(serviceName, kAutoStartOrigin, kServicesLocation);
}

// Without machine rights, nothing is written and the result is false. Every service that is not
// Windows' own is recorded whatever its start type, so one switched to automatic later with the
// same binary path is already known.
bool recordServiceBaseline(Engine& ctx, const ServiceListing& listing) {
    if (!mayChange(ctx, Scope::Machine))
        return false;
    bool ok = true;
    // The write comes before "&& ok", so each remaining service is still recorded after one write
    // has failed.
    for (const ServiceFacts& service : listing.services)
        if (!service.ofWindows)
            ok = writeKnown(ctx.reg, Scope::Machine, serviceKnownName(service.name),
                            service.binaryPath) == kErrorSuccess &&
                 ok;
    // The marker last: a baseline cut short is recorded again at the next check.
    return ok &&
           markBaselineRecorded(ctx.reg, Scope::Machine, kServicesRecordedMarker) == kErrorSuccess;
}

namespace {

// A problem of the service manager as a whole: its place is the services.
Problem serviceManagerProblem(ProblemKind kind, int32_t code, const std::string& words) {
    Problem problem;
    problem.kind = kind;
    problem.entry.location = std::string(kServicesLocation);
    // Reported as a failed read at the services location, carrying the service manager's code and
    // words.
    problem.status = Status::failed(code, Step::Read, problem.entry.location.alias(), {}, words);
    return problem;
}

} // namespace

void ServicesGuard::check(std::vector<Newcomer>& newcomers) {
    if (!ctx_.services)
        return;
    const ServiceListing listing = ctx_.services->list();
    // A failed listing is reported once, and the check ends without comparing anything.
    if (listing.code != kErrorSuccess) {
        road_.reportOnce(
            serviceManagerProblem(ProblemKind::ListUnreadable, listing.code, listing.error));
        return;
    }
    const Baseline known =
        readBaseline(ctx_.reg, Scope::Machine, kServicesLocation, kServicesRecordedMarker);
    if (!known.recorded) {
        // The first check of a guard that has no baseline yet: what stands there now is known.
        if (mayChange(ctx_, Scope::Machine)) {
            // With rights, the baseline goes to the machine store and this check finds no
            // newcomers. If the write fails, it is reported once, and because the marker is
            // missing the baseline is written again at the next check.
            if (!recordServiceBaseline(ctx_, listing))
                road_.reportOnce(serviceManagerProblem(ProblemKind::KnownNotWritten, 0, {}));
            return;
        }
        // The session baseline holds every listed service, Windows' own included. It is built on
        // the first check without rights, and that check returns without newcomers.
        if (!sessionKnown_) {
            // Without the rights: this instance's own baseline, for as long as it runs.
            sessionKnown_.emplace();
            for (const ServiceFacts& service : listing.services)
                sessionKnown_->records.emplace(serviceKnownName(service.name), service.binaryPath);
            return;
        }
    }
    // Reaching here with no recorded baseline means sessionKnown_ is already set, because the
    // branch above returns right after filling it.
    const Baseline& baseline = known.recorded ? known : *sessionKnown_;
    // A guarded service counts as new when its name is unknown or when its binary path differs
    // from the known one.
    for (const ServiceFacts& service : listing.services)
        if (isGuardedService(service) &&
            !baseline.knows(serviceKnownName(service.name), service.binaryPath))
            road_.meet({serviceEntry(service)}, newcomers);
}

std::string serviceShownName(const ServiceFacts& service) {
    return service.displayName.empty() ? service.name : service.displayName;
}

EntryRow serviceEntry(const ServiceFacts& service) {
    EntryRow row = serviceRow(service);
    row.name = serviceShownName(service);
    return row;
}

// The services are listed afresh and the name is matched with case ignored. A service is returned
// only while it is still guarded.
std::optional<ServiceFacts> guardedService(Engine& ctx, const std::string& name) {
    if (!ctx.services)
        return std::nullopt;
    for (const ServiceFacts& service : ctx.services->list().services)
        if (equalsIgnoringCase(service.name, name) && isGuardedService(service))
            return service;
    return std::nullopt;
}

} // namespace keelhold
