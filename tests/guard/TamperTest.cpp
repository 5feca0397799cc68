// Changes another program running as the user makes to Keelhold's own places: an allowed entry
// it wrote is not started until the user allows it, a switch it turned off does not stop the
// guard, a hidden alert it added hides nothing; each is told once with the way back. Records a
// user's store holds for a place of all users, and damaged ones, are never started or moved.
#include <gtest/gtest.h>

#include "guard/Actions.h"
#include "guard/road/CheckCycle.h"
#include "guard/GuardSwitch.h"
#include "guard/launcher/Launcher.h"
#include "guard/Lister.h"
#include "guard/Locations.h"
#include "guard/sources/RunOnceEx.h"
#include "guard/road/Tamper.h"
#include "registry/Ledger.h"
#include "registry/RegistrySettings.h"
#include "tests/common/Fakes.h"
#include "ui/GuardAlerts.h"

namespace keelhold {
namespace {

using test::AlertAnswer;
using test::GuardRig;

const std::string kMine = "Mine}{HCU\\RUN}{HCU\\RUN";
const std::string kPlanted = "Planted}{HCU\\RUN}{HCU\\RUN";

class TamperTest : public ::testing::TestWithParam<test::Backend> {
  protected:
    TamperTest() {
        rig.settings.write("Settings", "Enabled", "True");
        rig.state.isGuardEnabled = true;
        rig.put(alias::HcuSafe, kMine, "C:\\mine.exe");
        EXPECT_EQ(startLedger(rig.backend), 0);
    }
    // Another program running as the user writes around Keelhold.
    void plant(std::string_view where, const std::string& name, const std::string& data) {
        ASSERT_EQ(rig.foreign.setValue(*rig.reg.resolve(where), name, kRegSz, stringData(data)), 0);
    }
    void plantSetting(std::string_view section, const std::string& name, const std::string& data) {
        ASSERT_EQ(rig.foreign.setValue(settingsKey(section), name, kRegSz, stringData(data)), 0);
    }
    std::vector<std::string> started() const {
        std::vector<std::string> out;
        for (const auto& s : rig.processes.started)
            out.push_back(s.commandLine);
        return out;
    }
    size_t alertsTitled(const char* title) const {
        size_t n = 0;
        for (const auto& call : rig.alerts.calls)
            n += call.windowName == title;
        return n;
    }

    GuardRig rig{GetParam()};
    CheckCycle cycle{rig.engine, rig.newcomerAlerts};
};

TEST_P(TamperTest, AnAllowedEntryAnotherProgramWroteWaitsForTheUser) {
    plant(alias::HcuSafe, kPlanted, "C:\\evil.exe");
    const EntryRows rows = listEntries(rig.engine, ListMode::Allowed);
    ASSERT_EQ(rows.size(), 2u);
    for (const EntryRow& row : rows)
        if (row.valueName == "Planted") {
            EXPECT_EQ(row.flaw, RecordFlaw::Unconfirmed);
            EXPECT_FALSE(row.checked);
        } else {
            EXPECT_EQ(row.flaw, RecordFlaw::None);
        }

    // Not started at log-on; the check asks once.
    fnRunAllowedEntries(rig.engine);
    EXPECT_EQ(started(), std::vector<std::string>{"C:\\mine.exe"});
    rig.alerts.answers = {AlertAnswer::Close};
    cycle.run();
    cycle.run();
    EXPECT_EQ(alertsTitled(kAllowedByOtherTitle), 1u);
    EXPECT_EQ(rig.values(alias::HcuSafe).count(kPlanted), 1u) << "never deleted";

    // Allowed by the user, it is Keelhold's from then on and starts now.
    CheckCycle next(rig.engine, rig.newcomerAlerts);
    rig.alerts.answers = {AlertAnswer::Allow};
    next.run();
    EXPECT_EQ(started().back(), "C:\\evil.exe");
    for (const EntryRow& row : listEntries(rig.engine, ListMode::Allowed))
        EXPECT_EQ(row.flaw, RecordFlaw::None) << row.name;
}

TEST_P(TamperTest, KeepItBlockedMovesItIntoAppeared) {
    plant(alias::HcuSafe, kPlanted, "C:\\evil.exe");
    rig.alerts.answers = {AlertAnswer::Hide};
    cycle.run();
    EXPECT_FALSE(rig.values(alias::HcuSafe).count(kPlanted));
    EXPECT_EQ(rig.values(alias::HcuAppeared).at(kPlanted), "C:\\evil.exe");
    EXPECT_TRUE(started().empty());
}

TEST_P(TamperTest, ASwitchTurnedOffByAnotherProgramDoesNotStopTheGuard) {
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "set to False");
        if (deleted)
            ASSERT_EQ(rig.foreign.deleteValue(settingsKey("Settings"), "Enabled").code, 0);
        else
            plantSetting("Settings", "Enabled", "False");
        rig.put(alias::HcuRun, "Sneaky", "C:\\sneaky.exe");
        CheckCycle check(rig.engine, rig.newcomerAlerts);
        rig.alerts.calls.clear();
        rig.alerts.answers = {AlertAnswer::Close};
        EXPECT_TRUE(check.run()) << "the guard goes on";
        EXPECT_TRUE(rig.names(alias::HcuRun).empty());
        EXPECT_EQ(alertsTitled(kSwitchedOffTitle), 1u);
        EXPECT_TRUE(check.run());
        EXPECT_EQ(alertsTitled(kSwitchedOffTitle), 1u) << "told once";
        // "Switch it back on": written as Keelhold writes it, nothing more to tell.
        CheckCycle again(rig.engine, rig.newcomerAlerts);
        rig.alerts.answers = {AlertAnswer::Allow};
        EXPECT_TRUE(again.run());
        rig.alerts.calls.clear();
        CheckCycle calm(rig.engine, rig.newcomerAlerts);
        EXPECT_TRUE(calm.run());
        EXPECT_EQ(alertsTitled(kSwitchedOffTitle), 0u);
    }
    // "Keep it off": switched off as the user does it; the next check ends the instance.
    plantSetting("Settings", "Enabled", "False");
    CheckCycle last(rig.engine, rig.newcomerAlerts);
    rig.alerts.answers = {AlertAnswer::Hide};
    EXPECT_TRUE(last.run());
    EXPECT_FALSE(last.run());
    EXPECT_EQ(rig.values(alias::HcuRun).at("Mine"), "C:\\mine.exe") << "switched off whole";
}

TEST_P(TamperTest, AHiddenAlertAnotherProgramAddedHidesNothing) {
    plantSetting("Hide", "C:\\evil.exe /quiet", "1");
    rig.alerts.answers = {AlertAnswer::Close};
    rig.put(alias::HcuRun, "Evil", "C:\\evil.exe /quiet");
    cycle.run();
    ASSERT_EQ(alertsTitled(kHiddenByOtherTitle), 1u);
    ASSERT_EQ(alertsTitled(kBlockedAlertTitle), 1u);
    for (const auto& call : rig.alerts.calls)
        EXPECT_TRUE(call.shown) << call.windowName;
    // "Keep it hidden" makes it the user's own.
    CheckCycle next(rig.engine, rig.newcomerAlerts);
    rig.alerts.answers = {AlertAnswer::Allow};
    next.run();
    EXPECT_EQ(rig.settings.read("Hide", "C:\\evil.exe /quiet", ""), "1");
    EXPECT_TRUE(findTampering(rig.engine).empty());
}

TEST_P(TamperTest, ForeignAndDamagedRecordsAreNeverStartedOrMoved) {
    // Written as Keelhold writes, yet a user's record for a place of all users.
    rig.put(alias::HcuSafe, "ForAll}{HLM\\RUN}{HLM\\RUN", "C:\\all.exe");
    // A section record cut short, and a value whose bytes are no text (allowed as it is, and
    // never started, as at Windows' own log-on).
    Bytes cut = packSubkey({{"1", kRegSz, stringData("C:\\setup.exe")}});
    cut.resize(cut.size() - 3);
    ASSERT_EQ(rig.reg.aSetTypedValue(alias::HlmSafe, "0001}{HLM\\RUNONCEEX}{HLM\\RUNONCEEX",
                                     kRegBinary, cut),
              0);
    ASSERT_EQ(rig.reg.aSetTypedValue(alias::HcuSafe, "Blob}{HCU\\RUN}{HCU\\RUN", kRegBinary,
                                     {0x43, 0x3A, 0x5C}),
              0);
    fnRunAllowedEntries(rig.engine);
    EXPECT_EQ(started(), std::vector<std::string>{"C:\\mine.exe"});
    EXPECT_EQ(rig.names(alias::HlmSafe).size(), 1u) << "a damaged section is kept, not run";

    std::map<std::string, EntryRow> byName;
    for (const EntryRow& row : listEntries(rig.engine, ListMode::Allowed))
        byName[row.valueName] = row;
    EXPECT_EQ(byName.at("ForAll").flaw, RecordFlaw::Foreign);
    EXPECT_EQ(byName.at("0001").flaw, RecordFlaw::Damaged);
    EXPECT_EQ(byName.at("Blob").flaw, RecordFlaw::None) << "a value of its own type, not run";
    EXPECT_NE(byName.at("0001").flawText.find("cut short"), std::string::npos);

    // No action moves them; deleting is all.
    rig.state.isGuardEnabled = false;
    for (Action action : {Action::Allow, Action::Enable, Action::Disable, Action::Block})
        EXPECT_EQ(apply(rig.engine, byName.at("ForAll"), action).result,
                  ActionOutcome::Result::NotForThisKind);
    const SwitchOutcome off = switchGuardOff(rig.engine);
    EXPECT_TRUE(off.switched);
    EXPECT_FALSE(rig.values(alias::HlmRun).count("ForAll"));
    EXPECT_EQ(rig.values(alias::HcuRun).at("Mine"), "C:\\mine.exe");
    EXPECT_NE(off.refusals.text().find("ForAll"), std::string::npos);
    EXPECT_TRUE(apply(rig.engine, byName.at("ForAll"), Action::Remove).done());
    EXPECT_FALSE(rig.values(alias::HcuSafe).count("ForAll}{HLM\\RUN}{HLM\\RUN"));
}

INSTANTIATE_TEST_SUITE_P(Backends, TamperTest, ::testing::ValuesIn(test::everyBackend()),
                         [](const auto& info) { return test::backendName(info.param); });

TEST(TamperTest, RecordsOfAnEarlierVersionAreTheUsersAtTheFirstStart) {
    GuardRig rig;
    rig.settings.write("Settings", "Enabled", "True");
    ASSERT_EQ(rig.foreign.setValue(*rig.reg.resolve(alias::HcuSafe), kMine, kRegSz,
                                   stringData("C:\\mine.exe")),
              0);
    ASSERT_EQ(rig.foreign.setValue(settingsKey("Hide"), "C:\\quiet.exe", kRegSz, stringData("1")),
              0);
    ASSERT_EQ(startLedger(rig.backend), 0);
    EXPECT_TRUE(findTampering(rig.engine).empty());
    fnRunAllowedEntries(rig.engine);
    ASSERT_EQ(rig.processes.started.size(), 1u);
}

} // namespace
} // namespace keelhold
