// The Run keys that group policy fills ("HCU\POLRUN", "HLM\POLRUN", "HLM\POLRUN32"): their
// aliases and scopes, and the whole road of an entry through them, as for the Run keys.
#include <gtest/gtest.h>

#include "guard/road/CheckCycle.h"
#include "ui/EntryActions.h"
#include "guard/GuardSwitch.h"
#include "guard/launcher/Launcher.h"
#include "guard/Lister.h"
#include "guard/LocationNames.h"
#include "guard/Locations.h"
#include "guard/Scopes.h"
#include "tests/common/Fakes.h"
#include "ui/GuardSwitchButton.h"

namespace keelhold {
namespace {

using test::AlertAnswer;
using test::Backend;
using test::GuardRig;
using Values = std::map<std::string, std::string>;

// Every policy alias resolves to this same path; the user or machine scope and the 32-bit view are
// told apart only by the root and view checked below.
const std::string kPolicyPath =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run";

// Each alias is resolved with the 64-bit flag both on and off, because the 32-bit view alias
// exists only where that flag is set; scope, readability and watching are checked once per alias,
// since they take no such flag.
TEST(PolicyRunAliases, ResolveToThePolicyKeysOfTheirScopeAndView) {
    struct Case {
        std::string_view alias;
        uint32_t root;
        RegView view;
        Scope scope;
        bool needsWow64;
    };
    const Case cases[] = {
        {alias::HcuPolRun, kHkeyCurrentUser, RegView::Native, Scope::User, false},
        {alias::HlmPolRun, kHkeyLocalMachine, RegView::Native, Scope::Machine, false},
        {alias::HlmPolRun32, kHkeyLocalMachine, RegView::Wow32, Scope::Machine, true},
    };
    for (const auto& c : cases) {
        for (bool wow64 : {true, false}) {
            const auto key = resolveAlias(c.alias, wow64);
            // HLM\POLRUN32 on a system without the 32-bit view resolves to nothing, so root, path
            // and view are not looked at for that pass.
            if (c.needsWow64 && !wow64) {
                EXPECT_FALSE(key) << c.alias;
                continue;
            }
            ASSERT_TRUE(key) << c.alias;
            EXPECT_EQ(key->root, c.root) << c.alias;
            EXPECT_EQ(key->path, kPolicyPath) << c.alias;
            EXPECT_EQ(key->view, c.view) << c.alias;
        }
        EXPECT_EQ(scopeOf(c.alias), c.scope) << c.alias;
        EXPECT_TRUE(hasReadableLocation(c.alias)) << c.alias;
        // With the flag set, all three policy aliases are among the watched Run keys.
        const auto& watched = watchedRunKeys(true);
        EXPECT_NE(std::find(watched.begin(), watched.end(), c.alias), watched.end()) << c.alias;
    }
    // Without the flag, the 32-bit policy key is not watched at all.
    const auto& native = watchedRunKeys(false);
    EXPECT_EQ(std::find(native.begin(), native.end(), alias::HlmPolRun32), native.end());
}

class PolicyRunKeysTest : public ::testing::TestWithParam<Backend> {
  protected:
    PolicyRunKeysTest() {
        rig.env.vars["USERPROFILE"] = "C:\\Documents and Settings\\me";
        // The program's own Run value in HLM\RUN, which the listing in the tests below leaves out.
        rig.put(alias::HlmRun, "Keelhold", "\"C:\\Tools\\Keelhold.exe\" /load");
    }
    // Rows as "alias/name" strings in the order the list holds them, so a comparison checks order
    // as well as content.
    std::vector<std::string> listed() const {
        std::vector<std::string> out;
        for (const auto& r : rig.list.rows())
            out.push_back(r.location.alias() + "/" + r.name);
        return out;
    }

    // Built once per backend parameter, so each test runs against both the memory registry and the
    // substitute.
    GuardRig rig{GetParam(), true};
};

TEST_P(PolicyRunKeysTest, ListedAfterTheRunKeysUnderTheirOwnAliases) {
    rig.put(alias::HlmPolRun32, "p32", "C:\\p32.exe");
    rig.put(alias::HlmPolRun, "pm", "\"C:\\Program Files\\PM\\pm.exe\" /s");
    rig.put(alias::HcuPolRun, "pu", "C:\\pu.exe");
    rig.put(alias::HcuPolRun, "Keelhold", "\"C:\\Tools\\Keelhold.exe\" /load");
    rig.put(alias::HlmRun32, "r32", "C:\\r32.exe");
    rig.put(alias::HcuRun, "a", "a.exe");
    rig.listCurrent();
    // The own Run value lives only in the plain Run keys: a value of that name in a policy key
    // is an entry like any other.
    EXPECT_EQ(listed(), (std::vector<std::string>{"HCU\\RUN/a", "HLM\\RUN32/r32", "HCU\\POLRUN/pu",
                                                  "HCU\\POLRUN/Keelhold", "HLM\\POLRUN/pm",
                                                  "HLM\\POLRUN32/p32"}));
    // The row for pm takes its origin from the policy alias it was read from, shows its command
    // without the quotes around the path, and lists as checked.
    const EntryRow& pm = rig.list.row(rig.rowNamed("pm"));
    EXPECT_EQ(pm.origin, "HLM\\POLRUN");
    EXPECT_EQ(pm.command, "C:\\Program Files\\PM\\pm.exe /s");
    EXPECT_TRUE(pm.checked);
}

TEST_P(PolicyRunKeysTest, BlockedRecordedAllowedLaunchedAndPutBackIntoTheirKey) {
    btnenableClick(rig.ctx); // guard on, nothing to move
    // Cleared so that the calls counted below are only the three newcomers' alerts.
    rig.alerts.calls.clear();
    const std::string userData = "\"C:\\Program Files\\Pol\\pol.exe\" /tray";
    rig.put(alias::HcuPolRun, "PolUser", userData);
    rig.put(alias::HlmPolRun, "PolMachine", "C:\\polm.exe");
    rig.put(alias::HlmPolRun32, "PolWow", "C:\\polw.exe");
    // Answers are taken in alert order: PolUser allowed into HcuSafe, PolMachine closed and left
    // waiting in HlmAppeared, PolWow allowed into HlmSafe, as the stores below show.
    rig.alerts.answers = {AlertAnswer::Allow, AlertAnswer::Close, AlertAnswer::Allow};
    CheckCycle cycle(rig.engine, rig.newcomerAlerts);
    cycle.run();

    EXPECT_TRUE(rig.names(alias::HcuPolRun).empty());
    EXPECT_TRUE(rig.names(alias::HlmPolRun).empty());
    EXPECT_TRUE(rig.names(alias::HlmPolRun32).empty());
    // Record names join the value name and its origin alias twice with "}{", so the entry can
    // later go back into its own key.
    EXPECT_EQ(rig.values(alias::HcuSafe),
              (Values{{"PolUser}{HCU\\POLRUN}{HCU\\POLRUN", userData}}));
    EXPECT_EQ(rig.values(alias::HlmAppeared),
              (Values{{"PolMachine}{HLM\\POLRUN}{HLM\\POLRUN", "C:\\polm.exe"}}));
    EXPECT_EQ(rig.values(alias::HlmSafe),
              (Values{{"PolWow}{HLM\\POLRUN32}{HLM\\POLRUN32", "C:\\polw.exe"}}));
    ASSERT_EQ(rig.alerts.calls.size(), 3u);
    EXPECT_EQ(rig.alerts.calls[0].firstLine, "PolUser");
    EXPECT_EQ(rig.alerts.calls[0].windowName, kBlockedAlertTitle);
    ASSERT_TRUE(rig.alerts.calls[0].entry);
    EXPECT_EQ(readableLocation(rig.alerts.calls[0].entry->location),
              "Current user \xE2\x80\x93 Run (policy)");

    // Only allowed entries start: PolUser with its command as stored, quotes included, and PolWow;
    // PolMachine, still waiting, is not started.
    fnRunAllowedEntries(rig.engine);
    std::vector<std::string> started;
    for (const auto& s : rig.processes.started)
        started.push_back(s.commandLine);
    EXPECT_EQ(started, (std::vector<std::string>{"\"C:\\Program Files\\Pol\\pol.exe\" /tray",
                                                 "C:\\polw.exe"}));

    // Off: each allowed entry goes back into its own policy key, in its own view.
    btnenableClick(rig.ctx);
    EXPECT_EQ(rig.values(alias::HcuPolRun), (Values{{"PolUser", userData}}));
    EXPECT_EQ(rig.values(alias::HlmPolRun32), (Values{{"PolWow", "C:\\polw.exe"}}));
    // PolMachine was never allowed, so turning the guard off does not restore it into HLM\POLRUN.
    EXPECT_TRUE(rig.names(alias::HlmPolRun).empty());
    EXPECT_TRUE(rig.names(alias::HcuSafe).empty());
    EXPECT_TRUE(rig.names(alias::HlmSafe).empty());
}

// Disabling a policy value moves it into the user's Disabled store under the usual record name;
// relisting in Disabled mode lets the second toggle find it there and put it back into HCU\POLRUN.
TEST_P(PolicyRunKeysTest, DisabledAndEnabledWithTheGuardOffItReturnsToItsPolicyKey) {
    rig.put(alias::HcuPolRun, "Tool", "C:\\tool.exe");
    rig.listCurrent();
    rig.toggle("Tool");
    EXPECT_EQ(rig.values(alias::HcuDisabled),
              (Values{{"Tool}{HCU\\POLRUN}{HCU\\POLRUN", "C:\\tool.exe"}}));
    EXPECT_TRUE(rig.names(alias::HcuPolRun).empty());
    fnCheckWholeStartup(rig.ctx, ListMode::Disabled, rig.list, rig.title);
    rig.toggle("Tool");
    EXPECT_EQ(rig.values(alias::HcuPolRun), (Values{{"Tool", "C:\\tool.exe"}}));
    EXPECT_TRUE(rig.names(alias::HcuDisabled).empty());
}

// Test names carry the backend's name from test::backendName.
INSTANTIATE_TEST_SUITE_P(Backends, PolicyRunKeysTest,
                         ::testing::Values(Backend::Memory, Backend::Substitute),
                         [](const auto& info) { return test::backendName(info.param); });

} // namespace
} // namespace keelhold
