// The guard switch: both directions, the elevation warning, the own Run value and the
// notices, over both registry backends.
#include <gtest/gtest.h>

#include "guard/Locations.h"
#include "tests/common/Fakes.h"
#include "guard/GuardSwitch.h"

namespace keelhold {
namespace {

using test::Backend;
using test::GuardRig;
using Values = std::map<std::string, std::string>;

const std::string kOwnData = "\"C:\\Tools\\Keelhold.exe\" /load";
const std::string kAgentData =
    "\"C:\\Program Files\\Agent\\agent.exe\" --cfg \"C:\\My Files\\a.ini\"";

class GuardSwitchTest : public ::testing::TestWithParam<Backend> {
  protected:
    GuardSwitchTest() {
        rig.env.vars["USERPROFILE"] = "C:\\Documents and Settings\\me";
        rig.put(alias::HcuRun, "Agent", kAgentData);
        rig.put(alias::HcuRun, "Sync", "C:\\sync.exe");
        rig.put(alias::HlmRunOnce, "Setup", "C:\\setup.exe /finish");
        rig.put(alias::HlmDisabled, "Off}{HCU\\RUN}{HCU\\RUN", "C:\\off.exe");
        rig.put(alias::HlmAppeared, "New}{HCU\\RUN}{HCU\\RUN", "C:\\new.exe");
        runKeysBefore = rig.values(alias::HcuRun);
    }
    void click() { btnenableClick(rig.ctx); }

    GuardRig rig{GetParam()};
    Values runKeysBefore;
};

TEST_P(GuardSwitchTest, OnMovesTheCurrentEntriesIntoSafeAndOffMovesThemBack) {
    click();
    EXPECT_EQ(rig.values(alias::HlmSafe),
              (Values{{"Agent}{HCU\\RUN}{HCU\\RUN", kAgentData},
                      {"Sync}{HCU\\RUN}{HCU\\RUN", "C:\\sync.exe"},
                      {"Setup}{HLM\\RUNONCE}{HLM\\RUNONCE", "C:\\setup.exe /finish"}}));
    EXPECT_TRUE(rig.names(alias::HcuRun).empty());
    EXPECT_TRUE(rig.names(alias::HlmRunOnce).empty());
    EXPECT_EQ(rig.values(alias::HlmRun), (Values{{"Keelhold", kOwnData}}));
    EXPECT_EQ(rig.settings.read("Settings", "Enabled", ""), "True");
    EXPECT_TRUE(rig.state.isGuardEnabled);
    EXPECT_EQ(rig.guardCaption.text(), "Disable Keelhold");
    EXPECT_EQ(rig.title.text(), "Current Startup Entries :");
    ASSERT_EQ(rig.list.count(), 3u);
    for (const auto& row : rig.list.rows())
        EXPECT_TRUE(row.checked);
    ASSERT_EQ(rig.alerts.calls.size(), 1u);
    const auto& on = rig.alerts.calls[0];
    EXPECT_EQ(on.firstLine, "Please Restart To Load Guard !");
    EXPECT_EQ(on.secondLine, "Guard Will Be Loaded After Next Restart or Log Off");
    EXPECT_EQ(on.windowName, "Restart or Logoff Needed");
    EXPECT_EQ(on.color, 8454016.0);
    EXPECT_EQ(on.secs, 5);
    EXPECT_FALSE(on.hideBtn || on.allowBtn);

    click();
    EXPECT_EQ(rig.values(alias::HcuRun), runKeysBefore);
    EXPECT_EQ(rig.values(alias::HlmRunOnce), (Values{{"Setup", "C:\\setup.exe /finish"}}));
    EXPECT_TRUE(rig.names(alias::HlmSafe).empty());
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

TEST_P(GuardSwitchTest, TheElevationWarningComesFirstAndCancelChangesNothing) {
    rig.env.vars["USERPROFILE"] = "c:\\USERS\\me";
    rig.ui.okAnswers = {false};
    click();
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    EXPECT_EQ(rig.ui.messages[0].title, "Program InCompatibilty");
    EXPECT_EQ(rig.ui.messages[0].text,
              "You are Using Windows Vista . If You Want to Load the Guard , You have to Start "
              "this Program in Administrator Mode Otherwise User Account Control Will Not Let "
              "This Program to add a Startup Entry , and Load the Guard . Please Be Sure That "
              "You Had Started this Program in Administrator Mode.\r\nAre You Sure You Had "
              "Started This Program as a Administrator?");
    EXPECT_EQ(rig.guardCaption.text(), "Enable Keelhold");
    EXPECT_EQ(rig.settings.read("Settings", "Enabled", "missing"), "missing");
    EXPECT_EQ(rig.values(alias::HcuRun), runKeysBefore);
    EXPECT_TRUE(rig.names(alias::HlmSafe).empty());
    EXPECT_TRUE(rig.names(alias::HlmRun).empty());

    rig.ui.okAnswers = {true};
    click();
    EXPECT_EQ(rig.guardCaption.text(), "Disable Keelhold");
    EXPECT_EQ(rig.names(alias::HlmSafe).size(), 3u);
}

TEST_P(GuardSwitchTest, StartupItemsTakenInOnTheWayStayInTheRunKey) {
    test::LinkParts parts;
    parts.localBasePath = "C:\\s.exe";
    parts.description = "Shortcut";
    test::writeFile(rig.startupFolder(kCsidlStartup) / "s.lnk", test::buildShellLink(parts));
    click();
    EXPECT_EQ(rig.values(alias::HlmRun),
              (Values{{"Keelhold", kOwnData}, {"Shortcut", "C:\\s.exe"}}));
    EXPECT_EQ(rig.names(alias::HlmSafe).size(), 3u);
}

TEST_P(GuardSwitchTest, OnAndOffKeepEachEntrysType) {
    const std::string path = "%ProgramFiles%\\Tray\\tray.exe";
    ASSERT_EQ(rig.reg.aSetTypedValue(alias::HcuRun, "Tray", kRegExpandSz, stringData(path)), 0);
    click();
    const auto stored = rig.reg.aGetRawValue(alias::HlmSafe, "Tray}{HCU\\RUN}{HCU\\RUN");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, kRegExpandSz);
    click();
    const auto back = rig.reg.aGetRawValue(alias::HcuRun, "Tray");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->type, kRegExpandSz);
    EXPECT_EQ(back->data, stringData(path));
    EXPECT_TRUE(rig.names(alias::HlmSafe).empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, GuardSwitchTest,
                         ::testing::Values(Backend::Memory, Backend::Substitute),
                         [](const auto& info) { return test::backendName(info.param); });

TEST(GuardSwitch, OnWithNothingStillRegistersAndNotifies) {
    GuardRig rig;
    btnenableClick(rig.ctx);
    EXPECT_EQ(rig.values(alias::HlmRun), (Values{{"Keelhold", kOwnData}}));
    EXPECT_EQ(rig.settings.read("Settings", "Enabled", ""), "True");
    ASSERT_EQ(rig.alerts.calls.size(), 1u);
    EXPECT_EQ(rig.alerts.calls[0].windowName, "Restart or Logoff Needed");
}

TEST(GuardSwitch, EntriesStayWhereTheyAreWhenTheirTargetCannotBeWritten) {
    GuardRig rig;
    rig.put(alias::HcuRun, "Agent", kAgentData);
    rig.memory->failWrites(*resolveAlias(alias::HlmSafe, true), kErrorAccessDenied);
    btnenableClick(rig.ctx);
    EXPECT_EQ(rig.values(alias::HcuRun), (Values{{"Agent", kAgentData}}));

    rig.memory->failWrites(*resolveAlias(alias::HlmSafe, true), 0);
    rig.guardCaption.setText("Enable Keelhold");
    btnenableClick(rig.ctx);
    ASSERT_EQ(rig.names(alias::HlmSafe).size(), 1u);
    rig.memory->failWrites(*resolveAlias(alias::HcuRun, true), kErrorAccessDenied);
    btnenableClick(rig.ctx); // off, but the Run key refuses the entry
    EXPECT_EQ(rig.values(alias::HlmSafe), (Values{{"Agent}{HCU\\RUN}{HCU\\RUN", kAgentData}}));
    EXPECT_EQ(rig.guardCaption.text(), "Enable Keelhold");
}

} // namespace
} // namespace keelhold
