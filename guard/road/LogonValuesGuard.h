// The guard over the single values Windows reads at log-on: what is neither the default nor
// known goes on the newcomer's road.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "guard/Engine.h"
#include "guard/Newcomers.h"
#include "guard/road/NewcomerRoad.h"

namespace keelhold {

// The check of the log-on values: what is neither the default nor known is held in Appeared and
// told as a newcomer; what this instance may not change is told for an administrator.
class LogonValuesGuard {
  public:
    explicit LogonValuesGuard(Engine& engine) : ctx_(engine), road_(engine) {}
    // withSubkeys false: the places of a value in each subkey wait for the next check.
    void check(std::vector<Newcomer>& newcomers, bool withSubkeys = true);

  private:
    Engine& ctx_;
    NewcomerRoad road_;
    // Known for this instance's life where it may not record the machine's baseline.
    std::optional<std::vector<std::pair<std::string, std::string>>> sessionKnown_;
};

} // namespace keelhold
