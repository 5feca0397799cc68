// The guard's check of the log-on values.
#include "guard/road/LogonValuesGuard.h"

#include <algorithm>
#include <map>

#include "guard/stores/Records.h"
#include "guard/Lister.h"
#include "guard/Locations.h"
#include "guard/Rights.h"
#include "guard/stores/StartupBaseline.h"
#include "guard/sources/LogonValues.h"
#include "services/Text.h"

namespace keelhold {

namespace {

// What stands at the scope's log-on values could not be recorded as known.
Problem baselineProblem(Scope scope) {
    Problem problem;
    problem.kind = ProblemKind::KnownNotWritten;
    const Place place = scope == Scope::User ? places::HcuLoad : places::HlmShell;
    problem.entry.location = std::string(place.alias());
    problem.status = Status::failed(0, Step::Record, std::string(knownStore(scope)));
    return problem;
}

} // namespace

void LogonValuesGuard::check(std::vector<Newcomer>& newcomers, bool withSubkeys) {
    const EntryRows rows = logonValueRows(ctx_, withSubkeys);
    // What each scope's KNOWN store says of these places.
    struct Known {
        bool recorded = false;
        bool fresh = false; // recorded by this check: nothing there is new
        std::map<std::string, std::string> records;
    } known[2];
    for (Scope scope : {Scope::User, Scope::Machine}) {
        if (!ctx_.guards(scope))
            continue;
        Known& k = known[scope == Scope::User ? 0 : 1];
        const RegValueList values = ctx_.reg.aGetValues(knownStore(scope));
        for (int32_t i = 1; i <= values.Count; ++i) {
            const std::string& name = values.Names[static_cast<size_t>(i)];
            if (name == kLogonValuesRecordedMarker) {
                k.recorded = true;
                continue;
            }
            const auto parts = parseCompositeName(name);
            if (parts && isLogonValueLocation(parts->location))
                k.records.emplace(foldCase(name), rowDataText(values.Data[static_cast<size_t>(i)]));
        }
        if (k.recorded)
            continue;
        // The first check without a baseline: what stands there now was there before.
        if (mayChange(ctx_, scope)) {
            if (!recordLogonValueBaseline(ctx_, scope))
                road_.reportOnce(baselineProblem(scope));
            k.fresh = true;
        } else if (!sessionKnown_) {
            sessionKnown_.emplace();
            // Every place, also those this check leaves for the next.
            for (const EntryRow& row : withSubkeys ? rows : logonValueRows(ctx_))
                if (row.location.scope() == scope)
                    sessionKnown_->emplace_back(foldCase(logonValueRecordName(row)), row.rawData);
            k.fresh = true;
        }
    }
    for (const EntryRow& row : rows) {
        const Scope scope = row.location.scope();
        if (!ctx_.guards(scope))
            continue;
        const Known& k = known[scope == Scope::User ? 0 : 1];
        if (k.fresh)
            continue;
        const std::string record = foldCase(logonValueRecordName(row));
        if (k.recorded) {
            if (const auto it = k.records.find(record);
                it != k.records.end() && it->second == row.rawData)
                continue;
        } else if (sessionKnown_ &&
                   std::find(sessionKnown_->begin(), sessionKnown_->end(),
                             std::make_pair(record, row.rawData)) != sessionKnown_->end()) {
            continue;
        }
        road_.meet({row}, newcomers);
    }
}

} // namespace keelhold
