// The newcomer's road: hold, history, and what is told.
#include "guard/road/NewcomerRoad.h"

#include <utility>

#include "guard/history/HistoryRecording.h"

namespace keelhold {

HoldOutcome NewcomerRoad::meet(const Arrival& arrival, std::vector<Newcomer>& told) {
    const EntryRow& entry = arrival.entry;
    const bool tell = arrival.into == StoreKind::Appeared;
    if (arrival.forAdministratorOnly) {
        if (tell)
            forAdministrator(entry, told);
        HoldOutcome notTried;
        notTried.result = HoldResult::NeedsAdministrator;
        return notTried;
    }
    const HoldOutcome held = holdEntry(engine_, entry, arrival.into);
    const EntrySource* source = sourceFor(entry);
    if (held.needsAdministrator()) {
        if (tell)
            forAdministrator(entry, told);
        return held;
    }
    if (!held.held()) {
        if (!(source && source->vanished(held.status)))
            reportOnce({ProblemKind::NotHeld, entry, held.status});
        return held;
    }
    if (!held.followUp.ok())
        reportOnce({ProblemKind::SwitchStayed, entry, held.followUp});
    if (!arrival.quiet)
        recordNewcomerHeld(engine_, entry, held.record, arrival.into);
    if (tell) {
        Newcomer newcomer;
        newcomer.entry = entry;
        newcomer.record = source->asHeld(entry, held.record);
        told.push_back(std::move(newcomer));
    }
    return held;
}

void NewcomerRoad::forAdministrator(const EntryRow& entry, std::vector<Newcomer>& told) {
    // Told once, changed never here: without the rights nothing can be recorded first. The
    // alert's Block button asks for an elevated run that holds this one entry.
    if (!told_.insert("machine\n" + EntryId::of(entry).text()).second)
        return;
    Newcomer newcomer;
    newcomer.kind = Newcomer::Kind::NeedsAdministrator;
    newcomer.entry = entry;
    told.push_back(std::move(newcomer));
}

void NewcomerRoad::reportOnce(const Problem& problem) {
    if (told_.insert(problemCause(problem)).second)
        engine_.problems.report(problem);
}

} // namespace keelhold
