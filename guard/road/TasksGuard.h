// The guard over scheduled tasks: a baseline where none is, then each new startup task on the
// newcomer's road (disabled, never deleted, once it is recorded in Appeared).
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "guard/Engine.h"
#include "guard/Newcomers.h"
#include "guard/stores/StartupBaseline.h"
#include "guard/road/NewcomerRoad.h"

namespace keelhold {

// After the Task Scheduler could not be read, it is asked again only after this long, doubled
// at each further failure up to the upper limit: asking one that cannot be reached may take
// seconds (a fresh profile where its service does not answer), and no check of the Run keys
// waits that long at every run.
inline constexpr uint32_t kTasksRetryMs = 30'000;
inline constexpr uint32_t kTasksMaxRetryMs = 300'000;

class TasksGuard {
  public:
    explicit TasksGuard(Engine& ctx) : ctx_(ctx), road_(ctx) {}
    // One check of the Task Scheduler: records a baseline where none is, and records and
    // disables each newcomer, adding it to `newcomers`. Skipped while a failed reading waits
    // out its retry time.
    void check(std::vector<Newcomer>& newcomers);

  private:
    Engine& ctx_;
    NewcomerRoad road_;
    // All users' startup tasks as this instance first saw them, while no baseline of them
    // could be recorded (no rights): known for this instance only.
    std::optional<Baseline> sessionKnown_;
    // The wait after the latest failed reading (0 while readings work), and its start.
    uint32_t retryMs_ = 0;
    uint32_t failedAtMs_ = 0;
};

} // namespace keelhold
