// The main window's filter over 2,000 entries: one keystroke's worth of work before the list
// view is redrawn (the rows that pass the filter, grouped by place and sorted within it), with
// the facts of every program known, as they are once the window has settled.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ui/EntryFacts.h"
#include "ui/ListDisplay.h"

namespace {

using namespace keelhold;

constexpr size_t kEntries = 2000;

struct Sample {
    EntryRows rows;
    std::vector<FileFacts> facts;
};

const Sample& sample() {
    static const Sample s = [] {
        Sample out;
        const char* places[] = {"HCU\\RUN", "HLM\\RUN", "HCU\\STARTUP", "TASKS", "SERVICES"};
        const char* publishers[] = {"Microsoft Corporation", "Contoso Ltd.", "Fabrikam, Inc.",
                                    "Northwind Traders"};
        for (size_t i = 0; i < kEntries; ++i) {
            EntryRow row;
            row.name = "Updater Helper " + std::to_string(i);
            row.valueName = row.name;
            row.command = "C:\\Program Files\\Vendor " + std::to_string(i % 97) +
                          "\\Application\\helper" + std::to_string(i) + ".exe --background";
            row.location = places[i % 5];
            row.origin = row.location;
            out.rows.push_back(std::move(row));
            FileFacts facts;
            facts.exists = true;
            facts.publisher = publishers[i % 4];
            facts.signature = SignatureState::Verified;
            facts.signer = i % 4 == 0 ? "Microsoft Windows" : publishers[i % 4];
            out.facts.push_back(std::move(facts));
        }
        return out;
    }();
    return s;
}

// The filter as typed so far; each run is one keystroke's refiltering, sorted by name.
void BM_FilterKeystroke(benchmark::State& state, const char* typed, bool hideWindowsOwn) {
    const Sample& s = sample();
    ListOptions options;
    options.filter = typed;
    options.hideWindowsOwn = hideWindowsOwn;
    const SortOrder sort{EntryColumn::Name, true};
    size_t shown = 0;
    for (auto _ : state) {
        const std::vector<size_t> order = sortedOrder(
            s.rows.size(), [&](size_t i) { return s.rows[i].name; }, sort);
        const ListDisplay display =
            buildDisplay(s.rows, order, [&](size_t i) { return &s.facts[i]; }, options, {});
        shown = display.rows.size();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["rows_shown"] = static_cast<double>(shown);
}

BENCHMARK_CAPTURE(BM_FilterKeystroke, empty, "", false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FilterKeystroke, one_letter, "e", false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FilterKeystroke, word, "VENDOR 4", false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FilterKeystroke, no_match, "zzz", false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FilterKeystroke, hide_windows, "", true)->Unit(benchmark::kMicrosecond);

} // namespace
