// The guard's check of the services.
#include "guard/road/ServicesGuard.h"

#include "guard/Rights.h"
#include "guard/launcher/ProgramFile.h"
#include "guard/sources/ServiceEntries.h"
#include "services/Text.h"

namespace keelhold {

namespace {

// A problem of the service manager as a whole: its place is the services.
Problem serviceManagerProblem(ProblemKind kind, int32_t code, const std::string& words) {
    Problem problem;
    problem.kind = kind;
    problem.entry.location = std::string(alias::HlmServices);
    problem.status = Status::failed(code, Step::Read, problem.entry.location.alias(), {}, words);
    return problem;
}

// Keelhold's own guard service running this very copy: the guard never takes itself out. A
// service of that name that runs another program is a stranger like any other.
bool isOwnGuardService(const Engine& ctx, const ServiceFacts& service) {
    if (!equalsIgnoringCase(service.name, kGuardServiceName))
        return false;
    const std::string own = ctx.exe.folder + "\\" + ctx.exe.baseName + ".exe";
    return equalsIgnoringCase(programPathOf(ctx.env, ctx.fs, service.binaryPath), own);
}

} // namespace

void ServicesGuard::check(std::vector<Newcomer>& newcomers) {
    if (!ctx_.services)
        return;
    const ServiceListing listing = ctx_.services->list();
    if (listing.code != kErrorSuccess) {
        road_.reportOnce(
            serviceManagerProblem(ProblemKind::ListUnreadable, listing.code, listing.error));
        return;
    }
    const Baseline known =
        readBaseline(ctx_.reg, Scope::Machine, alias::HlmServices, kServicesRecordedMarker);
    if (!known.recorded) {
        // The first check of a guard that has no baseline yet: what stands there now is known.
        if (mayChange(ctx_, Scope::Machine)) {
            if (!recordServiceBaseline(ctx_, listing))
                road_.reportOnce(serviceManagerProblem(ProblemKind::KnownNotWritten, 0, {}));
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
        if (isGuardedService(service) && !isOwnGuardService(ctx_, service) &&
            !baseline.knows(serviceKnownName(service.name), service.binaryPath))
            road_.meet({serviceEntry(service)}, newcomers);
}

} // namespace keelhold
