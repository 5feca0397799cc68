// The list's speed with program facts: filling 200 rows with their cell texts (what the
// window does before anything is read from disk), and the facts worker over 200 files, cold
// and from its cache. Targets: the fill well under 100 ms, the facts under 2 s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "bench/BenchFolder.h"
#include "guard/launcher/ProgramFile.h"
#include "platform/posix/PosixFileFacts.h"
#include "platform/posix/PosixFileSystem.h"
#include "ui/EntryFacts.h"

namespace keelhold {
namespace {

// Answers every lookup with no value, so the path and column code below runs with no environment
// variable set.
class NoEnvironment final : public Environment {
  public:
    std::optional<std::string> get(const std::string&) const override { return std::nullopt; }
};

// The worker is handed each file in the form fromPosixPath gives, not as the raw POSIX path that
// was written to disk.
std::string corePathOf(const std::filesystem::path& p) {
    return fromPosixPath(p.string());
}

// The 200 rows are built once before the timed loop, so each iteration times only adding them to a
// fresh list and deriving their texts.
void BM_FillListOf200(benchmark::State& state) {
    NoEnvironment env;
    PosixFileSystem fs;
    std::vector<EntryRow> rows(200);
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].name = "Entry " + std::to_string(i);
        rows[i].rawData = "\"C:\\Program Files\\Vendor " + std::to_string(i) + "\\app.exe\" /min";
        rows[i].command = rows[i].rawData;
        // Odd rows go under HCU\RUN and even rows under HLM\RUN32, so both location texts are
        // formatted.
        rows[i].location = i % 2 ? "HCU\\RUN" : "HLM\\RUN32";
    }
    for (auto _ : state) {
        // A new list each iteration keeps add from growing one list across iterations.
        EntryList list;
        size_t chars = 0;
        for (const auto& r : rows) {
            list.add(r);
            chars += programPathOf(env, fs, r.rawData).size();
            // Each column's text is taken with no facts, as before anything has been read from
            // disk.
            for (const auto& c : entryColumns())
                chars += columnText(r, c.column, nullptr).size();
        }
        // Summing the text lengths and passing the sum here stops the compiler from dropping the
        // work as unused.
        benchmark::DoNotOptimize(chars);
    }
}
BENCHMARK(BM_FillListOf200)->Unit(benchmark::kMillisecond);

void factsFor200(benchmark::State& state, bool warm) {
    BenchFolder folder;
    std::vector<std::string> paths;
    for (int i = 0; i < 200; ++i) {
        const auto p = folder.path() / ("program" + std::to_string(i) + ".exe");
        // Each of the 200 files holds 4096 bytes of 'x' and is written once, outside the timing.
        std::ofstream(p) << std::string(4096, 'x');
        paths.push_back(corePathOf(p));
    }
    PosixFileFacts source;
    // This cache outlives the loop, so the cached variant passes the same cache to every
    // iteration's worker, while the cold variant gets an empty cache each time.
    FactCache warmCache;
    for (auto _ : state) {
        FactCache coldCache;
        FactsWorker worker(source, warm ? warmCache : coldCache, {});
        worker.request(paths);
        size_t got = 0;
        // Results are collected until their count reaches 200, with a 50 µs sleep between polls
        // that come up short.
        while (got < paths.size()) {
            got += worker.takeResults().size();
            if (got < paths.size())
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
}

void BM_FactsFor200FilesCold(benchmark::State& state) {
    factsFor200(state, false);
}
void BM_FactsFor200FilesCached(benchmark::State& state) {
    factsFor200(state, true);
}
BENCHMARK(BM_FactsFor200FilesCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FactsFor200FilesCached)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace keelhold
