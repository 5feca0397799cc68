// The history's events for scripts and people: a JSON array, CSV, or a table newest first.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "guard/history/History.h"

namespace keelhold::cli {

struct HistoryFilter {
    std::optional<int64_t> since;
    std::optional<Scope> scope;
    std::optional<std::string> name; // letter case ignored
};
std::vector<HistoryEvent> filtered(std::vector<HistoryEvent> events, const HistoryFilter& filter);

std::string historyAsJson(const std::vector<HistoryEvent>& events);
std::string historyAsCsv(const std::vector<HistoryEvent>& events);
std::string historyAsTable(const std::vector<HistoryEvent>& events);

} // namespace keelhold::cli
