// Reading and writing the KNOWN store.
#include "guard/stores/StartupBaseline.h"

#include "guard/Locations.h"
#include "guard/sources/LogonValues.h"
#include "guard/Rights.h"
#include "guard/sources/ServiceEntries.h"
#include "guard/sources/TaskEntries.h"
#include "registry/LocationAliases.h"

namespace keelhold {

bool isTaskLocation(const Location& location) {
    return location.kind() == PlaceKind::Tasks;
}

bool isServiceLocation(const Location& location) {
    return location.kind() == PlaceKind::Services;
}

std::string_view knownStore(Scope scope) {
    return storePlace(StoreKind::Known, scope).alias();
}

// The command must match exactly, including case; a record with another program is not known.
bool Baseline::knows(const std::string& record, const std::string& command) const {
    const auto it = records.find(record);
    return it != records.end() && it->second == command;
}

Baseline readBaseline(basReg& reg, Scope scope, std::string_view location,
                      std::string_view marker) {
    Baseline baseline;
    // Both kinds' records share the scope's KNOWN store; they are told apart by the location part
    // of their composite name, and names that do not parse are passed over.
    const RegValueList values = reg.aGetValues(knownStore(scope));
    // The value list is indexed from 1 to Count inclusive.
    for (int32_t i = 1; i <= values.Count; ++i) {
        const std::string& name = values.Names[i];
        // The marker only sets recorded and is never taken for a record, so an empty baseline
        // still reads as recorded.
        if (name == marker) {
            baseline.recorded = true;
            continue;
        }
        const auto parts = parseCompositeName(name);
        if (parts && parts->location == location)
            baseline.records.emplace(name, regDataToText(values.Data[i]));
    }
    return baseline;
}

int32_t writeKnown(basReg& reg, Scope scope, const std::string& record,
                   const std::string& command) {
    return reg.aSetValue(knownStore(scope), record, command);
}

int32_t markBaselineRecorded(basReg& reg, Scope scope, std::string_view marker) {
    return reg.aSetValue(knownStore(scope), std::string(marker), "1");
}

// A store that does not resolve or is already gone counts as forgotten (0).
int32_t forgetBaseline(basReg& reg, Scope scope) {
    const auto key = reg.resolve(knownStore(scope));
    if (!key)
        return kErrorSuccess;
    const int32_t code = reg.deleteTree(*key);
    return code == kErrorFileNotFound ? kErrorSuccess : code;
}

void recordStartupBaselines(Engine& ctx) {
    // Forgetting first drops any baseline left from an earlier switch-on, including its markers.
    forgetStartupBaselines(ctx);
    // What fails here is recorded again at the first check.
    if (ctx.tasks) {
        // Tasks are listed once and that single listing serves both scopes; a failed listing
        // writes no marker, so recorded stays false.
        const TaskListing listing = ctx.tasks->list();
        if (listing.result.ok())
            for (Scope scope : {Scope::User, Scope::Machine})
                recordTaskBaseline(ctx, listing, scope);
    }
    if (ctx.services) {
        const ServiceListing listing = ctx.services->list();
        if (listing.code == kErrorSuccess)
            recordServiceBaseline(ctx, listing);
    }
    for (Scope scope : {Scope::User, Scope::Machine})
        recordLogonValueBaseline(ctx, scope);
}

// Scopes this instance may not change are skipped, and a failed delete is ignored.
void forgetStartupBaselines(Engine& ctx) {
    for (Scope scope : {Scope::User, Scope::Machine})
        if (mayChange(ctx, scope))
            forgetBaseline(ctx.reg, scope);
}

} // namespace keelhold
