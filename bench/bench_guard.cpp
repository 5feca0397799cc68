// Speed of the guard engine: one check cycle over populated Run keys and empty Startup
// folders, the Task Scheduler's 200 log-on tasks, and the listing of a store whose names are
// all in older forms.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>
#include <unordered_map>

#include "guard/history/History.h"
#include "guard/road/CheckCycle.h"
#include "guard/Lister.h"
#include "guard/road/TasksGuard.h"
#include "guard/sources/TaskEntries.h"
#include "guard/road/Tamper.h"
#include "registry/Ledger.h"
#include "bench/BenchFolder.h"
#include "guard/Locations.h"
#include "services/DurableFile.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixStartupFolders.h"
#include "services/Text.h"
#include "registry/RegistrySettings.h"
#include "registry/SubstituteStore.h"

namespace keelhold {
namespace {

// An in-memory backend whose writes and deletes cost the same at any size: values kept in
// insertion order in one array (deleted ones leave a gap until the array is compacted),
// found through a hash of their folded names. It keeps the lister's own cost apart from a
// store's.
class IndexedMemory final : public RegistryBackend {
  public:
    ListResult listValues(const KeyRef& key) override {
        auto it = keys_.find(id(key));
        if (it == keys_.end())
            return {kErrorFileNotFound, {}};
        ListResult result;
        result.values.reserve(it->second.index.size());
        for (const auto& slot : it->second.slots)
            if (slot)
                result.values.push_back(*slot);
        return result;
    }
    ReadResult readValue(const KeyRef& key, const std::string& name) override {
        auto it = keys_.find(id(key));
        if (it == keys_.end())
            return {}; // no key: no value either
        auto v = it->second.index.find(foldCase(name));
        if (v == it->second.index.end())
            return {kErrorSuccess, std::nullopt};
        return {kErrorSuccess, *it->second.slots[v->second]};
    }
    int32_t setValue(const KeyRef& key, const std::string& name, uint32_t type,
                     const Bytes& data) override {
        Key& k = keys_[id(key)];
        const std::string folded = foldCase(name);
        if (auto it = k.index.find(folded); it != k.index.end()) {
            k.slots[it->second]->type = type;
            k.slots[it->second]->data = data;
        } else {
            k.index.emplace(folded, k.slots.size());
            k.slots.push_back(RawValue{name, type, data});
        }
        return kErrorSuccess;
    }
    DeleteResult deleteValue(const KeyRef& key, const std::string& name) override {
        auto it = keys_.find(id(key));
        if (it == keys_.end())
            return {false, kErrorFileNotFound};
        Key& k = it->second;
        auto v = k.index.find(foldCase(name));
        if (v == k.index.end())
            return {true, kErrorFileNotFound};
        k.slots[v->second].reset();
        k.index.erase(v);
        if (k.slots.size() > 64 && k.index.size() < k.slots.size() / 2)
            compact(k);
        return {true, kErrorSuccess};
    }
    int32_t deleteTree(const KeyRef& key) override {
        keys_.erase(id(key));
        return kErrorSuccess;
    }

  private:
    struct Key {
        std::vector<std::optional<RawValue>> slots;
        std::unordered_map<std::string, size_t> index;
    };
    // Each registry view keeps keys of its own.
    static std::string id(const KeyRef& key) {
        return std::to_string(key.root) + (key.view == RegView::Wow32 ? ":wow32:" : ":") +
               foldCase(key.path);
    }
    static void compact(Key& k) {
        std::vector<std::optional<RawValue>> kept;
        kept.reserve(k.index.size());
        for (auto& slot : k.slots)
            if (slot) {
                k.index[foldCase(slot->name)] = kept.size();
                kept.push_back(std::move(slot));
            }
        k.slots = std::move(kept);
    }
    std::unordered_map<std::string, Key> keys_;
};

// Counts the newcomers a check hands over, as the log-on instance's alerts would tell them.
class CountingNewcomers final : public NewcomerSink {
  public:
    void announce(std::vector<Newcomer> newcomers) override {
        shown += static_cast<int>(newcomers.size());
    }
    void tellTampering(std::vector<Tampering> changes) override {
        tampered += static_cast<int>(changes.size());
    }
    int shown = 0;
    int tampered = 0;
};

class NoProblems final : public ProblemReporter {
  public:
    void report(const Problem&) override {}
    void report(const std::string&, const std::string&) override {}
};

class NoEnvironment final : public Environment {
  public:
    std::optional<std::string> get(const std::string&) const override { return std::nullopt; }
};

class NoProcesses final : public ProcessStarter {
  public:
    bool start(const std::string&, WindowStyle) override { return true; }
};

class StillClock final : public Clock {
  public:
    uint32_t nowMs() const override { return 0; }
    void sleepMs(uint32_t) override {}
};

enum class Store { Indexed, Substitute };

// A whole guard over one backend, with the four Startup folders present and empty.
struct Guard {
    explicit Guard(Store store)
        : backend(store == Store::Indexed
                      ? std::unique_ptr<RegistryBackend>(std::make_unique<IndexedMemory>())
                      : std::make_unique<SubstituteStore>(
                            makeDurableFileSystem(),
                            StorePlace{(folder.path() / "store").string(), "bench"})),
          reg(*backend, pump, true), settings(*backend),
          folders((folder.path() / "store").string()),
          ctx{reg,      settings,  env,
              fs,       processes, folders,
              problems, clock,     ExecutableInfo{"C:\\Tools", "Keelhold", {}},
              state} {
        for (int csidl : {24, 29, 7, 30})
            std::filesystem::create_directories(folder.path() / "store" / startupSubfolder(csidl));
    }

    BenchFolder folder;
    std::unique_ptr<RegistryBackend> backend;
    FunctionEventPump pump;
    basReg reg;
    RegistrySettings settings;
    NoEnvironment env;
    PosixFileSystem fs;
    NoProcesses processes;
    PosixStartupFolders folders;
    CountingNewcomers alerts;
    NoProblems problems;
    StillClock clock;
    GuardState state;
    EntryRows list;
    Engine ctx;
};

// The five Run keys of the native view.
constexpr std::string_view kFiveRunKeys[] = {alias::HcuRun, alias::HlmRun, alias::HcuRunOnce,
                                             alias::HlmRunOnce, alias::HlmRunOnceEx};

std::string commandLine(int i) {
    const std::string n = std::to_string(i);
    return "\"C:\\Program Files\\Vendor " + n + "\\app" + n + ".exe\" /background /config=\"" +
           "%APPDATA%\\v" + n + "\"";
}

// The Task Scheduler as facts already read: the adapter's own cost (COM) is not in here.
class FactsScheduler final : public TaskScheduler {
  public:
    TaskListing list() override {
        TaskListing listing;
        listing.folders = {"\\"};
        listing.tasks = tasks;
        return listing;
    }
    TaskResult definition(const std::string&, std::string& xml) override {
        xml.assign(1500, 'x');
        return {};
    }
    TaskResult setEnabled(const std::string&, bool) override { return {}; }
    TaskResult remove(const std::string&) override { return {}; }
    TaskResult registerXml(const std::string&, const std::string&) override { return {}; }
    std::string currentUser() override { return "PC\\alice"; }
    std::vector<TaskFacts> tasks;
};

// 200 log-on tasks in ten folders, half of this user and half of any user.
FactsScheduler twoHundredLogonTasks() {
    FactsScheduler scheduler;
    for (int i = 0; i < 200; ++i) {
        TaskFacts task;
        task.path = "\\Vendor " + std::to_string(i % 10) + "\\Task " + std::to_string(i);
        task.triggers = {{TaskTriggerKind::Logon, i % 2 ? "PC\\alice" : ""}};
        task.actions = {{"C:\\Program Files\\Vendor " + std::to_string(i) + "\\up.exe",
                         "/background /id=" + std::to_string(i)}};
        scheduler.tasks.push_back(std::move(task));
    }
    return scheduler;
}

// The tasks' share of an idle check: 200 known log-on tasks compared with the baseline.
void BM_TasksCheckNothingNew(benchmark::State& state) {
    Guard g(static_cast<Store>(state.range(0)));
    FactsScheduler scheduler = twoHundredLogonTasks();
    g.ctx.tasks = &scheduler;
    TasksGuard guard(g.ctx);
    std::vector<Newcomer> newcomers;
    guard.check(newcomers); // the baseline
    for (auto _ : state)
        guard.check(newcomers);
    if (!newcomers.empty())
        state.SkipWithError("a known task was taken for a newcomer");
}
BENCHMARK(BM_TasksCheckNothingNew)
    ->ArgName("substitute")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

// A whole idle check cycle with the 200 tasks (the Run keys hold only Keelhold's own value).
void BM_CheckCycleWith200Tasks(benchmark::State& state) {
    Guard g(static_cast<Store>(state.range(0)));
    g.settings.write("Settings", "Enabled", "True");
    g.reg.aSetValue(alias::HlmRun, "Keelhold", "\"C:\\Tools\\Keelhold.exe\" /load");
    FactsScheduler scheduler = twoHundredLogonTasks();
    g.ctx.tasks = &scheduler;
    CheckCycle cycle(g.ctx, g.alerts);
    cycle.run(); // the baseline
    for (auto _ : state)
        cycle.run();
    if (g.alerts.shown != 0)
        state.SkipWithError("a known task was taken for a newcomer");
}
BENCHMARK(BM_CheckCycleWith200Tasks)
    ->ArgName("substitute")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

// One check cycle with nothing new: the guard is on, its allowed entries (50 from each of the
// five Run keys) wait in the SAFE store, the Run keys hold only Keelhold's own value, and
// the four Startup folders are empty.
void BM_CheckCycleNothingNew(benchmark::State& state) {
    Guard g(static_cast<Store>(state.range(0)));
    g.settings.write("Settings", "Enabled", "True");
    g.reg.aSetValue(alias::HlmRun, "Keelhold", "\"C:\\Tools\\Keelhold.exe\" /load");
    for (std::string_view key : kFiveRunKeys)
        for (int i = 0; i < 50; ++i)
            g.reg.aSetValue(alias::HlmSafe,
                            buildCompositeName("Entry " + std::to_string(i), key, key),
                            commandLine(i));
    CheckCycle cycle(g.ctx, g.alerts);
    for (auto _ : state)
        cycle.run();
    if (g.alerts.shown != 0)
        state.SkipWithError("the cycle found something new");
}
BENCHMARK(BM_CheckCycleNothingNew)
    ->ArgName("substitute")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

// What a check cycle reads when the five Run keys are populated (50 values each, the guard
// off), with the four empty Startup folders: the mode-1 listing that the cycle starts with.
void BM_CheckCycleListingFiveRunKeys(benchmark::State& state) {
    Guard g(static_cast<Store>(state.range(0)));
    for (std::string_view key : kFiveRunKeys)
        for (int i = 0; i < 50; ++i)
            g.reg.aSetValue(key, "Entry " + std::to_string(i), commandLine(i));
    for (auto _ : state)
        g.list = listEntries(g.ctx, ListMode::RunKeys);
    if (g.list.size() != 250)
        state.SkipWithError("not every value was listed");
}
BENCHMARK(BM_CheckCycleListingFiveRunKeys)
    ->ArgName("substitute")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

// A flood: n new values in the user's Run key, all blocked by one check cycle (recorded in
// the user's Appeared store, taken out of the key, their alerts posted). Each iteration
// starts from the n values again.
void BM_CheckCycleBlocksNewValues(benchmark::State& state) {
    const int n = static_cast<int>(state.range(1));
    std::unique_ptr<Guard> g;
    for (auto _ : state) {
        state.PauseTiming();
        g.reset();
        g = std::make_unique<Guard>(static_cast<Store>(state.range(0)));
        g->settings.write("Settings", "Enabled", "True");
        for (int i = 0; i < n; ++i)
            g->reg.aSetValue(alias::HcuRun, "Flood " + std::to_string(i), commandLine(i));
        state.ResumeTiming();
        CheckCycle cycle(g->ctx, g->alerts);
        cycle.run();
    }
    if (g && (g->alerts.shown != n || g->reg.aGetValues(alias::HcuRun).Count != 0 ||
              g->reg.aGetValues(alias::HcuAppeared).Count != n))
        state.SkipWithError("not every value was blocked");
    state.SetComplexityN(n);
}
BENCHMARK(BM_CheckCycleBlocksNewValues)
    ->ArgNames({"substitute", "n"})
    // The substitute store rewrites its file for each write: 500 values show its cost.
    ->Args({0, 500})
    ->Args({0, 1000})
    ->Args({0, 5000})
    ->Args({1, 500})
    ->Unit(benchmark::kMillisecond);

// Listing a store of n values that all carry older names: one rewrite pass (a write and a
// delete per value) and a fresh reading. Measured on the indexed in-memory backend, so that
// the figure is the lister's own; each iteration starts from the older names again.
void BM_ListOlderStoreNames(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::unique_ptr<Guard> g;
    for (auto _ : state) {
        state.PauseTiming();
        g.reset();
        g = std::make_unique<Guard>(Store::Indexed);
        for (int i = 0; i < n; ++i) {
            const std::string name = "Entry " + std::to_string(i);
            g->reg.aSetValue(alias::HlmSafe, i % 2 ? name : name + "}{HCU\\RUN", commandLine(i));
        }
        state.ResumeTiming();
        g->list = listEntries(g->ctx, ListMode::Allowed);
    }
    if (g && g->list.size() != static_cast<size_t>(n))
        state.SkipWithError("not every value was listed");
    state.SetComplexityN(n);
}
BENCHMARK(BM_ListOlderStoreNames)
    ->Arg(1000)
    ->Arg(10000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// The tamper check of one idle cycle: the ledger read once and compared with the user's 50
// allowed entries, the guard switch and 20 hidden alerts, all of them Keelhold's own writes.
void BM_TamperCheckIdle(benchmark::State& state) {
    Guard g(static_cast<Store>(state.range(0)));
    LedgerBackend ledger(*g.backend);
    basReg reg(ledger, g.pump, true);
    RegistrySettings settings(ledger);
    Engine ctx{reg,        settings,    g.env,
               g.fs,       g.processes, g.folders,
               g.problems, g.clock,     ExecutableInfo{"C:\\Tools", "Keelhold", {}},
               g.state};
    if (startLedger(ledger) != kErrorSuccess)
        state.SkipWithError("the ledger did not start");
    settings.write("Settings", "Enabled", "True");
    for (int i = 0; i < 50; ++i)
        reg.aSetValue(
            alias::HcuSafe,
            buildCompositeName("Entry " + std::to_string(i), alias::HcuRun, alias::HcuRun),
            commandLine(i));
    for (int i = 0; i < 20; ++i)
        settings.write("Hide", commandLine(i), "1");
    size_t found = 0;
    for (auto _ : state)
        found += findTampering(ctx).size();
    if (found != 0)
        state.SkipWithError("Keelhold's own writes were taken for another program's");
}
BENCHMARK(BM_TamperCheckIdle)->ArgName("substitute")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One new value written and taken out, beside N allowed entries of the user (all Keelhold's own
// writes, so that the tamper check finds nothing) and a small or a full history (10,000
// events): a check's cost should not grow with either.
void BM_NewValueBesideAllowedEntries(benchmark::State& state) {
    const auto allowed = static_cast<int>(state.range(0));
    const bool fullHistory = state.range(1) != 0;
    Guard g(Store::Indexed);
    LedgerBackend ledger(*g.backend);
    basReg reg(ledger, g.pump, true);
    RegistrySettings settings(ledger);
    Engine ctx{reg,        settings,    g.env,
               g.fs,       g.processes, g.folders,
               g.problems, g.clock,     ExecutableInfo{"C:\\Tools", "Keelhold", {}},
               g.state};
    if (startLedger(ledger) != kErrorSuccess)
        state.SkipWithError("the ledger did not start");
    settings.write("Settings", "Enabled", "True");
    for (int i = 0; i < allowed; ++i)
        reg.aSetValue(
            alias::HcuSafe,
            buildCompositeName("Entry " + std::to_string(i), alias::HcuRun, alias::HcuRun),
            commandLine(i));
    const std::unique_ptr<DurableFileSystem> files = makeDurableFileSystem();
    History history(*files, (g.folder.path() / "u.log").string(),
                    (g.folder.path() / "m.log").string());
    ctx.history = &history;
    if (fullHistory) {
        std::vector<HistoryEvent> events(10000);
        for (size_t i = 0; i < events.size(); ++i) {
            events[i].action = HistoryAction::Blocked;
            events[i].location = std::string(alias::HcuRun);
            events[i].name = "Flood " + std::to_string(i);
            events[i].command = "C:\\flood.exe";
            events[i].held = {std::string(alias::HcuAppeared), events[i].name};
        }
        history.record(std::move(events), g.clock.utcSeconds());
    }
    CheckCycle cycle(ctx, g.alerts);
    cycle.run();
    int n = 0;
    for (auto _ : state) {
        reg.aSetValue(alias::HcuRun, "New " + std::to_string(n++), "C:\\new.exe");
        cycle.run();
    }
    if (g.alerts.shown != n)
        state.SkipWithError("a new value was not told");
}
BENCHMARK(BM_NewValueBesideAllowedEntries)
    ->ArgNames({"allowed", "fullHistory"})
    ->ArgsProduct({{0, 100, 1000, 10000}, {0, 1}})
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace keelhold
