// The baseline of scheduled tasks and services: what stood there when the guard was switched
// on, kept as records in the KNOWN store of each scope. Only what appears, or changes its
// program, after that is a newcomer.
#pragma once
#include <map>
#include <string>
#include <string_view>

#include "guard/Engine.h"
#include "guard/Scopes.h"

namespace keelhold {

// The origin of a service's Appeared record: the start type it had before the guard switched
// it to demand start, and gets back on Allow.
inline constexpr std::string_view kAutoStartOrigin = "AUTO_START";

bool isTaskLocation(const Location& location);
bool isServiceLocation(const Location& location);

std::string_view knownStore(Scope scope);

// A value in the KNOWN store, beside the records, that says a baseline of that kind has been
// recorded there (so that an empty baseline is told from none).
inline constexpr std::string_view kTasksRecordedMarker = "Tasks recorded";
inline constexpr std::string_view kServicesRecordedMarker = "Services recorded";

struct Baseline {
    bool recorded = false;
    // Record name (Name "}{" location "}{" location) -> the program's command line.
    std::map<std::string, std::string> records;
    // Known, with this program.
    bool knows(const std::string& record, const std::string& command) const;
};

// The baseline of one kind in the scope's KNOWN store: the records of that location and
// whether the marker stands there.
Baseline readBaseline(basReg& reg, Scope scope, std::string_view location, std::string_view marker);

// One known record, written over an older one of that name.
int32_t writeKnown(basReg& reg, Scope scope, const std::string& record, const std::string& command);
int32_t markBaselineRecorded(basReg& reg, Scope scope, std::string_view marker);

// Forgets both baselines of the scope (the whole KNOWN store); 0 when it is gone.
int32_t forgetBaseline(basReg& reg, Scope scope);

// The guard switched on: the tasks and services that stand there now are recorded as known,
// in every scope this instance may change (a baseline left from before is forgotten first).
void recordStartupBaselines(Engine& ctx);
// The guard switched off: the baselines are forgotten; no task or service is changed.
void forgetStartupBaselines(Engine& ctx);

} // namespace keelhold
