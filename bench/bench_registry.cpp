// Speed of the substitute store behind the registry layer: listing a key of 1,000 values,
// one durable write and delete, and the two halves of a write (text work, durable replace).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "bench/BenchFolder.h"
#include "guard/Locations.h"
#include "services/DurableFile.h"
#include "registry/RegFile.h"
#include "registry/SubstituteStore.h"
#include "registry/basReg.h"

namespace keelhold {
namespace {

// The machine hive's text with `count` store entries in SAFE, as the guard writes them.
std::string hiveText(int count) {
    RegHive hive(kHkeyLocalMachine);
    RegKey& safe = hive.ensure(resolveAlias(alias::HlmSafe, true)->path);
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        const std::string data = "\"C:\\Program Files\\Vendor " + n + "\\app" + n +
                                 ".exe\" /background /config=\"%APPDATA%\\v" + n + "\"";
        RegHive::setValue(safe, buildCompositeName("Entry " + n, alias::HcuRun, alias::HcuRun),
                          kRegSz, Bytes(data.begin(), data.end()));
    }
    return formatRegFile(hive);
}

struct Fixture {
    explicit Fixture(int count) {
        const std::string text = hiveText(count);
        files->makeFolders(folder.str());
        files->replace(store.hivePath(kHkeyLocalMachine), text);
    }
    BenchFolder folder;
    std::unique_ptr<DurableFileSystem> files = makeDurableFileSystem();
    SubstituteStore store{makeDurableFileSystem(), StorePlace{folder.str(), "bench"}};
    FunctionEventPump pump;
    basReg reg{store, pump, true};
};

void BM_GetValues(benchmark::State& state) {
    Fixture fixture(static_cast<int>(state.range(0)));
    if (fixture.reg.aGetValues(alias::HlmSafe).Count != state.range(0))
        state.SkipWithError("the store did not list every value");
    for (auto _ : state) {
        RegValueList list = fixture.reg.aGetValues(alias::HlmSafe);
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_GetValues)->Arg(1000)->Unit(benchmark::kMicrosecond);

// One aSetValue and one aDeleteValue into a key already holding `count` values: two durable
// replacements of the whole hive.
void BM_SetAndDeleteValue(benchmark::State& state) {
    Fixture fixture(static_cast<int>(state.range(0)));
    const std::string name = buildCompositeName("Added", alias::HcuRun, alias::HcuRun);
    for (auto _ : state) {
        if (fixture.reg.aSetValue(alias::HlmSafe, name, "C:\\added.exe") != 0 ||
            fixture.reg.aDeleteValue(alias::HlmSafe, name) != 0) {
            state.SkipWithError(fixture.store.lastError().c_str());
            break;
        }
    }
}
BENCHMARK(BM_SetAndDeleteValue)->Arg(0)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

// The text half of one write: parse the hive, change it, format it again.
void BM_ParseAndFormat(benchmark::State& state) {
    const std::string text = hiveText(static_cast<int>(state.range(0)));
    const std::string path = resolveAlias(alias::HlmSafe, true)->path;
    for (auto _ : state) {
        RegHive hive(kHkeyLocalMachine);
        if (parseRegFile(text, hive)) {
            state.SkipWithError("parse failed");
            break;
        }
        RegHive::setValue(hive.ensure(path), "Added", kRegSz, Bytes{'x'});
        std::string out = formatRegFile(hive);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseAndFormat)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The disk half: temporary file written and flushed, renamed over, folder flushed.
void BM_DurableReplace(benchmark::State& state) {
    BenchFolder folder;
    auto files = makeDurableFileSystem();
    const std::string text = hiveText(static_cast<int>(state.range(0)));
    const std::string path = folder.str() + "/machine.reg";
    for (auto _ : state) {
        if (auto result = files->replace(path, text); !result) {
            state.SkipWithError(result.message.c_str());
            break;
        }
    }
    state.counters["file_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_DurableReplace)->Arg(0)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace keelhold
