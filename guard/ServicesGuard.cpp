// The decisions over the service manager's facts, and the guard's check of its services.
#include "guard/ServicesGuard.h"

#include "services/Text.h"

#include "guard/CheckCycle.h"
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
    row.source = row.location;
    row.storedName = row.valueName;
    return row;
}

std::string serviceKnownName(const std::string& serviceName) {
    return buildCompositeName(serviceName, kServicesLocation, kServicesLocation);
}

std::string serviceAppearedName(const std::string& serviceName) {
    return buildCompositeName(serviceName, kAutoStartOrigin, kServicesLocation);
}

bool recordServiceBaseline(GuardContext& ctx, const ServiceListing& listing) {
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

int32_t allowServiceEntry(GuardContext& ctx, const EntryRow& row, std::string& error) {
    if (!ctx.services) {
        error = "the service manager is not available here";
        return kErrorInvalidFunction;
    }
    // Known before it starts by itself again, so that the next check leaves it alone.
    if (const int32_t code =
            writeKnown(ctx.reg, Scope::Machine, serviceKnownName(row.valueName), row.rawData)) {
        error = "it could not be recorded as known (" + std::string(knownStore(Scope::Machine)) +
                ", error " + std::to_string(code) + ")";
        return code;
    }
    if (const int32_t code = ctx.services->setStartType(row.valueName, kServiceAutoStart)) {
        error = code == kErrorAccessDenied
                    ? std::string("changing a service needs administrator rights")
                    : "the service manager refused the change (error " + std::to_string(code) + ")";
        return code;
    }
    // Its record goes, whether the guard (Appeared) or a view (Disabled) switched it.
    for (StoreKind kind : {StoreKind::Appeared, StoreKind::Disabled})
        if (const int32_t code = ctx.reg.removeValue(storeAlias(kind, Scope::Machine),
                                                     serviceAppearedName(row.valueName))) {
            error = "it starts by itself again, but its record stays in Keelhold's store "
                    "(error " +
                    std::to_string(code) + ")";
            return code;
        }
    return kErrorSuccess;
}

void ServicesGuard::reportOnce(const std::string& cause, const std::string& text) {
    if (told_.insert(cause).second)
        ctx_.problems.report(cause, text);
}

void ServicesGuard::check(std::vector<AlertRequest>& alerts) {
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
            block(service, alerts);
}

std::string serviceShownName(const ServiceFacts& service) {
    return service.displayName.empty() ? service.name : service.displayName;
}

ServiceHold holdService(GuardContext& ctx, const ServiceFacts& service) {
    ServiceHold hold;
    hold.record = {std::string(storeAlias(StoreKind::Appeared, Scope::Machine)),
                   serviceAppearedName(service.name)};
    const EntryRow row = serviceRow(service);
    const int32_t recorded = ctx.reg.aSetValue(hold.record.alias, hold.record.name, row.rawData);
    if (recorded != kErrorSuccess) {
        hold.recordRefused = true;
        hold.code = recorded;
        return hold;
    }
    const int32_t switched = ctx.services->setStartType(service.name, kServiceDemandStart);
    if (switched != kErrorSuccess) {
        // Still starting by itself: the record goes again, so that it never says otherwise.
        deleteValue(ctx.reg, hold.record);
        hold.code = switched;
        return hold;
    }
    hold.held = true;
    return hold;
}

std::optional<ServiceFacts> guardedService(GuardContext& ctx, const std::string& name) {
    if (!ctx.services)
        return std::nullopt;
    for (const ServiceFacts& service : ctx.services->list().services)
        if (equalsIgnoringCase(service.name, name) && isGuardedService(service))
            return service;
    return std::nullopt;
}

void ServicesGuard::block(const ServiceFacts& service, std::vector<AlertRequest>& alerts) {
    const EntryRow row = serviceRow(service);
    if (!mayChange(ctx_, Scope::Machine)) {
        announceForAdministrator(row, alerts);
        return;
    }
    // Record, then switch: a service whose record could not be written keeps its start type.
    const ServiceHold hold = holdService(ctx_, service);
    const Slot& record = hold.record;
    if (hold.recordRefused) {
        if (hold.code == kErrorAccessDenied) {
            forgetRights(ctx_);
            announceForAdministrator(row, alerts);
            return;
        }
        reportOnce("services:record\n" + service.name,
                   "The new service \"" + service.name + "\" could not be recorded (error " +
                       std::to_string(hold.code) + "), so Keelhold left it starting with Windows.");
        return;
    }
    if (!hold.held) {
        // A service that is gone, or being deleted, starts nothing: nothing to tell.
        if (hold.code == kErrorServiceDoesNotExist || hold.code == kErrorServiceMarkedForDelete)
            return;
        if (hold.code == kErrorAccessDenied) {
            forgetRights(ctx_);
            announceForAdministrator(row, alerts);
            return;
        }
        reportOnce("services:switch\n" + service.name,
                   "The new service \"" + service.name +
                       "\" could not be switched to start on demand (error " +
                       std::to_string(hold.code) + "). It starts with Windows.");
        return;
    }

    AlertRequest alert = blockedEntryAlert(serviceShownName(service), row.command);
    EntryRow appeared = row;
    appeared.origin = std::string(kAutoStartOrigin);
    appeared.checked = false;
    appeared.source = record.alias;
    appeared.storedName = record.name;
    alert.entry = appeared;
    GuardContext& ctx = ctx_;
    alert.onAllow = [&ctx, appeared] {
        std::string error;
        if (allowServiceEntry(ctx, appeared, error) != kErrorSuccess)
            ctx.problems.report("allow-service:" + appeared.valueName,
                                "The service \"" + appeared.name +
                                    "\" could not be allowed: " + error +
                                    ". It stays in Appeared in Startup, from where it can be "
                                    "enabled in Keelhold's window.");
    };
    alerts.push_back(std::move(alert));
}

void ServicesGuard::announceForAdministrator(const EntryRow& row,
                                             std::vector<AlertRequest>& alerts) {
    if (!told_.insert("services:machine\n" + row.valueName + "\n" + row.rawData).second)
        return;
    // Told once, changed never here: without the rights nothing can be recorded first. The
    // Block button asks for an elevated run that blocks this one service.
    alerts.push_back(elevatedBlockAlert(ctx_, row));
}

} // namespace keelhold
