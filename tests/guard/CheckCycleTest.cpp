// The check cycle: blocking, recording and announcing new Run-key values, the answers to the
// alert, the end of the guard, and runs that fall due while an alert waits.
#include <gtest/gtest.h>

#include <stdexcept>

#include "guard/CheckCycle.h"
#include "guard/Locations.h"
#include "tests/common/Fakes.h"

namespace keelhold {
namespace {

using test::AlertAnswer;
using test::Backend;
using test::GuardRig;
using Values = std::map<std::string, std::string>;

const std::string kUpdaterData = "\"C:\\Program Files\\Up\\up.exe\" /s";
const std::string kUpdaterShown = "C:\\Program Files\\Up\\up.exe /s";
const std::string kUpdaterStored = "Updater}{HCU\\RUN}{HCU\\RUN";

class CheckCycleTest : public ::testing::TestWithParam<Backend> {
  protected:
    CheckCycleTest() { rig.settings.write("Settings", "Enabled", "True"); }

    GuardRig rig{GetParam()};
    CheckCycle cycle{rig.ctx};
};

TEST_P(CheckCycleTest, NothingNewWritesAndShowsNothing) {
    rig.put(alias::HlmRun, "Keelhold", "\"C:\\Tools\\Keelhold.exe\" /load");
    cycle.run();
    EXPECT_TRUE(rig.state.isGuardEnabled);
    EXPECT_TRUE(rig.alerts.calls.empty());
    EXPECT_TRUE(rig.names(alias::HlmAppeared).empty());
    EXPECT_TRUE(rig.names(alias::HlmSafe).empty());
    EXPECT_EQ(rig.names(alias::HlmRun), std::vector<std::string>{"Keelhold"});
    EXPECT_EQ(rig.ui.ended, 0);
}

TEST_P(CheckCycleTest, ANewValueIsRecordedVerbatimBlockedAndAnnounced) {
    rig.put(alias::HcuRun, "Updater", kUpdaterData);
    cycle.run();
    EXPECT_TRUE(rig.names(alias::HcuRun).empty());
    EXPECT_EQ(rig.values(alias::HlmAppeared), (Values{{kUpdaterStored, kUpdaterData}}));
    ASSERT_EQ(rig.alerts.calls.size(), 1u);
    const auto& alert = rig.alerts.calls[0];
    EXPECT_EQ(alert.firstLine, "Updater");
    EXPECT_EQ(alert.secondLine, kUpdaterShown);
    EXPECT_EQ(alert.windowName, "Program Instance Blocked - Adding Startup Entry");
    EXPECT_EQ(alert.color, 8454143.0);
    EXPECT_EQ(alert.secs, 15);
    EXPECT_TRUE(alert.hideBtn);
    EXPECT_TRUE(alert.allowBtn);
    EXPECT_TRUE(rig.names(alias::HlmSafe).empty());
}

TEST_P(CheckCycleTest, AllowMovesTheRecordIntoSafe) {
    rig.put(alias::HlmRunOnce, "Updater", kUpdaterData);
    rig.alerts.answers = {AlertAnswer::Allow};
    cycle.run();
    EXPECT_TRUE(rig.state.isAllowed);
    EXPECT_TRUE(rig.names(alias::HlmAppeared).empty());
    EXPECT_TRUE(rig.names(alias::HlmRunOnce).empty());
    EXPECT_EQ(rig.values(alias::HlmSafe),
              (Values{{"Updater}{HLM\\RUNONCE}{HLM\\RUNONCE", kUpdaterData}}));
}

TEST_P(CheckCycleTest, CloseCountdownAndHideLeaveTheEntryInAppeared) {
    for (AlertAnswer answer : {AlertAnswer::Close, AlertAnswer::Countdown, AlertAnswer::Hide}) {
        rig.put(alias::HcuRun, "Updater", kUpdaterData);
        rig.alerts.answers = {answer};
        rig.state.isAllowed = true; // a stale answer of an earlier alert
        cycle.run();
        EXPECT_FALSE(rig.state.isAllowed);
        EXPECT_EQ(rig.values(alias::HlmAppeared), (Values{{kUpdaterStored, kUpdaterData}}));
        EXPECT_TRUE(rig.names(alias::HcuRun).empty());
        EXPECT_TRUE(rig.names(alias::HlmSafe).empty());
    }
    EXPECT_EQ(rig.alerts.shown().size(), 3u);
    // Hidden under the command line as shown: blocked and recorded again, without an alert.
    EXPECT_EQ(rig.settings.read("Hide", kUpdaterShown, ""), "1");
    rig.put(alias::HcuRun, "Updater", kUpdaterData);
    cycle.run();
    EXPECT_EQ(rig.alerts.shown().size(), 3u);
    EXPECT_FALSE(rig.alerts.calls.back().shown);
    EXPECT_TRUE(rig.names(alias::HcuRun).empty());
    EXPECT_EQ(rig.values(alias::HlmAppeared), (Values{{kUpdaterStored, kUpdaterData}}));
}

TEST_P(CheckCycleTest, TwoNewValuesAreTakenOneAfterTheOther) {
    rig.put(alias::HcuRun, "First", "C:\\first.exe");
    rig.put(alias::HlmRun, "Second", "C:\\second.exe");
    rig.alerts.answers = {AlertAnswer::Close, AlertAnswer::Allow};
    std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> seen;
    rig.alerts.whileWaiting = [&](const auto&) {
        seen.push_back({rig.names(alias::HlmAppeared), rig.names(alias::HlmRun)});
    };
    cycle.run();
    ASSERT_EQ(seen.size(), 2u);
    // During the first alert the second entry is neither recorded nor deleted.
    EXPECT_EQ(seen[0].first, std::vector<std::string>{"First}{HCU\\RUN}{HCU\\RUN"});
    EXPECT_EQ(seen[0].second, std::vector<std::string>{"Second"});
    EXPECT_TRUE(seen[1].second.empty());
    EXPECT_EQ(rig.names(alias::HlmAppeared), std::vector<std::string>{"First}{HCU\\RUN}{HCU\\RUN"});
    EXPECT_EQ(rig.values(alias::HlmSafe),
              (Values{{"Second}{HLM\\RUN}{HLM\\RUN", "C:\\second.exe"}}));
}

TEST_P(CheckCycleTest, TheGuardSwitchedOffEndsTheProgramBeforeAnythingIsListed) {
    for (const char* value : {"False", "true", ""}) {
        rig.settings.write("Settings", "Enabled", value);
        rig.put(alias::HcuRun, "Updater", kUpdaterData);
        rig.title.setText("untouched");
        const int endedBefore = rig.ui.ended;
        cycle.run();
        EXPECT_EQ(rig.ui.ended, endedBefore + 1) << value;
        EXPECT_FALSE(rig.state.isGuardEnabled);
        EXPECT_EQ(rig.title.text(), "untouched");
        EXPECT_EQ(rig.names(alias::HcuRun), std::vector<std::string>{"Updater"});
        EXPECT_TRUE(rig.alerts.calls.empty());
    }
}

TEST_P(CheckCycleTest, ATickDuringAnAlertDoesNotStartANestedRun) {
    rig.put(alias::HcuRun, "First", "C:\\first.exe");
    bool nestedSawRunning = false;
    rig.alerts.whileWaiting = [&](const auto&) {
        nestedSawRunning = cycle.running();
        rig.put(alias::HcuRun, "Later", "C:\\later.exe");
        cycle.run(); // the timer's tick
    };
    cycle.run();
    EXPECT_TRUE(nestedSawRunning);
    EXPECT_FALSE(cycle.running());
    EXPECT_EQ(rig.alerts.calls.size(), 1u);
    EXPECT_EQ(rig.names(alias::HcuRun), std::vector<std::string>{"Later"});
    // The next tick runs normally.
    rig.alerts.whileWaiting = nullptr;
    cycle.run();
    EXPECT_EQ(rig.alerts.calls.size(), 2u);
    EXPECT_TRUE(rig.names(alias::HcuRun).empty());
}

TEST_P(CheckCycleTest, LookalikesAndBlankNamesAreBlockedByTheirActualName) {
    rig.put(alias::HlmRun, "Keelhold", "\"C:\\Tools\\Keelhold.exe\" /load");
    rig.put(alias::HlmRun, "KeelholdHelper", "C:\\evil.exe");
    rig.put(alias::HcuRun, "", "C:\\unnamed.exe");
    cycle.run();
    EXPECT_EQ(rig.names(alias::HlmRun), std::vector<std::string>{"Keelhold"});
    EXPECT_TRUE(rig.names(alias::HcuRun).empty());
    EXPECT_EQ(rig.values(alias::HlmAppeared),
              (Values{{"}{HCU\\RUN}{HCU\\RUN", "C:\\unnamed.exe"},
                      {"KeelholdHelper}{HLM\\RUN}{HLM\\RUN", "C:\\evil.exe"}}));
    ASSERT_EQ(rig.alerts.calls.size(), 2u);
    EXPECT_EQ(rig.alerts.calls[0].firstLine, "No Description");
    cycle.run(); // nothing is met again
    EXPECT_EQ(rig.alerts.calls.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Backends, CheckCycleTest,
                         ::testing::Values(Backend::Memory, Backend::Substitute),
                         [](const auto& info) { return test::backendName(info.param); });

class CheckCycleFailures : public ::testing::Test {
  protected:
    CheckCycleFailures() { rig.settings.write("Settings", "Enabled", "True"); }
    GuardRig rig;
    CheckCycle cycle{rig.ctx};
};

TEST_F(CheckCycleFailures, AnEntryThatCannotBeRecordedStaysInItsRunKey) {
    rig.put(alias::HcuRun, "Updater", kUpdaterData);
    rig.memory->failWrites(*resolveAlias(alias::HlmAppeared, true), kErrorAccessDenied);
    cycle.run();
    EXPECT_EQ(rig.values(alias::HcuRun), (Values{{"Updater", kUpdaterData}}));
    EXPECT_TRUE(rig.alerts.calls.empty());
    rig.memory->failWrites(*resolveAlias(alias::HlmAppeared, true), 0);
    cycle.run(); // met again once the store can be written
    EXPECT_TRUE(rig.names(alias::HcuRun).empty());
    EXPECT_EQ(rig.alerts.calls.size(), 1u);
}

TEST_F(CheckCycleFailures, AnAllowedEntryStaysInAppearedWhenSafeCannotBeWritten) {
    rig.put(alias::HcuRun, "Updater", kUpdaterData);
    rig.memory->failWrites(*resolveAlias(alias::HlmSafe, true), kErrorAccessDenied);
    rig.alerts.answers = {AlertAnswer::Allow};
    cycle.run();
    EXPECT_EQ(rig.values(alias::HlmAppeared), (Values{{kUpdaterStored, kUpdaterData}}));
    EXPECT_TRUE(rig.names(alias::HcuRun).empty());
}

TEST_F(CheckCycleFailures, AnErrorEndsTheRunWithTheTimerMessage) {
    rig.put(alias::HcuRun, "Updater", kUpdaterData);
    rig.alerts.whileWaiting = [](const auto&) { throw std::runtime_error("Overflow"); };
    cycle.run();
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    EXPECT_EQ(rig.ui.messages[0].text, "Timer : Overflow");
    EXPECT_FALSE(cycle.running());
    EXPECT_EQ(rig.names(alias::HlmAppeared), std::vector<std::string>{kUpdaterStored});
}

} // namespace
} // namespace keelhold
