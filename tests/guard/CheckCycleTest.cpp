// The check cycle: blocking, recording and announcing new Run-key values in the stores of
// their scope, the answers to their alerts, the end of the guard, missing rights and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "guard/road/CheckCycle.h"
#include "guard/GuardSwitch.h"
#include "guard/Lister.h"
#include "guard/Locations.h"
#include "guard/stores/Records.h"
#include "services/Text.h"
#include "tests/common/Fakes.h"
#include "ui/GuardAlerts.h"
#include "ui/EntryActions.h"
#include "ui/GuardSwitchButton.h"

namespace keelhold {
namespace {

using test::AlertAnswer;
using test::Backend;
using test::GuardRig;
using Values = std::map<std::string, std::string>;

// The value data as an installer writes it: a quoted path followed by an argument.
const std::string kUpdaterData = "\"C:\\Program Files\\Up\\up.exe\" /s";
// The same command as the alert's second line shows it, with the quotes dropped; the Hide setting
// is keyed by this form too.
const std::string kUpdaterShown = "C:\\Program Files\\Up\\up.exe /s";
// The name the Appeared and Safe stores record the entry under: the value name, then the source
// key written twice, each part set off by "}{".
const std::string kUpdaterStored = "Updater}{HCU\\RUN}{HCU\\RUN";

// Each test runs once per backend, Memory and Substitute, as instantiated below.
class CheckCycleTest : public ::testing::TestWithParam<Backend> {
  protected:
    // Only the exact text "True" keeps the guard on: the switched-off test shows that "False",
    // "true" and an empty value all end the run.
    CheckCycleTest() { rig.settings.write("Settings", "Enabled", "True"); }

    GuardRig rig{GetParam()};
    // Declared after rig, so the engine and alert objects it takes are built first; swapping the
    // two members would hand the cycle unbuilt parts.
    CheckCycle cycle{rig.engine, rig.newcomerAlerts};
};

// Keelhold's own value, with its own command line, is exempt: the Run key keeps it, and nothing is
// recorded, announced or ended.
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
    // The user's entry is recorded in the user's own store.
    EXPECT_EQ(rig.values(alias::HcuAppeared), (Values{{kUpdaterStored, kUpdaterData}}));
    EXPECT_TRUE(rig.names(alias::HlmAppeared).empty());
    ASSERT_EQ(rig.alerts.calls.size(), 1u);
    const auto& alert = rig.alerts.calls[0];
    // The alert is posted rather than awaited, so the cycle goes on to the next newcomer before
    // anyone answers.
    EXPECT_TRUE(alert.posted) << "the run does not wait for its alert";
    EXPECT_EQ(alert.firstLine, "Updater");
    EXPECT_EQ(alert.secondLine, kUpdaterShown);
    EXPECT_EQ(alert.windowName, "Program Instance Blocked - Adding Startup Entry");
    EXPECT_EQ(alert.color, 8454143.0);
    EXPECT_EQ(alert.secs, 15);
    EXPECT_TRUE(alert.hideBtn);
    EXPECT_TRUE(alert.allowBtn);
    // Nothing reaches Safe without an Allow answer.
    EXPECT_TRUE(rig.names(alias::HcuSafe).empty());
}

TEST_P(CheckCycleTest, ACopyForOneUserTellsOfAllUsersEntriesAndLeavesThemThere) {
    // The engine's folder under the user's profile, matching the InstallLocation under the user's
    // Uninstall key, makes this a copy installed for one user.
    rig.engine.exe.folder = "C:\\Users\\me\\AppData\\Local\\Programs\\Keelhold";
    rig.foreign.setValue({kHkeyCurrentUser,
                          "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Keelhold",
                          RegView::Native},
                         "InstallLocation", kRegSz, stringData(rig.engine.exe.folder));
    rig.put(alias::HlmRun, "Shared", "C:\\shared.exe");
    rig.put(alias::HcuRun, "Updater", kUpdaterData);
    cycle.run();
    // Only this user's log-on would start it from the stores: it stays for everybody.
    EXPECT_EQ(rig.values(alias::HlmRun), (Values{{"Shared", "C:\\shared.exe"}}));
    EXPECT_TRUE(rig.names(alias::HlmAppeared).empty());
    EXPECT_EQ(rig.values(alias::HcuAppeared), (Values{{kUpdaterStored, kUpdaterData}}));
    // The first alert is the user's Updater; the second announces the machine-wide entry without
    // blocking it.
    ASSERT_EQ(rig.alerts.calls.size(), 2u);
    EXPECT_EQ(rig.alerts.calls[1].firstLine, "Shared");
    EXPECT_EQ(rig.alerts.calls[1].allowCaption, "Block") << "as administrator, at the user's word";
    // The second run still sees Shared in the machine Run key but does not announce it again.
    cycle.run();
    EXPECT_EQ(rig.alerts.calls.size(), 2u) << "told once";
}

// metRepeats turns true only for a run that meets an entry it blocked earlier within
// kFightWindowMs. A newcomer alone leaves it false, and a run that meets nothing sets it back to
// false.
TEST_P(CheckCycleTest, AValueWrittenBackAfterItWasBlockedIsKnownAsARepeat) {
    rig.put(alias::HcuRun, "Updater", kUpdaterData);
    cycle.run();
    EXPECT_FALSE(cycle.metRepeats());
    rig.put(alias::HcuRun, "Other", "C:\\other.exe");
    cycle.run();
    EXPECT_FALSE(cycle.metRepeats()) << "a newcomer is no repeat";
    rig.put(alias::HcuRun, "Updater", kUpdaterData);
    cycle.run();
    EXPECT_TRUE(cycle.metRepeats());
    EXPECT_TRUE(rig.names(alias::HcuRun).empty()) << "a repeat is blocked all the same";
    // The repeat is recorded under the same composite name, so Appeared still holds one record.
    EXPECT_EQ(rig.values(alias::HcuAppeared).count(kUpdaterStored), 1u);
    cycle.run();
    EXPECT_FALSE(cycle.metRepeats());
    // Written again long after its block (a second attempt, not a fight): met at once.
    rig.clock.now += kFightWindowMs;
    rig.put(alias::HcuRun, "Updater", kUpdaterData);
    cycle.run();
    EXPECT_FALSE(cycle.metRepeats());
    EXPECT_TRUE(rig.names(alias::HcuRun).empty());
}

// Running programs from a table; what was ended, and what refuses.
class TablePrograms final : public RunningPrograms {
  public:
    // Paths are compared without regard to case, so both the "UP.EXE" and "up.exe" entries match
    // and the program at C:\other.exe does not.
    std::vector<RunningProgram> withFile(const std::string& path) override {
        std::vector<RunningProgram> out;
        for (const RunningProgram& p : running)
            if (equalsIgnoringCase(p.path, path))
                out.push_back(p);
        return out;
    }
    // Records every id it is asked to end, in call order. It reports access denied only for the id
    // in refuses, so with the default 0 only a program with id 0 would refuse.
    int32_t end(const RunningProgram& program) override {
        ended.push_back(program.id);
        return program.id == refuses ? kErrorAccessDenied : 0;
    }
    std::vector<RunningProgram> running;
    std::vector<uint32_t> ended;
    uint32_t refuses = 0;
};

TEST_P(CheckCycleTest, AProgramThatKeepsWritingItsValueBackIsNamedOnceWithAWayToEndIt) {
    TablePrograms programs;
    programs.running = {{41, "C:\\Program Files\\Up\\UP.EXE"},
                        {42, "C:\\Program Files\\Up\\up.exe"},
                        {7, "C:\\other.exe"}};
    programs.refuses = 42;
    rig.engine.running = &programs;
    const auto fighterAlerts = [&] {
        size_t n = 0;
        for (const auto& call : rig.alerts.calls)
            n += call.windowName == kFighterTitle;
        return n;
    };
    // Written back at once, run after run: a fighter from the third time it is met again.
    for (int run = 0; run < kFighterStreak; ++run) {
        rig.put(alias::HcuRun, "Updater", kUpdaterData);
        cycle.run();
        EXPECT_EQ(fighterAlerts(), 0u) << run;
    }
    // The fighter alert's allow button is captioned "End that program", so an Allow answer ends
    // the matching programs.
    rig.alerts.answers = {AlertAnswer::Allow};
    rig.put(alias::HcuRun, "Updater", kUpdaterData);
    cycle.run();
    ASSERT_EQ(fighterAlerts(), 1u);
    EXPECT_TRUE(rig.names(alias::HcuRun).empty()) << "taken out all the same";
    const auto told =
        *std::find_if(rig.alerts.calls.begin(), rig.alerts.calls.end(),
                      [](const auto& call) { return call.windowName == kFighterTitle; });
    EXPECT_EQ(told.firstLine, "Updater");
    // "2 times" is the number of running programs withFile matched for that path, ids 41 and 42.
    EXPECT_EQ(told.secondLine, "C:\\Program Files\\Up\\up.exe runs 2 times and writes it back");
    EXPECT_EQ(told.allowCaption, "End that program");
    // "End that program" ended both; the one that refused is told in plain words.
    EXPECT_EQ(programs.ended, (std::vector<uint32_t>{41, 42}));
    ASSERT_FALSE(rig.problems.reports.empty());
    EXPECT_NE(rig.problems.reports.back().text.find("process 42): access denied"),
              std::string::npos)
        << rig.problems.reports.back().text;

    // Told once per instance; a value that comes back later is a newcomer again.
    rig.put(alias::HcuRun, "Updater", kUpdaterData);
    cycle.run();
    EXPECT_EQ(fighterAlerts(), 1u);
    // Once the fight window has passed, a run meets nothing, and a different newcomer then raises
    // an ordinary alert only.
    rig.clock.now += kFightWindowMs;
    cycle.run();
    rig.put(alias::HcuRun, "Other", "C:\\other.exe");
    cycle.run();
    EXPECT_EQ(fighterAlerts(), 1u);
}

TEST_P(CheckCycleTest, AllowMovesThatEntryIntoTheAllowedStoreOfItsScope) {
    rig.put(alias::HlmRunOnce, "Updater", kUpdaterData);
    rig.put(alias::HcuRun, "Tool", "C:\\tool.exe");
    // Answers are used in the order the alerts come up, one per alert.
    rig.alerts.answers = {AlertAnswer::Close, AlertAnswer::Allow};
    cycle.run();
    // Allow acts through the alert's own entry, not through the main window's state.
    EXPECT_FALSE(rig.window.isAllowed) << "a posted alert's Allow acts on its own entry";
    EXPECT_TRUE(rig.names(alias::HlmRunOnce).empty());
    EXPECT_TRUE(rig.names(alias::HcuRun).empty());
    // Listed first, closed: it stays in Appeared. Listed second, allowed: into SAFE.
    EXPECT_EQ(rig.values(alias::HcuAppeared),
              (Values{{"Tool}{HCU\\RUN}{HCU\\RUN", "C:\\tool.exe"}}));
    EXPECT_TRUE(rig.names(alias::HcuSafe).empty());
    // The composite keeps the RunOnce source, and the record goes into the Safe store of the
    // machine scope, where the entry came from.
    EXPECT_EQ(rig.values(alias::HlmSafe),
              (Values{{"Updater}{HLM\\RUNONCE}{HLM\\RUNONCE", kUpdaterData}}));
    EXPECT_TRUE(rig.names(alias::HlmAppeared).empty());
}

TEST_P(CheckCycleTest, CloseCountdownAndHideLeaveTheEntryInAppeared) {
    int n = 0;
    for (AlertAnswer answer : {AlertAnswer::Close, AlertAnswer::Countdown, AlertAnswer::Hide}) {
        // A distinct name on each pass keeps the three records from sharing one composite name.
        const std::string name = "Updater" + std::to_string(++n);
        rig.put(alias::HcuRun, name, kUpdaterData);
        rig.alerts.answers = {answer};
        cycle.run();
        EXPECT_EQ(rig.values(alias::HcuAppeared).count(name + "}{HCU\\RUN}{HCU\\RUN"), 1u);
        EXPECT_TRUE(rig.names(alias::HcuRun).empty());
        EXPECT_TRUE(rig.names(alias::HcuSafe).empty());
    }
    EXPECT_EQ(rig.alerts.shown().size(), 3u);
    // Hidden under the command line as shown: another entry of that command is blocked and
    // recorded without an alert.
    EXPECT_EQ(rig.settings.read("Hide", kUpdaterShown, ""), "1");
    // Moving past the fight window makes the next Updater a newcomer, not a repeat, so only the
    // Hide setting keeps it silent.
    rig.clock.now += kFightWindowMs;
    rig.put(alias::HcuRun, "Updater", kUpdaterData);
    cycle.run();
    EXPECT_EQ(rig.alerts.shown().size(), 3u);
    // An alert call is still made for the hidden entry, but it is not shown.
    EXPECT_FALSE(rig.alerts.calls.back().shown);
    EXPECT_TRUE(rig.names(alias::HcuRun).empty());
    EXPECT_EQ(rig.values(alias::HcuAppeared).count(kUpdaterStored), 1u);
}

TEST_P(CheckCycleTest, AllNewValuesAreBlockedBeforeAnyAlertIsAnswered) {
    rig.put(alias::HcuRun, "First", "C:\\first.exe");
    rig.put(alias::HlmRun, "Second", "C:\\second.exe");
    std::vector<std::vector<std::string>> runKeysAtEachAlert;
    // whileWaiting runs as each alert waits; the snapshot shows what the Run key held at that
    // moment.
    rig.alerts.whileWaiting = [&](const auto&) {
        runKeysAtEachAlert.push_back(rig.names(alias::HcuRun));
    };
    cycle.run();
    ASSERT_EQ(rig.alerts.calls.size(), 2u);
    // When the first alert comes up its own entry is gone; the run goes on at once.
    EXPECT_TRUE(runKeysAtEachAlert[0].empty());
    EXPECT_TRUE(rig.names(alias::HlmRun).empty());
    EXPECT_EQ(rig.names(alias::HcuAppeared), std::vector<std::string>{"First}{HCU\\RUN}{HCU\\RUN"});
    EXPECT_EQ(rig.names(alias::HlmAppeared),
              std::vector<std::string>{"Second}{HLM\\RUN}{HLM\\RUN"});
}

TEST_P(CheckCycleTest, TheGuardSwitchedOffEndsTheProgramBeforeAnythingIsListed) {
    // The same value name is put again on each pass, so every pass starts with Updater in the Run
    // key.
    for (const char* value : {"False", "true", ""}) {
        rig.settings.write("Settings", "Enabled", value);
        rig.put(alias::HcuRun, "Updater", kUpdaterData);
        // The run returns false when the guard is off; the entry is not even listed, so it stays
        // in place.
        EXPECT_FALSE(cycle.run()) << value; // the log-on instance ends
        EXPECT_FALSE(rig.state.isGuardEnabled);
        EXPECT_EQ(rig.names(alias::HcuRun), std::vector<std::string>{"Updater"});
        EXPECT_TRUE(rig.alerts.calls.empty());
    }
}

TEST_P(CheckCycleTest, ARunStartedFromPendingEventsDoesNotNest) {
    rig.put(alias::HcuRun, "First", "C:\\first.exe");
    bool fired = false;
    bool nestedSawRunning = false;
    // The pump runs during the cycle's own writes; std::exchange lets the hook fire only once.
    rig.pump.set([&] {
        if (std::exchange(fired, true))
            return;
        nestedSawRunning = cycle.running();
        rig.put(alias::HcuRun, "Later", "C:\\later.exe");
        // This nested run sees running() true and returns at once, so Later is left in place and
        // only First is alerted.
        cycle.run(); // a trigger that fires inside the run's own writes
    });
    cycle.run();
    rig.pump.set({});
    ASSERT_TRUE(fired);
    EXPECT_TRUE(nestedSawRunning);
    EXPECT_FALSE(cycle.running());
    EXPECT_EQ(rig.alerts.calls.size(), 1u);
    EXPECT_EQ(rig.names(alias::HcuRun), std::vector<std::string>{"Later"});
    // The next trigger runs normally.
    cycle.run();
    EXPECT_EQ(rig.alerts.calls.size(), 2u);
    EXPECT_TRUE(rig.names(alias::HcuRun).empty());
}

TEST_P(CheckCycleTest, AlertsGoUpOnceEveryNewcomerOfTheRunIsOut) {
    rig.put(alias::HcuRun, "First", "C:\\first.exe");
    rig.put(alias::HcuRun, "Second", "C:\\second.exe");
    std::vector<std::vector<std::string>> runKeyAtEachAlert;
    bool changedMeanwhile = false;
    // Called for each of the three alerts; only the first call adds Later and starts a run.
    rig.alerts.whileWaiting = [&](const auto&) {
        runKeyAtEachAlert.push_back(rig.names(alias::HcuRun));
        if (std::exchange(changedMeanwhile, true))
            return;
        // A change served while the first alert slides in: a run of its own, there and then.
        rig.put(alias::HcuRun, "Later", "C:\\later.exe");
        // Unlike a run started from pumped events during the writes, this nested run goes through
        // and blocks Later while the outer alert is waiting.
        cycle.run();
        EXPECT_TRUE(rig.names(alias::HcuRun).empty());
    };
    cycle.run();
    // Three alerts in all: First and Second from the outer run, Later from the nested one.
    ASSERT_EQ(runKeyAtEachAlert.size(), 3u);
    EXPECT_TRUE(runKeyAtEachAlert[0].empty()) << "both were out before the first alert";
    EXPECT_EQ(rig.names(alias::HcuAppeared).size(), 3u);
}

TEST_P(CheckCycleTest, OnlyKeelholdsOwnValueIsExemptAndBlankNamesAreBlockedByTheirName) {
    rig.put(alias::HlmRun, "Keelhold", "\"C:\\Tools\\Keelhold.exe\" /load");
    // The exemption needs both the name and Keelhold's own command line; a value named Keelhold
    // with another path is blocked.
    rig.put(alias::HcuRun, "Keelhold", "C:\\other\\Keelhold.exe"); // another program's
    // A name that merely starts with Keelhold gets no exemption.
    rig.put(alias::HlmRun, "KeelholdHelper", "C:\\evil.exe");
    // An empty value name gives a composite that begins with "}{", and its alert's first line
    // reads "No Description".
    rig.put(alias::HcuRunOnce, "", "C:\\unnamed.exe");
    cycle.run();
    EXPECT_EQ(rig.names(alias::HlmRun), std::vector<std::string>{"Keelhold"});
    EXPECT_TRUE(rig.names(alias::HcuRun).empty());
    EXPECT_TRUE(rig.names(alias::HcuRunOnce).empty());
    EXPECT_EQ(rig.values(alias::HlmAppeared),
              (Values{{"KeelholdHelper}{HLM\\RUN}{HLM\\RUN", "C:\\evil.exe"}}));
    EXPECT_EQ(rig.values(alias::HcuAppeared),
              (Values{{"Keelhold}{HCU\\RUN}{HCU\\RUN", "C:\\other\\Keelhold.exe"},
                      {"}{HCU\\RUNONCE}{HCU\\RUNONCE", "C:\\unnamed.exe"}}));
    ASSERT_EQ(rig.alerts.calls.size(), 3u);
    EXPECT_EQ(rig.alerts.calls[2].firstLine, "No Description");
    // Everything met was either exempt or already recorded, so no alert follows.
    cycle.run(); // nothing is met again
    EXPECT_EQ(rig.alerts.calls.size(), 3u);
}

TEST_P(CheckCycleTest, TypesAndAnyNameLengthSurviveTheWayThroughAppearedAndSafe) {
    // A name so long that its composite would pass the registry's limit on names.
    const std::string longName(16370, 'n');
    const KeyRef run = *resolveAlias(alias::HcuRun, true);
    // REG_EXPAND_SZ data with its terminating zero; its type and bytes must survive the trip
    // through Appeared and Safe unchanged.
    const Bytes expand{'%', 'T', '%', '\\', 'x', '.', 'e', 'x', 'e', 0};
    ASSERT_EQ(rig.backend.setValue(run, "Expand", kRegExpandSz, expand), 0);
    rig.put(alias::HcuRun, longName, "C:\\long.exe");
    // One Allow for each of the two alerts, so both entries go to Safe.
    rig.alerts.answers = {AlertAnswer::Allow, AlertAnswer::Allow};
    cycle.run();
    EXPECT_TRUE(rig.names(alias::HcuRun).empty());
    const auto safe = rig.backend.listValues(*resolveAlias(alias::HcuSafe, true)).values;
    ASSERT_EQ(safe.size(), 2u);
    EXPECT_EQ(safe[0].type, kRegExpandSz);
    EXPECT_EQ(safe[0].data, expand);
    // The stored name fits the limit, yet the list and the restore below still give back the whole
    // name.
    EXPECT_LE(utf16Units(safe[1].name), kMaxValueNameUnits);
    // Listed under its whole name, and back under it when the guard is switched off.
    fnCheckWholeStartup(rig.ctx, ListMode::Allowed, rig.list, rig.title);
    ASSERT_EQ(rig.list.count(), 2u);
    EXPECT_EQ(rig.list.row(1).valueName, longName);
    // With this caption, the click switches the guard off and moves the Safe entries back into the
    // Run key.
    rig.guardCaption.setText("Disable Keelhold");
    btnenableClick(rig.ctx);
    const auto back = rig.backend.listValues(run).values;
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].type, kRegExpandSz);
    EXPECT_EQ(back[0].data, expand);
    EXPECT_EQ(back[1].name, longName);
    EXPECT_TRUE(rig.names(alias::HcuSafe).empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, CheckCycleTest,
                         ::testing::Values(Backend::Memory, Backend::Substitute),
                         [](const auto& info) { return test::backendName(info.param); });

class CheckCycleFailures : public ::testing::Test {
  protected:
    CheckCycleFailures() { rig.settings.write("Settings", "Enabled", "True"); }
    // A default rig, whose memory backend provides failWrites for the tests below.
    GuardRig rig;
    CheckCycle cycle{rig.engine, rig.newcomerAlerts};
};

TEST_F(CheckCycleFailures, AnEntryThatCannotBeRecordedStaysInItsRunKeyAndIsToldOnce) {
    rig.put(alias::HcuRun, "Updater", kUpdaterData);
    // Writes into the user's Appeared store fail with a corrupt-registry error; passing 0 later
    // lifts the failure.
    rig.memory->failWrites(*resolveAlias(alias::HcuAppeared, true), kErrorRegistryCorrupt);
    cycle.run();
    // The second run meets the same entry and fails the same way, yet the report is not repeated.
    cycle.run();
    EXPECT_EQ(rig.values(alias::HcuRun), (Values{{"Updater", kUpdaterData}}));
    EXPECT_TRUE(rig.alerts.calls.empty());
    ASSERT_EQ(rig.problems.reports.size(), 1u) << "once per instance";
    EXPECT_NE(rig.problems.reports[0].text.find("\"Updater\""), std::string::npos);
    EXPECT_NE(rig.problems.reports[0].text.find("damaged"), std::string::npos);
    rig.memory->failWrites(*resolveAlias(alias::HcuAppeared, true), 0);
    // The failure was not remembered as a block, so the entry is met as new once the store accepts
    // writes.
    cycle.run(); // met again once the store can be written
    EXPECT_TRUE(rig.names(alias::HcuRun).empty());
    EXPECT_EQ(rig.alerts.calls.size(), 1u);
}

TEST_F(CheckCycleFailures, ARefusedDeleteTakesTheRecordBackOut) {
    rig.put(alias::HcuRun, "Updater", kUpdaterData);
    // The record in Appeared succeeds but the delete from the Run key is refused; the record is
    // taken back out so the entry does not exist in two places.
    rig.memory->failWrites(*resolveAlias(alias::HcuRun, true), kErrorAccessDenied);
    cycle.run();
    EXPECT_EQ(rig.values(alias::HcuRun), (Values{{"Updater", kUpdaterData}}));
    EXPECT_TRUE(rig.names(alias::HcuAppeared).empty()) << "in one place only";
    EXPECT_EQ(rig.problems.reports.size(), 1u);
}

TEST_F(CheckCycleFailures, WithoutMachineRightsTheUsersEntriesAreGuardedAndTheMachinesAnnounced) {
    // Every machine store refuses writes, including the machine Run key.
    for (auto a : {alias::HlmSafe, alias::HlmAppeared, alias::HlmDisabled, alias::HlmRun})
        rig.memory->failWrites(*resolveAlias(a, true), kErrorAccessDenied);
    rig.put(alias::HcuRun, "Mine", "C:\\mine.exe");
    // The machine Run key is opened just long enough to put ForAll, then refused again, so the
    // cycle cannot delete it.
    rig.memory->failWrites(*resolveAlias(alias::HlmRun, true), 0);
    rig.put(alias::HlmRun, "ForAll", "C:\\all.exe");
    rig.memory->failWrites(*resolveAlias(alias::HlmRun, true), kErrorAccessDenied);
    // Close answers the user's alert; Allow answers the machine announcement, which starts an
    // elevated instance to block the value.
    rig.alerts.answers = {AlertAnswer::Close, AlertAnswer::Allow};
    cycle.run();
    // The second run announces nothing again: two alerts in all.
    cycle.run();
    EXPECT_TRUE(rig.names(alias::HcuRun).empty());
    EXPECT_EQ(rig.names(alias::HcuAppeared), std::vector<std::string>{"Mine}{HCU\\RUN}{HCU\\RUN"});
    EXPECT_EQ(rig.values(alias::HlmRun), (Values{{"ForAll", "C:\\all.exe"}})) << "nothing lost";
    // Announced once, with the offer to block it as administrator.
    ASSERT_EQ(rig.alerts.calls.size(), 2u);
    const auto& announced = rig.alerts.calls[1];
    EXPECT_EQ(announced.windowName, kMachineNewcomerTitle);
    EXPECT_EQ(announced.allowCaption, "Block");
    EXPECT_TRUE(announced.allowElevates);
    EXPECT_EQ(rig.ui.elevatedStarts,
              std::vector<std::string>{"/block value \"HLM\\RUN\" hex:466F72416C6C"});
}

TEST_F(CheckCycleFailures, AnAllowedEntryStaysInAppearedWhenSafeCannotBeWritten) {
    rig.put(alias::HcuRun, "Updater", kUpdaterData);
    rig.memory->failWrites(*resolveAlias(alias::HcuSafe, true), kErrorAccessDenied);
    rig.alerts.answers = {AlertAnswer::Allow};
    // The user's Run value is deleted before the alert; the failed move to Safe leaves the record
    // in Appeared and reports one problem.
    cycle.run();
    EXPECT_EQ(rig.values(alias::HcuAppeared), (Values{{kUpdaterStored, kUpdaterData}}));
    EXPECT_TRUE(rig.names(alias::HcuRun).empty());
    EXPECT_EQ(rig.problems.reports.size(), 1u);
}

TEST_F(CheckCycleFailures, AnErrorEndsTheRunAndIsToldWithoutABox) {
    rig.put(alias::HcuRun, "Updater", kUpdaterData);
    // The exception comes up while the alert waits, after the entry was already blocked and
    // recorded.
    rig.alerts.whileWaiting = [](const auto&) { throw std::runtime_error("Overflow"); };
    cycle.run();
    EXPECT_TRUE(rig.ui.messages.empty());
    ASSERT_EQ(rig.problems.reports.size(), 1u);
    EXPECT_NE(rig.problems.reports[0].text.find("Timer : Overflow"), std::string::npos);
    // The error ends the run without leaving running() set, so later triggers can still run.
    EXPECT_FALSE(cycle.running());
    // The block and record made before the failure stay as they were.
    EXPECT_EQ(rig.names(alias::HcuAppeared), std::vector<std::string>{kUpdaterStored});
}

} // namespace
} // namespace keelhold
