// The guard switch: both directions, each entry by its scope, the own Run value, missing
// rights and refused moves.
#include <gtest/gtest.h>

#include "guard/Locations.h"
#include "guard/history/History.h"
#include "registry/Ledger.h"
#include "registry/RegistrySettings.h"
#include "services/DurableFile.h"
#include "tests/common/Fakes.h"
#include "ui/GuardSwitchButton.h"
#include "guard/GuardSwitch.h"
#include "guard/uninstall/Uninstall.h"

namespace keelhold {
namespace {

using test::Backend;
using test::GuardRig;
using Values = std::map<std::string, std::string>;

// The value Keelhold writes as its own Run entry: this copy's quoted executable under C:\Tools,
// followed by /load.
const std::string kOwnData = "\"C:\\Tools\\Keelhold.exe\" /load";
// A command with quoted paths that contain spaces, to show the data is carried unchanged through
// both moves.
const std::string kAgentData =
    "\"C:\\Program Files\\Agent\\agent.exe\" --cfg \"C:\\My Files\\a.ini\"";

class GuardSwitchTest : public ::testing::TestWithParam<Backend> {
  protected:
    // Fills two user Run entries, a machine RunOnce entry and one entry each in the disabled and
    // appeared stores; the user Run values are saved so the off direction can be compared against
    // them.
    GuardSwitchTest() {
        rig.env.vars["USERPROFILE"] = "C:\\Documents and Settings\\me";
        rig.put(alias::HcuRun, "Agent", kAgentData);
        rig.put(alias::HcuRun, "Sync", "C:\\sync.exe");
        rig.put(alias::HlmRunOnce, "Setup", "C:\\setup.exe /finish");
        rig.put(alias::HlmDisabled, "Off}{HCU\\RUN}{HCU\\RUN", "C:\\off.exe");
        rig.put(alias::HlmAppeared, "New}{HCU\\RUN}{HCU\\RUN", "C:\\new.exe");
        runKeysBefore = rig.values(alias::HcuRun);
    }
    // The one button toggles: each click switches on or off according to the current state.
    void click() { btnenableClick(rig.ctx); }

    GuardRig rig{GetParam()};
    Values runKeysBefore;
};

TEST_P(GuardSwitchTest, SwitchedOnItGuardsAtOnceWhereTheLogonInstanceStarts) {
    // When the log-on instance can be started, the alert says the guard is active now instead of
    // asking for a restart.
    rig.ui.guardStartWorks = true;
    click();
    ASSERT_EQ(rig.alerts.calls.size(), 1u);
    EXPECT_EQ(rig.ui.guardStarts, 1);
    EXPECT_EQ(rig.alerts.calls[0].firstLine, "Keelhold Is Guarding Now");
    EXPECT_EQ(rig.alerts.calls[0].windowName, "Guard Enabled!");
    click();
    EXPECT_EQ(rig.ui.guardStarts, 1) << "switching off starts nothing";
}

TEST_P(GuardSwitchTest, OnMovesEachEntryIntoTheStoreOfItsScopeAndOffMovesThemBack) {
    click();
    // Each entry is stored as name}{location}{location in the SAFE store of its scope: user Run
    // entries go to HcuSafe, the machine RunOnce entry to HlmSafe.
    EXPECT_EQ(rig.values(alias::HcuSafe), (Values{{"Agent}{HCU\\RUN}{HCU\\RUN", kAgentData},
                                                  {"Sync}{HCU\\RUN}{HCU\\RUN", "C:\\sync.exe"}}));
    EXPECT_EQ(rig.values(alias::HlmSafe),
              (Values{{"Setup}{HLM\\RUNONCE}{HLM\\RUNONCE", "C:\\setup.exe /finish"}}));
    EXPECT_TRUE(rig.names(alias::HcuRun).empty());
    EXPECT_TRUE(rig.names(alias::HlmRunOnce).empty());
    // With the machine's rights, the own value starts Keelhold for every user.
    EXPECT_EQ(rig.values(alias::HlmRun), (Values{{"Keelhold", kOwnData}}));
    EXPECT_EQ(rig.settings.read("Settings", "Enabled", ""), "True");
    EXPECT_TRUE(rig.state.isGuardEnabled);
    EXPECT_EQ(rig.guardCaption.text(), "Disable Keelhold");
    EXPECT_EQ(rig.title.text(), "Current Startup Entries :");
    // The list shows the three moved entries, all checked.
    ASSERT_EQ(rig.list.count(), 3u);
    for (const auto& row : rig.list.rows())
        EXPECT_TRUE(row.checked);
    EXPECT_TRUE(rig.ui.messages.empty()) << "no question with the rights";
    ASSERT_EQ(rig.alerts.calls.size(), 1u);
    EXPECT_EQ(rig.ui.guardStarts, 1) << "the log-on instance was asked to start now";
    const auto& on = rig.alerts.calls[0];
    // Where it could not start (this window runs as administrator): at the next log-on.
    EXPECT_EQ(on.firstLine, "Please Restart To Load Guard !");
    EXPECT_EQ(on.secondLine, "Guard Will Be Loaded After Next Restart or Log Off");
    EXPECT_EQ(on.windowName, "Restart or Logoff Needed");
    // The colour and seconds are the values the alert is given, checked as they are.
    EXPECT_EQ(on.color, 8454016.0);
    EXPECT_EQ(on.secs, 5);
    EXPECT_FALSE(on.hideBtn || on.allowBtn);

    click();
    // Switching off restores the user Run key exactly, and the own machine value is gone from
    // HlmRun.
    EXPECT_EQ(rig.values(alias::HcuRun), runKeysBefore);
    EXPECT_EQ(rig.values(alias::HlmRunOnce), (Values{{"Setup", "C:\\setup.exe /finish"}}));
    EXPECT_TRUE(rig.names(alias::HlmSafe).empty());
    EXPECT_TRUE(rig.names(alias::HcuSafe).empty());
    EXPECT_TRUE(rig.names(alias::HlmRun).empty());
    EXPECT_EQ(rig.settings.read("Settings", "Enabled", ""), "False");
    EXPECT_FALSE(rig.state.isGuardEnabled);
    EXPECT_EQ(rig.guardCaption.text(), "Enable Keelhold");
    EXPECT_EQ(rig.list.count(), 3u); // the Run keys, listed again
    ASSERT_EQ(rig.alerts.calls.size(), 2u);
    const auto& off = rig.alerts.calls[1];
    EXPECT_EQ(off.firstLine, "Guard Will Unload in Next Ten Seconds !");
    EXPECT_EQ(off.secondLine, "");
    EXPECT_EQ(off.windowName, "Guard Disabled!");
    EXPECT_EQ(off.color, 8454016.0);
    EXPECT_EQ(off.secs, 5);

    // Neither direction touches the disabled and appeared entries.
    EXPECT_EQ(rig.names(alias::HlmDisabled), std::vector<std::string>{"Off}{HCU\\RUN}{HCU\\RUN"});
    EXPECT_EQ(rig.names(alias::HlmAppeared), std::vector<std::string>{"New}{HCU\\RUN}{HCU\\RUN"});
}

// A startup-folder shortcut is turned into a Run entry named by its description, with the path
// quoted.
TEST_P(GuardSwitchTest, StartupItemsTakenInOnTheWayStayInTheRunKey) {
    test::LinkParts parts;
    parts.localBasePath = "C:\\s.exe";
    parts.description = "Shortcut";
    test::writeFile(rig.startupFolder(kCsidlStartup) / "s.lnk", test::buildShellLink(parts));
    click();
    // Taken in after the listing: a newcomer of the user's Run key, for the guard to block.
    EXPECT_EQ(rig.values(alias::HcuRun), (Values{{"Shortcut", "\"C:\\s.exe\""}}));
    // Only the two original Run entries reach HcuSafe, because the shortcut arrived after the
    // entries were listed.
    EXPECT_EQ(rig.names(alias::HcuSafe).size(), 2u);
}

TEST_P(GuardSwitchTest, OnAndOffKeepEachEntrysType) {
    const std::string path = "%ProgramFiles%\\Tray\\tray.exe";
    // An expandable-string value, to check that the type survives both moves.
    ASSERT_EQ(rig.reg.aSetTypedValue(alias::HcuRun, "Tray", kRegExpandSz, stringData(path)), 0);
    click();
    const auto stored = rig.reg.aReadValue(alias::HcuSafe, "Tray}{HCU\\RUN}{HCU\\RUN").value;
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, kRegExpandSz);
    click();
    const auto back = rig.reg.aReadValue(alias::HcuRun, "Tray").value;
    ASSERT_TRUE(back);
    EXPECT_EQ(back->type, kRegExpandSz);
    EXPECT_EQ(back->data, stringData(path));
    EXPECT_TRUE(rig.names(alias::HcuSafe).empty());
}

TEST_P(GuardSwitchTest, ACopySetUpForOneUserNeverStartsItselfForEveryone) {
    // An administrator set this copy up for the current user alone; an all-users copy
    // elsewhere owns the machine's start value.
    rig.engine.exe.folder = "C:\\Users\\me\\AppData\\Local\\Programs\\Keelhold";
    const std::string uninstall =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Keelhold";
    rig.foreign.setValue({kHkeyCurrentUser, uninstall, RegView::Native}, "InstallLocation", kRegSz,
                         stringData(rig.engine.exe.folder));
    // The machine's start value belongs to the other copy.
    rig.put(alias::HlmRun, "Keelhold", kOwnData);
    click();
    EXPECT_TRUE(rig.state.isGuardEnabled);
    EXPECT_EQ(rig.values(alias::HlmRun).at("Keelhold"), kOwnData) << "the machine's value stays";
    // This copy starts itself from the user's Run key, using its own folder.
    EXPECT_EQ(rig.values(alias::HcuRun).at("Keelhold"),
              "\"" + rig.engine.exe.folder + "\\Keelhold.exe\" /load");
    // Machine entries are not moved, so the RunOnce entry stays.
    EXPECT_EQ(rig.values(alias::HlmRunOnce).at("Setup"), "C:\\setup.exe /finish")
        << "nothing of this copy would start it for the other users";
    EXPECT_EQ(rig.names(alias::HcuSafe).size(), 2u);
    // Pointing the own value here succeeds, yet leaves the machine's value as the other copy wrote
    // it.
    EXPECT_TRUE(pointOwnRunValueHere(rig.engine));
    EXPECT_EQ(rig.values(alias::HlmRun).at("Keelhold"), kOwnData);

    // Switched off, it gives back the user's entries alone: what the all-users copy allowed
    // stays with it, and so does its start.
    rig.put(alias::HlmSafe, "Shared}{HLM\\RUN}{HLM\\RUN", "C:\\shared.exe");
    click();
    EXPECT_FALSE(rig.state.isGuardEnabled);
    EXPECT_EQ(rig.values(alias::HcuRun), runKeysBefore);
    EXPECT_EQ(rig.names(alias::HlmSafe).size(), 1u);
    EXPECT_EQ(rig.values(alias::HlmRun).at("Keelhold"), kOwnData);
}

// An administrator's deployment script writes the switch on around Keelhold: the safer
// direction is taken, as the button takes it, and told as another program's; the other
// direction, and a switch as Keelhold left it, change nothing here.
TEST_P(GuardSwitchTest, ASwitchSetOnByAnotherProgramIsTakenAndRecordedAsIts) {
    const auto files = makeDurableFileSystem();
    History history{*files, (rig.dir.path() / "u.log").string(),
                    (rig.dir.path() / "m.log").string()};
    rig.engine.history = &history;
    // The switch is off as Keelhold itself wrote it, so there is nothing to take.
    ASSERT_TRUE(rig.settings.write("Settings", "Enabled", "False"));
    ASSERT_EQ(startLedger(rig.backend), 0);
    EXPECT_FALSE(takeSwitchOnFromOutside(rig.engine));

    // Another program writes the switch on behind Keelhold's back.
    ASSERT_EQ(rig.foreign.setValue(settingsKey("Settings"), "Enabled", kRegSz, stringData("True")),
              0);
    const auto taken = takeSwitchOnFromOutside(rig.engine);
    ASSERT_TRUE(taken);
    EXPECT_TRUE(taken->switched);
    EXPECT_TRUE(rig.state.isGuardEnabled);
    EXPECT_EQ(rig.settings.read("Settings", "Enabled", ""), "True") << "now Keelhold's own";
    EXPECT_TRUE(rig.values(alias::HcuSafe).count("Agent}{HCU\\RUN}{HCU\\RUN"));
    const std::vector<HistoryEvent> events = history.read(rig.clock.utcSeconds());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().action, HistoryAction::GuardOn);
    // The history records the switch-on as done by another program.
    EXPECT_EQ(events.front().by, HistoryActor::AnotherProgram);
    EXPECT_EQ(rig.engine.actor, HistoryActor::User) << "the instance's own actor stays";
    EXPECT_FALSE(takeSwitchOnFromOutside(rig.engine)) << "taken once";

    // Switched off from outside: the tamper check's matter, never taken here.
    ASSERT_EQ(rig.foreign.setValue(settingsKey("Settings"), "Enabled", kRegSz, stringData("False")),
              0);
    // A switch-off from outside is never taken here.
    EXPECT_FALSE(takeSwitchOnFromOutside(rig.engine));
}

// Each parameterized test runs once per registry backend, named by backendName.
INSTANTIATE_TEST_SUITE_P(Backends, GuardSwitchTest,
                         ::testing::Values(Backend::Memory, Backend::Substitute),
                         [](const auto& info) { return test::backendName(info.param); });

TEST(GuardSwitch, OnWithNothingStillRegistersAndNotifies) {
    GuardRig rig;
    // With no entries to move, switching on still writes the own machine value, sets Enabled, and
    // shows the restart alert.
    btnenableClick(rig.ctx);
    EXPECT_EQ(rig.values(alias::HlmRun), (Values{{"Keelhold", kOwnData}}));
    EXPECT_EQ(rig.settings.read("Settings", "Enabled", ""), "True");
    ASSERT_EQ(rig.alerts.calls.size(), 1u);
    EXPECT_EQ(rig.alerts.calls[0].windowName, "Restart or Logoff Needed");
}

// A standard user: the machine's store and Run keys refuse writes.
class GuardSwitchWithoutRights : public ::testing::Test {
  protected:
    // The entries are written first, and only then do the machine stores and Run keys start
    // refusing writes.
    GuardSwitchWithoutRights() {
        rig.put(alias::HcuRun, "Agent", kAgentData);
        rig.put(alias::HlmRun, "ForAll", "C:\\all.exe");
        for (auto a : {alias::HlmSafe, alias::HlmDisabled, alias::HlmAppeared, alias::HlmRun,
                       alias::HlmRunOnce})
            rig.memory->failWrites(*resolveAlias(a, true), kErrorAccessDenied);
    }
    GuardRig rig;
};

TEST_F(GuardSwitchWithoutRights, OffersAdministratorOrTheUsersOwnProgramsAndAsksNothingElse) {
    // Cancel: nothing changes.
    rig.ui.chooseAnswers = {size_t{2}};
    btnenableClick(rig.ctx);
    ASSERT_EQ(rig.ui.choices.size(), 1u);
    EXPECT_EQ(rig.ui.choices[0][0].caption, "Restart as administrator");
    EXPECT_TRUE(rig.ui.choices[0][0].elevates);
    EXPECT_EQ(rig.settings.read("Settings", "Enabled", "missing"), "missing");
    EXPECT_EQ(rig.names(alias::HcuRun), std::vector<std::string>{"Agent"});
    EXPECT_TRUE(rig.ui.elevatedStarts.empty());

    // Restart as administrator: started elevated, and this instance ends.
    rig.ui.chooseAnswers = {size_t{0}};
    btnenableClick(rig.ctx);
    // One elevated start with an empty argument string, after which this instance ends.
    EXPECT_EQ(rig.ui.elevatedStarts, std::vector<std::string>{""});
    EXPECT_EQ(rig.ui.ended, 1);
    EXPECT_EQ(rig.settings.read("Settings", "Enabled", "missing"), "missing");

    // My programs only: the user's entries are guarded, the machine's stay.
    rig.ui.chooseAnswers = {size_t{1}};
    btnenableClick(rig.ctx);
    EXPECT_EQ(rig.values(alias::HcuSafe), (Values{{"Agent}{HCU\\RUN}{HCU\\RUN", kAgentData}}));
    EXPECT_EQ(rig.values(alias::HlmRun), (Values{{"ForAll", "C:\\all.exe"}}));
    EXPECT_EQ(rig.settings.read("Settings", "Enabled", ""), "True");
    // Keelhold's own value in the user's Run key, where this user may write.
    EXPECT_EQ(rig.values(alias::HcuRun), (Values{{"Keelhold", kOwnData}}));
}

TEST_F(GuardSwitchWithoutRights, OffKeepsTheMachinesAllowedEntriesAndItsOwnValue) {
    // Refusals are lifted with 0 long enough to seed machine entries, then put back.
    rig.memory->failWrites(*resolveAlias(alias::HlmSafe, true), 0);
    rig.memory->failWrites(*resolveAlias(alias::HlmRun, true), 0);
    rig.put(alias::HlmSafe, "Tray}{HLM\\RUN}{HLM\\RUN", "C:\\tray.exe");
    rig.put(alias::HlmRun, "Keelhold", kOwnData);
    rig.memory->failWrites(*resolveAlias(alias::HlmSafe, true), kErrorAccessDenied);
    rig.memory->failWrites(*resolveAlias(alias::HlmRun, true), kErrorAccessDenied);
    rig.put(alias::HcuSafe, "Mine}{HCU\\RUN}{HCU\\RUN", "C:\\mine.exe");
    // The caption says the guard is on, so this click switches off.
    rig.guardCaption.setText("Disable Keelhold");
    rig.ui.chooseAnswers = {size_t{1}};
    btnenableClick(rig.ctx);
    // The user's SAFE entry goes back to the Run key under its plain name.
    EXPECT_EQ(rig.values(alias::HcuRun), (Values{{"Agent", kAgentData}, {"Mine", "C:\\mine.exe"}}));
    EXPECT_TRUE(rig.names(alias::HcuSafe).empty());
    // Still started for every user at log-on: the store entry and the value that starts it.
    EXPECT_EQ(rig.names(alias::HlmSafe), std::vector<std::string>{"Tray}{HLM\\RUN}{HLM\\RUN"});
    EXPECT_EQ(rig.values(alias::HlmRun)["Keelhold"], kOwnData);
    EXPECT_EQ(rig.settings.read("Settings", "Enabled", ""), "False");
}

TEST(GuardSwitch, AFailedMoveIsToldAndTheEntryStaysWhereItWas) {
    GuardRig rig;
    rig.put(alias::HcuRun, "Agent", kAgentData);
    // Writes to the user's SAFE store fail as corrupt, so the move cannot finish.
    rig.memory->failWrites(*resolveAlias(alias::HcuSafe, true), kErrorRegistryCorrupt);
    btnenableClick(rig.ctx);
    EXPECT_EQ(rig.values(alias::HcuRun), (Values{{"Agent", kAgentData}}));
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    EXPECT_NE(rig.ui.messages[0].text.find("\"Agent\""), std::string::npos);
    // The message names the entry in quotes and mentions the damaged registry.
    EXPECT_NE(rig.ui.messages[0].text.find("damaged"), std::string::npos);

    rig.memory->failWrites(*resolveAlias(alias::HcuSafe, true), 0);
    // With the refusal lifted and the caption reset, the next click switches on again and the move
    // succeeds.
    rig.guardCaption.setText("Enable Keelhold");
    btnenableClick(rig.ctx);
    ASSERT_EQ(rig.names(alias::HcuSafe).size(), 1u);
    rig.memory->failWrites(*resolveAlias(alias::HcuRun, true), kErrorRegistryCorrupt);
    btnenableClick(rig.ctx); // off, but the Run key refuses the entry
    EXPECT_EQ(rig.values(alias::HcuSafe), (Values{{"Agent}{HCU\\RUN}{HCU\\RUN", kAgentData}}));
    // The caption reads Enable although the entry stays in SAFE, and a second message is shown.
    EXPECT_EQ(rig.guardCaption.text(), "Enable Keelhold");
    EXPECT_EQ(rig.ui.messages.size(), 2u);
}

TEST(GuardSwitch, AnotherProgramsValueNamedKeelholdIsAnEntryLikeAnyOther) {
    GuardRig rig;
    // A foreign value under Keelhold's own name is stored like any entry, and the real own value
    // replaces it in HlmRun.
    rig.put(alias::HlmRun, "Keelhold", "C:\\impostor.exe");
    btnenableClick(rig.ctx);
    EXPECT_EQ(rig.values(alias::HlmSafe),
              (Values{{"Keelhold}{HLM\\RUN}{HLM\\RUN", "C:\\impostor.exe"}}));
    EXPECT_EQ(rig.values(alias::HlmRun), (Values{{"Keelhold", kOwnData}}));
}

} // namespace
} // namespace keelhold
