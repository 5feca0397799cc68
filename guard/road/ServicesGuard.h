// The guard over services: a baseline where none is, then each new auto-start service that is
// not Windows' own on the newcomer's road (switched to start on demand, never deleted).
#pragma once
#include <optional>
#include <vector>

#include "guard/Engine.h"
#include "guard/Newcomers.h"
#include "guard/stores/StartupBaseline.h"
#include "guard/road/NewcomerRoad.h"

namespace keelhold {

class ServicesGuard {
  public:
    explicit ServicesGuard(Engine& ctx) : ctx_(ctx), road_(ctx) {}
    // One check of the service manager: records a baseline where none is, and records and
    // switches each newcomer, adding it to `newcomers`.
    void check(std::vector<Newcomer>& newcomers);

  private:
    Engine& ctx_;
    NewcomerRoad road_;
    // The services as this instance first saw them, while no baseline could be recorded.
    std::optional<Baseline> sessionKnown_;
};

} // namespace keelhold
