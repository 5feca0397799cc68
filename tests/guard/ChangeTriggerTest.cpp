// The change trigger over a simulated clock and timer: bursts, the upper bound, runs that
// are still going, the chain of a run's own writes, and the real check cycle behind it.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

#include "guard/road/ChangeTrigger.h"
#include "guard/sources/TaskManagerSwitch.h"
#include "guard/road/CheckCycle.h"
#include "guard/road/WatchedLocations.h"
#include "guard/Locations.h"
#include "tests/common/Fakes.h"

namespace keelhold {
namespace {

using test::GuardRig;
using test::ManualClock;

// A periodic timer on a simulated clock: advance() moves time forward and fires the timer
// at each of its due times on the way, as the event loop would.
class SimTimer final : public IntervalTimer {
  public:
    explicit SimTimer(ManualClock& clock) : clock_(clock) {}
    void start(uint32_t intervalMs, std::function<void()> onTick) override {
        once_ = false;
        interval = intervalMs;
        due_ = clock_.now + intervalMs;
        tick_ = std::move(onTick);
        running_ = true;
        ++generation_;
    }
    void soon(std::function<void()> onTick) override {
        start(0, std::move(onTick));
        once_ = true;
    }
    void stop() override { running_ = false; }
    bool running() const override { return running_; }

    void advance(uint32_t ms) {
        const uint32_t from = clock_.now;
        while (running_ && due_ - from <= ms) {
            clock_.now = due_;
            const uint64_t gen = generation_;
            auto fn = tick_;
            if (once_)
                running_ = false; // one tick at the loop's next turn
            fn();
            if (running_ && generation_ == gen)
                due_ += interval; // periodic, as SetTimer is
        }
        clock_.now = from + ms;
    }
    uint32_t dueIn() const { return due_ - clock_.now; }
    uint32_t interval = 0;

  private:
    ManualClock& clock_;
    std::function<void()> tick_;
    uint32_t due_ = 0;
    bool running_ = false;
    bool once_ = false;
    uint64_t generation_ = 0;
};

constexpr ChangeTimings kTimings{30, 250, 100, 500, 1000};

struct TriggerTest : ::testing::Test {
    ManualClock clock;
    SimTimer timer{clock};
    bool busy = false;
    std::vector<uint32_t> runs; // start times
    std::function<void()> duringRun;
    bool metRepeat = false; // the run met an entry it had blocked before
    ChangeTrigger trigger{timer,
                          clock,
                          [this] { return busy; },
                          [this] {
                              runs.push_back(clock.now);
                              if (duringRun)
                                  duringRun();
                          },
                          kTimings,
                          [this] { return metRepeat; }};
};

TEST_F(TriggerTest, ABurstOfChangesGivesOneRunOnceItIsQuiet) {
    clock.now = 1000;
    for (int i = 0; i < 5; ++i) {
        trigger.changed();
        timer.advance(5);
    }
    // The last change came at 1020: the run follows one quiet period after it.
    timer.advance(1000);
    EXPECT_EQ(runs, std::vector<uint32_t>{1020 + kTimings.quietMs});
    EXPECT_FALSE(trigger.pending());
    EXPECT_FALSE(timer.running()) << "an idle trigger keeps no timer going";
}

TEST_F(TriggerTest, ASteadyStreamCannotPutTheRunOffPastTheUpperBound) {
    clock.now = 1000;
    for (int i = 0; i < 100; ++i) {
        trigger.changed();
        timer.advance(kTimings.quietMs - 1);
    }
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.front(), 1000 + kTimings.maxDelayMs);
    // The stream goes on, and so do the runs: each within the bound of its burst.
    EXPECT_GE(runs.size(), 100u * (kTimings.quietMs - 1) / (kTimings.maxDelayMs + 1));
    for (size_t i = 1; i < runs.size(); ++i)
        EXPECT_LE(runs[i] - runs[i - 1], kTimings.maxDelayMs + kTimings.quietMs);
}

TEST_F(TriggerTest, NoChangeNoRun) {
    timer.advance(60000);
    EXPECT_TRUE(runs.empty());
    EXPECT_FALSE(timer.running());
}

TEST_F(TriggerTest, AChangeDuringAnotherRunIsPickedUpAfterIt) {
    // The periodic check's run waits for an alert; a change arrives and the trigger falls due
    // in that wait. It must not nest a run, and must run once the other is over.
    busy = true;
    trigger.changed();
    timer.advance(1000);
    EXPECT_TRUE(runs.empty());
    EXPECT_TRUE(trigger.pending());
    busy = false;
    const uint32_t over = clock.now;
    timer.advance(1000);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_LE(runs[0] - over, kTimings.busyRetryMs);
    EXPECT_FALSE(timer.running());
}

TEST_F(TriggerTest, AChangeInsideItsOwnRunBringsOneRunAfterItNotANestedOne) {
    // The run waits for its alert and pumps events; a change and the trigger's timer both
    // come through in that wait.
    int depth = 0;
    int maxDepth = 0;
    duringRun = [&] {
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        busy = true;
        if (runs.size() == 1) {
            trigger.changed();
            timer.advance(2000); // the alert's wait
        }
        busy = false;
        --depth;
    };
    clock.now = 500;
    trigger.changed();
    timer.advance(5000);
    EXPECT_EQ(maxDepth, 1);
    ASSERT_EQ(runs.size(), 2u);
    // The second starts right after the first one's 2000 ms wait, within one retry.
    EXPECT_GE(runs[1], runs[0] + 2000);
    EXPECT_LE(runs[1], runs[0] + 2000 + kTimings.busyRetryMs);
}

TEST_F(TriggerTest, ARunsOwnWritesEarnOneMoreRunAndTheChainEnds) {
    // The first run blocks an entry, so its own delete is seen as a change; the second finds
    // nothing and writes nothing.
    duringRun = [&] {
        if (runs.size() == 1)
            trigger.changed();
    };
    clock.now = 0;
    trigger.changed();
    timer.advance(60000);
    ASSERT_EQ(runs.size(), 2u);
    // No spacing: a value written right after the first run is met one quiet period later.
    EXPECT_EQ(runs[1] - runs[0], kTimings.quietMs);
    EXPECT_FALSE(timer.running());
}

TEST_F(TriggerTest, ValuesArrivingOneAfterAnotherAreEachMetAtOnce) {
    // Values 300 ms apart: each is met one quiet period after it was written.
    for (uint32_t at = 1000; at < 4000; at += 300) {
        clock.now = at;
        trigger.changed();
        timer.advance(300);
    }
    ASSERT_EQ(runs.size(), 10u);
    for (size_t i = 0; i < runs.size(); ++i)
        EXPECT_EQ(runs[i], 1000 + 300 * i + kTimings.quietMs);
}

TEST_F(TriggerTest, AProgramThatWritesItsValueBackIsMetLessAndLessOften) {
    duringRun = [&] { trigger.changed(); };
    metRepeat = true;
    trigger.changed();
    timer.advance(60000);
    // 500, then every 1000 ms: bounded, never a busy loop.
    ASSERT_GE(runs.size(), 6u);
    EXPECT_EQ(runs[1] - runs[0], kTimings.repeatSpacingMs);
    EXPECT_EQ(runs[2] - runs[1], 2 * kTimings.repeatSpacingMs);
    EXPECT_EQ(runs.back() - runs[runs.size() - 2], kTimings.maxRepeatSpacingMs);
    EXPECT_LE(runs.size(), 61u);

    // Once the program stops, the next newcomer is met at once again.
    duringRun = {};
    metRepeat = false;
    timer.advance(20000);
    runs.clear();
    trigger.changed();
    timer.advance(1000);
    ASSERT_EQ(runs.size(), 1u);
}

TEST_F(TriggerTest, TimesAcrossTheClocksWrap) {
    metRepeat = true; // a write-back: the next run is spaced, across the wrap too
    clock.now = std::numeric_limits<uint32_t>::max() - 10;
    trigger.changed();
    EXPECT_EQ(timer.dueIn(), kTimings.quietMs);
    timer.advance(kTimings.quietMs);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], kTimings.quietMs - 11);
    trigger.changed();
    EXPECT_EQ(timer.dueIn(), kTimings.repeatSpacingMs) << "the spacing counts across the wrap";
}

TEST_F(TriggerTest, DestroyingTheTriggerStopsItsTimer) {
    SimTimer other{clock};
    {
        ChangeTrigger t{other, clock, [] { return false; }, [] {}, kTimings};
        t.changed();
        EXPECT_TRUE(other.running());
    }
    EXPECT_FALSE(other.running());
}

// The guard's own trigger: no quiet wait before the first run.
struct GuardTriggerTest : ::testing::Test {
    static constexpr ChangeTimings kGuard{30, 250, 100, 500, 1000, true};
    ManualClock clock;
    SimTimer timer{clock};
    std::vector<uint32_t> runs;
    std::function<void()> duringRun;
    bool metRepeat = false;
    ChangeTrigger trigger{timer,
                          clock,
                          [] { return false; },
                          [this] {
                              runs.push_back(clock.now);
                              if (duringRun)
                                  duringRun();
                          },
                          kGuard,
                          [this] { return metRepeat; }};
};

TEST_F(GuardTriggerTest, TheFirstChangeRunsAtTheLoopsNextTurnWithWhatCameBeforeIt) {
    clock.now = 1000;
    trigger.changed();
    EXPECT_EQ(timer.interval, 0u) << "at the next turn, not after a timer's tick";
    EXPECT_TRUE(timer.running());
    trigger.changed(); // before the run starts: it goes with that run
    timer.advance(0);
    EXPECT_EQ(runs, std::vector<uint32_t>{1000});
    // Values 300 ms apart are each met at once.
    for (uint32_t at = 1300; at < 4000; at += 300) {
        clock.now = at;
        trigger.changed();
        timer.advance(0);
    }
    ASSERT_EQ(runs.size(), 10u);
    EXPECT_EQ(runs.back(), 3700u);
    EXPECT_FALSE(timer.running());
}

TEST_F(GuardTriggerTest, AProgramThatWritesItsValueBackIsStillSpacedOut) {
    duringRun = [&] { trigger.changed(); };
    metRepeat = true;
    trigger.changed();
    timer.advance(10000);
    ASSERT_GE(runs.size(), 3u);
    EXPECT_EQ(runs[1] - runs[0], kGuard.repeatSpacingMs);
    EXPECT_EQ(runs.back() - runs[runs.size() - 2], kGuard.maxRepeatSpacingMs);
}

// Every write reaches the trigger as a change, as the substitute store's hive files do (the
// Run keys and the guard store share a file there).
class NotifyingBackend final : public RegistryBackend {
  public:
    NotifyingBackend(RegistryBackend& inner, std::function<void()> onWrite)
        : inner_(inner), onWrite_(std::move(onWrite)) {}
    ListResult listValues(const KeyRef& key) override { return inner_.listValues(key); }
    int32_t setValue(const KeyRef& key, const std::string& name, uint32_t type,
                     const Bytes& data) override {
        const int32_t code = inner_.setValue(key, name, type, data);
        onWrite_();
        return code;
    }
    DeleteResult deleteValue(const KeyRef& key, const std::string& name) override {
        const DeleteResult result = inner_.deleteValue(key, name);
        onWrite_();
        return result;
    }
    int32_t deleteTree(const KeyRef& key) override { return inner_.deleteTree(key); }

  private:
    RegistryBackend& inner_;
    std::function<void()> onWrite_;
};

TEST(ChangeTriggerWithCheckCycle, ANewValueIsBlockedOnceAndTheGuardFallsQuiet) {
    GuardRig rig;
    rig.settings.write("Settings", "Enabled", "True");
    ChangeTrigger* triggerPtr = nullptr;
    NotifyingBackend notifying(rig.backend, [&] {
        if (triggerPtr)
            triggerPtr->changed();
    });
    basReg reg(notifying, rig.pump, rig.reg.wow64View());
    Engine engine = rig.engineWith(reg);
    WindowContext ctx = rig.windowOver(engine);
    GuardAlerts newcomerAlerts(ctx);
    CheckCycle cycle(engine, newcomerAlerts);
    SimTimer timer(rig.clock);
    int runs = 0;
    ChangeTrigger trigger(
        timer, rig.clock, [&] { return cycle.running(); },
        [&] {
            ++runs;
            cycle.run();
        },
        kTimings);
    triggerPtr = &trigger;

    // Some installer writes two values at once.
    reg.aSetValue(alias::HcuRun, "Updater", "C:\\up.exe");
    reg.aSetValue(alias::HlmRun, "Helper", "C:\\help.exe");
    timer.advance(kTimings.quietMs);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(rig.names(alias::HcuRun).empty());
    EXPECT_TRUE(rig.names(alias::HlmRun).empty());
    EXPECT_EQ(rig.names(alias::HlmAppeared).size(), 1u);
    EXPECT_EQ(rig.names(alias::HcuAppeared).size(), 1u);
    EXPECT_EQ(rig.alerts.calls.size(), 2u);

    // The run's own writes bring one more run, which finds nothing; then all is still.
    timer.advance(60000);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(rig.alerts.calls.size(), 2u);
    EXPECT_FALSE(timer.running());
}

TEST(WatchedLocationsTest, TheRunKeysInTheirViewsTheSwitchesAndTheStartupFoldersThatExist) {
    GuardRig rig;
    const WatchedLocations where = watchedLocations(rig.reg, rig.startup);
    std::vector<KeyRef> keys;
    for (std::string_view runKey : watchedRunKeys(rig.reg.wow64View()))
        keys.push_back(*rig.reg.resolve(runKey));
    // The keys of the single log-on values, once each though two values share a key.
    for (std::string_view logon :
         {alias::HcuLoad, alias::HlmShell, alias::HcuShell, alias::HcuLogonScript,
          alias::HcuPolShell, alias::HlmPolShell, alias::HlmBootExecute, alias::HcuStartupDir,
          alias::HlmStartupDir, alias::HlmAppInit, alias::HlmAppInit32})
        if (auto key = rig.reg.resolve(logon)) // the 32-bit view only where the system has one
            keys.push_back(*key);
    for (const KeyRef& key : allApprovalKeys())
        keys.push_back(key);
    ASSERT_EQ(where.keys.size(), keys.size());
    EXPECT_EQ(where.keys.back().path,
              "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\"
              "StartupFolder");
    for (size_t i = 0; i < where.keys.size(); ++i) {
        const std::optional<KeyRef> expected = keys[i];
        EXPECT_EQ(where.keys[i].root, expected->root);
        EXPECT_EQ(where.keys[i].path, expected->path);
        EXPECT_EQ(where.keys[i].view, expected->view);
    }
    EXPECT_EQ(where.folders.size(), 4u);

    // A number without a folder is left out; two numbers with one folder give one watch.
    rig.startup.folders.erase(kCsidlAltStartup);
    rig.startup.folders[kCsidlCommonAltStartup] = rig.startup.folders.at(kCsidlCommonStartup);
    const WatchedLocations fewer = watchedLocations(rig.reg, rig.startup);
    ASSERT_EQ(fewer.folders.size(), 2u);
    EXPECT_EQ(fewer.folders[0], *rig.startup.folderPath(kCsidlCommonStartup));
    EXPECT_EQ(fewer.folders[1], *rig.startup.folderPath(kCsidlStartup));
}

} // namespace
} // namespace keelhold
