// The history's costs: recording one event (lock, tail read, append), reading 10,000 events
// back, and the size of 10,000 events on disk.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench/BenchFolder.h"
#include "guard/history/History.h"

namespace keelhold {
namespace {

// One fixed clock for writing and reading: filled stamps event i of count at kNow - (count - i),
// so with 9000 events the first is at kNow - 9000 and the last at kNow - 1.
constexpr int64_t kNow = 1'796'400'000;

// Odd i gives a Blocked event by the guard, even i an Appeared event by another program; names
// cycle through 50 values.
HistoryEvent typical(size_t i) {
    HistoryEvent e;
    e.action = i % 2 ? HistoryAction::Blocked : HistoryAction::Appeared;
    e.scope = Scope::User;
    e.location = "HCU\\RUN";
    e.name = "Updater " + std::to_string(i % 50);
    e.command = "\"C:\\Program Files\\Contoso\\Updater\\updater.exe\" /background /check";
    e.by = i % 2 ? HistoryActor::Guard : HistoryActor::AnotherProgram;
    e.valueName = e.name;
    // Only removals carry the value; one in ten here.
    if (i % 10 == 0) {
        // i % 10 == 0 only for even i, so these replace Appeared events; the data is
        // command.size() * 2 + 2 bytes of 0x41.
        e.action = HistoryAction::Removed;
        e.type = 1;
        e.data.assign(e.command.size() * 2 + 2, 0x41);
    }
    e.held = {"HCU\\APPEARED", e.name + "}{HCU\\RUN}{HCU\\RUN", false};
    return e;
}

// A history file holding `count` events.
std::string filled(const BenchFolder& folder, DurableFileSystem& files, size_t count) {
    // The header line comes first, then one encoded line per event, and the whole text is written
    // in one replace.
    const std::string path = (folder.path() / "user.history.log").string();
    std::string text = std::string(kHistoryHeader) + "\n";
    for (size_t i = 0; i < count; ++i) {
        HistoryEvent e = typical(i);
        // Sequence numbers start at 1.
        e.sequence = i + 1;
        e.time = kNow - static_cast<int64_t>(count - i);
        text += encodeHistoryLine(e) + "\n";
    }
    files.replace(path, text);
    return path;
}

void BM_RecordOneEvent(benchmark::State& state) {
    BenchFolder folder;
    auto files = makeDurableFileSystem();
    // The file starts with 0 or 9000 events, to show whether recording costs more with a longer
    // file.
    const std::string path = filled(folder, *files, static_cast<size_t>(state.range(0)));
    History history(*files, path, "");
    // The counter changes each recorded event, so its action and name vary as in filled.
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(history.record(typical(i++), kNow));
}
BENCHMARK(BM_RecordOneEvent)->Arg(0)->Arg(9000)->Unit(benchmark::kMicrosecond);

void BM_ReadTenThousand(benchmark::State& state) {
    BenchFolder folder;
    auto files = makeDurableFileSystem();
    const std::string path = filled(folder, *files, kHistoryKeep);
    History history(*files, path, "");
    for (auto _ : state)
        benchmark::DoNotOptimize(history.read(kNow));
    // Read after the loop, so the size is that of the kHistoryKeep events the file was filled
    // with.
    state.counters["bytes_on_disk"] =
        static_cast<double>(std::filesystem::file_size(std::filesystem::path(path)));
}
BENCHMARK(BM_ReadTenThousand)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace keelhold
