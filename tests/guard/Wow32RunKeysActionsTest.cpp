// Entries of the 32-bit view's Run keys go back into that view, never into the native key of
// the same path: by the guard switch and by ticking them with the guard off.
#include <gtest/gtest.h>

#include <algorithm>

#include "guard/Lister.h"
#include "guard/Locations.h"
#include "tests/common/Fakes.h"
#include "ui/GuardSwitchButton.h"
#include "ui/EntryActions.h"
#include "guard/GuardSwitch.h"

namespace keelhold {
namespace {

using test::Backend;
using test::GuardRig;
using Values = std::map<std::string, std::string>;

const std::string kData = "\"C:\\Program Files (x86)\\Tool\\tool32.exe\" --tray";

// name -> data of one key as the backend holds it, in the view given.
Values valuesIn(RegistryBackend& backend, std::string_view path, RegView view) {
    Values out;
    for (const auto& v :
         backend.listValues(KeyRef{kHkeyLocalMachine, std::string(path), view}).values)
        out[v.name] = std::string(v.data.begin(), std::find(v.data.begin(), v.data.end(), 0));
    return out;
}

class Wow32ActionsTest : public ::testing::TestWithParam<Backend> {
  protected:
    Wow32ActionsTest() { rig.env.vars["USERPROFILE"] = "C:\\Documents and Settings\\me"; }

    GuardRig rig{GetParam(), true};
};

TEST_P(Wow32ActionsTest, TheGuardSwitchMovesThemIntoSafeAndBackIntoThe32BitView) {
    rig.put(alias::HlmRun32, "Tool32", kData);
    rig.put(alias::HlmRunOnce32, "Setup32", "C:\\setup32.exe");
    btnenableClick(rig.ctx);
    EXPECT_EQ(rig.values(alias::HlmSafe),
              (Values{{"Tool32}{HLM\\RUN32}{HLM\\RUN32", kData},
                      {"Setup32}{HLM\\RUNONCE32}{HLM\\RUNONCE32", "C:\\setup32.exe"}}));
    EXPECT_TRUE(rig.names(alias::HlmRun32).empty());
    EXPECT_TRUE(rig.names(alias::HlmRunOnce32).empty());
    // Keelhold's own value goes into the native key only.
    EXPECT_EQ(valuesIn(rig.backend, kRunKeyPath, RegView::Native).count("Keelhold"), 1u);
    EXPECT_TRUE(valuesIn(rig.backend, kRunKeyPath, RegView::Wow32).empty());

    btnenableClick(rig.ctx);
    EXPECT_TRUE(rig.names(alias::HlmSafe).empty());
    EXPECT_EQ(valuesIn(rig.backend, kRunKeyPath, RegView::Wow32), (Values{{"Tool32", kData}}));
    EXPECT_EQ(valuesIn(rig.backend, std::string(kRunKeyPath) + "Once", RegView::Wow32),
              (Values{{"Setup32", "C:\\setup32.exe"}}));
    EXPECT_TRUE(valuesIn(rig.backend, kRunKeyPath, RegView::Native).empty());
    EXPECT_TRUE(valuesIn(rig.backend, std::string(kRunKeyPath) + "Once", RegView::Native).empty());
    ASSERT_EQ(rig.list.count(), 2u); // the current view from the Run keys
    EXPECT_EQ(rig.list.row(0).location, "HLM\\RUN32");
}

TEST_P(Wow32ActionsTest, ClearedAndTickedWithTheGuardOffItReturnsToThe32BitView) {
    rig.put(alias::HlmRun32, "Tool32", kData);
    fnCheckWholeStartup(rig.ctx, ListMode::RunKeys, rig.list, rig.title);
    rig.toggle("Tool32"); // cleared in the current view
    EXPECT_EQ(rig.values(alias::HlmDisabled), (Values{{"Tool32}{HLM\\RUN32}{HLM\\RUN32", kData}}));
    EXPECT_TRUE(valuesIn(rig.backend, kRunKeyPath, RegView::Wow32).empty());

    fnCheckWholeStartup(rig.ctx, ListMode::Disabled, rig.list, rig.title);
    rig.toggle("Tool32"); // ticked in the disabled view
    EXPECT_EQ(valuesIn(rig.backend, kRunKeyPath, RegView::Wow32), (Values{{"Tool32", kData}}));
    EXPECT_TRUE(valuesIn(rig.backend, kRunKeyPath, RegView::Native).empty());
    EXPECT_TRUE(rig.names(alias::HlmDisabled).empty());
    EXPECT_EQ(rig.list.count(), 0u);

    // From the appeared view the same way, into the RunOnce key of the 32-bit view.
    rig.put(alias::HlmAppeared, "Once32}{HLM\\RUNONCE32}{HLM\\RUNONCE32", "C:\\once32.exe");
    fnCheckWholeStartup(rig.ctx, ListMode::Appeared, rig.list, rig.title);
    rig.toggle("Once32");
    EXPECT_EQ(rig.values(alias::HlmRunOnce32), (Values{{"Once32", "C:\\once32.exe"}}));
    EXPECT_TRUE(valuesIn(rig.backend, std::string(kRunKeyPath) + "Once", RegView::Native).empty());
    EXPECT_TRUE(rig.names(alias::HlmAppeared).empty());
}

TEST_P(Wow32ActionsTest, WithoutThe32BitViewAStoredEntryOfItStaysInItsStore) {
    // A store carried over from a 64-bit system: the entry has no key to go back to, and
    // is not written into the native key of the same path.
    rig.put(alias::HlmDisabled, "Tool32}{HLM\\RUN32}{HLM\\RUN32", kData);
    rig.put(alias::HlmSafe, "Safe32}{HLM\\RUN32}{HLM\\RUN32", "C:\\safe32.exe");
    rig.reg.setWow64View(false);
    fnCheckWholeStartup(rig.ctx, ListMode::Disabled, rig.list, rig.title);
    rig.toggle("Tool32");
    rig.guardCaption.setText("Disable Keelhold");
    btnenableClick(rig.ctx);
    EXPECT_EQ(rig.values(alias::HlmDisabled), (Values{{"Tool32}{HLM\\RUN32}{HLM\\RUN32", kData}}));
    EXPECT_EQ(rig.values(alias::HlmSafe),
              (Values{{"Safe32}{HLM\\RUN32}{HLM\\RUN32", "C:\\safe32.exe"}}));
    EXPECT_TRUE(valuesIn(rig.backend, kRunKeyPath, RegView::Native).empty());
    EXPECT_TRUE(valuesIn(rig.backend, kRunKeyPath, RegView::Wow32).empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, Wow32ActionsTest,
                         ::testing::Values(Backend::Memory, Backend::Substitute),
                         [](const auto& info) { return test::backendName(info.param); });

} // namespace
} // namespace keelhold
