// keelholdc's "list --json" over 1,000 entries in the substitute store (400 current in two
// Run keys, 200 each allowed, disabled and appeared, in both scopes): its time, the peak of
// the heap it uses while it runs, and the size of what it writes.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "bench/BenchFolder.h"
#include "cli/Commands.h"
#include "guard/Locations.h"
#include "guard/Scopes.h"
#include "platform/posix/PosixClock.h"
#include "platform/posix/PosixFileFacts.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixStartupFolders.h"
#include "registry/RegistrySettings.h"
#include "registry/SubstituteStore.h"

namespace {

// The heap in use, counted at every allocation of the program, and its peak.
std::atomic<size_t> heapNow{0};
std::atomic<size_t> heapPeak{0};

// Counts malloc_usable_size rather than the requested size, so allocator rounding is included; a
// zero-byte request takes one byte so that each new returns its own pointer.
void* allocate(size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    const size_t now = heapNow += malloc_usable_size(p);
    // compare_exchange_weak reloads peak when it fails, so concurrent allocations only ever raise
    // the peak, never lower it.
    size_t peak = heapPeak;
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void release(void* p) noexcept {
    if (!p)
        return;
    // Subtracts the same usable size that allocate added, so heapNow returns to its earlier value
    // after each allocate and release pair.
    heapNow -= malloc_usable_size(p);
    std::free(p);
}

} // namespace

// These replacements route every C++ allocation in the process, the benchmark library's included,
// through the counters.
void* operator new(size_t size) {
    return allocate(size);
}
void* operator new[](size_t size) {
    return allocate(size);
}
// The nothrow forms turn bad_alloc into a null pointer.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
// The sized forms ignore the size: release reads the usable size from the pointer.
void operator delete(void* p, size_t) noexcept {
    release(p);
}
void operator delete[](void* p, size_t) noexcept {
    release(p);
}

namespace keelhold {
namespace {

// A non-interactive console with no input: written sums the bytes of the output, and any error
// output makes the run fail.
class CountingConsole final : public cli::Console {
  public:
    void out(std::string_view text) override { written += text.size(); }
    void err(std::string_view text) override { errors += text.size(); }
    bool interactive() const override { return false; }
    std::optional<std::string> readLine() override { return std::nullopt; }
    std::optional<std::string> readAll(size_t) override { return std::nullopt; }
    void holdInterrupts() override {}
    bool interrupted() const override { return false; }
    size_t written = 0;
    size_t errors = 0;
};

// Every lookup of a variable finds nothing.
class NoEnvironment final : public Environment {
  public:
    std::optional<std::string> get(const std::string&) const override { return std::nullopt; }
};

class NoProcesses final : public ProcessStarter {
  public:
    // Every start of a program fails.
    bool start(const std::string&, WindowStyle) override { return false; }
};

// keelholdc as the program wires it, over the substitute store in a scratch folder.
struct CommandLine {
    // Members are initialised in declaration order, so folder exists before store takes its path
    // and files is made before host dereferences it; reordering the declarations would break this.
    CommandLine()
        : store(makeDurableFileSystem(), StorePlace{(folder.path() / "store").string(), "bench"}),
          reg(store, pump, true), settings(store), folders((folder.path() / "store").string()),
          ctx{reg,      settings,  env,
              fs,       processes, folders,
              problems, clock,     ExecutableInfo{"C:\\Tools", "Keelhold", {1, 2, 60}},
              state},
          host{ctx,
               ui,
               console,
               facts,
               *files,
               [] { return false; },
               [] { return std::string("2024-05-01T10:30:00Z"); }} {
        // Creates the store's startup subfolder for each of these four CSIDL values.
        for (int csidl : {24, 29, 7, 30})
            std::filesystem::create_directories(folder.path() / "store" / startupSubfolder(csidl));
    }

    BenchFolder folder;
    SubstituteStore store;
    FunctionEventPump pump;
    basReg reg;
    RegistrySettings settings;
    NoEnvironment env;
    PosixFileSystem fs;
    NoProcesses processes;
    PosixStartupFolders folders;
    CountingConsole console;
    cli::ConsoleUserInterface ui{console, false};
    cli::ConsoleProblems problems{ui};
    PosixClock clock;
    GuardState state;
    Engine ctx;
    PosixFileFacts facts;
    std::unique_ptr<DurableFileSystem> files = makeDurableFileSystem();
    cli::CliHost host;
};

// For i = 3: "\"C:\\Program Files\\Vendor 3\\app3.exe\" /background /config=\"%APPDATA%\\v3\"", a
// quoted path with spaces followed by arguments with an environment variable.
std::string commandLine(int i) {
    const std::string n = std::to_string(i);
    return "\"C:\\Program Files\\Vendor " + n + "\\app" + n + ".exe\" /background /config=\"" +
           "%APPDATA%\\v" + n + "\"";
}

void BM_ListJson1000Entries(benchmark::State& state) {
    CommandLine cmd;
    int n = 0;
    // n runs on across the calls, so names and commands are unique over all 1,000 entries: Entry 0
    // to 399 in the Run keys, 400 to 999 in the recorded lists.
    const auto fill = [&](std::string_view alias, int count, bool record) {
        for (int i = 0; i < count; ++i, ++n) {
            const std::string name = "Entry " + std::to_string(n);
            // The location recorded with an entry follows the scope of its alias: a user alias
            // gets HcuRun, any other HlmRun.
            const std::string_view location =
                scopeOf(alias) == Scope::User ? alias::HcuRun : alias::HlmRun;
            // The recorded lists hold a composite name built with the location as both its
            // arguments; the Run keys hold the plain name.
            cmd.reg.aSetValue(alias, record ? buildCompositeName(name, location, location) : name,
                              commandLine(n));
        }
    };
    fill(alias::HcuRun, 200, false);
    fill(alias::HlmRun, 200, false);
    fill(alias::HcuSafe, 100, true);
    fill(alias::HlmSafe, 100, true);
    fill(alias::HcuDisabled, 100, true);
    fill(alias::HlmDisabled, 100, true);
    fill(alias::HcuAppeared, 100, true);
    fill(alias::HlmAppeared, 100, true);

    size_t peak = 0;
    for (auto _ : state) {
        cmd.console.written = 0;
        // The peak is reset to the current usage before each run, so heapPeak - before is the heap
        // the command took beyond what was already held; the largest over the runs is kept.
        const size_t before = heapNow;
        heapPeak = before;
        // A nonzero return or any error output fails the benchmark.
        if (cli::runCommandLine(cmd.host, {"list", "--json"}) != 0 || cmd.console.errors)
            state.SkipWithError("list failed");
        peak = std::max(peak, heapPeak - before);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["entries"] = n;
    state.counters["output_KiB"] = static_cast<double>(cmd.console.written) / 1024;
    state.counters["peak_heap_MiB"] = static_cast<double>(peak) / (1024 * 1024);
    // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives MiB; it is the process's peak
    // since it started, setup included.
    state.counters["max_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024;
}
// Times are reported in milliseconds.
BENCHMARK(BM_ListJson1000Entries)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace keelhold
