// RunOnceEx sections as entries: the packed record, the order their commands run in, and a
// section's whole road (listed, blocked, allowed, launched once, disabled and put back) with
// its values kept together, in order and with their types.
#include <gtest/gtest.h>

#include "guard/road/CheckCycle.h"
#include "ui/EntryActions.h"
#include "guard/GuardSwitch.h"
#include "guard/launcher/Launcher.h"
#include "guard/Lister.h"
#include "guard/Locations.h"
#include "guard/sources/RunOnceEx.h"
#include "guard/road/WatchedLocations.h"
#include "tests/common/Fakes.h"
#include "ui/GuardSwitchButton.h"

namespace keelhold {
namespace {

using test::AlertAnswer;
using test::Backend;
using test::GuardRig;

const std::string kRunOnceExPath = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx";

RawValue sz(const std::string& name, const std::string& text) {
    return {name, kRegSz, stringData(text)};
}

// The section Windows' own installers write: a title, commands, a DWORD and bytes between.
std::vector<RawValue> sampleSection() {
    return {sz("", "Finishing setup"),
            sz("2", "||C:\\Setup\\second.exe /q"),
            {"Flags", kRegDword, {1, 0, 0, 0}},
            sz("10", "C:\\Setup\\tenth.exe"),
            sz("1", "shell32.dll|Control_RunDLL|desk.cpl"),
            {"Blob", kRegBinary, {0, 1, 0, 2}},
            {"Expand", kRegExpandSz, stringData("%ProgramFiles%\\x.exe")}};
}

TEST(RunOnceExRecord, PacksEveryValueInOrderWithItsTypeAndUnpacksThemBack) {
    const std::vector<std::vector<RawValue>> cases = {
        {}, sampleSection(), {{"only", kRegBinary, {}}}, {sz("\xC3\xA9t\xC3\xA9", "caf\xC3\xA9")}};
    for (const auto& values : cases) {
        const Bytes packed = packSubkey(values);
        EXPECT_TRUE(isPackedSubkey(kRegBinary, packed));
        EXPECT_FALSE(isPackedSubkey(kRegSz, packed)) << "a record is binary";
        const auto back = unpackSubkey(packed);
        ASSERT_TRUE(back);
        ASSERT_EQ(back->size(), values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ((*back)[i].name, values[i].name);
            EXPECT_EQ((*back)[i].type, values[i].type);
            EXPECT_EQ((*back)[i].data, values[i].data);
        }
    }
    Bytes cut = packSubkey(sampleSection());
    cut.pop_back();
    const Bytes others[] = {
        {}, stringData("C:\\a.exe"), {'K', 'H', 'S', 'U', 'B', 'K', '2', 0}, cut};
    for (const Bytes& other : others)
        EXPECT_FALSE(unpackSubkey(other)) << other.size();
}

TEST(RunOnceExRecord, CommandsRunByNameInNumberOrderAndSayWhatTheyStart) {
    EXPECT_EQ(subkeyCommands(sampleSection()),
              (std::vector<std::string>{"rundll32.exe shell32.dll,Control_RunDLL desk.cpl",
                                        "C:\\Setup\\second.exe /q", "C:\\Setup\\tenth.exe",
                                        "%ProgramFiles%\\x.exe"}));
    EXPECT_EQ(subkeyTitle(sampleSection()), "Finishing setup");
    EXPECT_FALSE(subkeyTitle({sz("", "  "), sz("1", "a.exe")}));
    EXPECT_EQ(
        subkeyCommands({sz("b", "b.exe"), sz("A", "a.exe"), sz("3", "lib.dll|Fn"), sz("4", "   ")}),
        (std::vector<std::string>{"rundll32.exe lib.dll,Fn", "a.exe", "b.exe"}));
    EXPECT_EQ(subkeySummary({sz("1", "a.exe"), sz("2", "||b.exe /x")}), "a.exe ; b.exe /x");
    // Values with nothing to run start nothing (never an empty command line).
    EXPECT_EQ(subkeyCommands({sz("1", "||   "), sz("2", " |Fn|x"), sz("3", "c.exe")}),
              (std::vector<std::string>{"c.exe"}));
}

class RunOnceExTest : public ::testing::TestWithParam<Backend> {
  protected:
    RunOnceExTest() {
        rig.env.vars["USERPROFILE"] = "C:\\Documents and Settings\\me";
        rig.put(alias::HlmRun, "Keelhold", "\"C:\\Tools\\Keelhold.exe\" /load");
    }

    KeyRef section(uint32_t root, const std::string& name) {
        return {root, kRunOnceExPath + "\\" + name, RegView::Native};
    }
    void writeSection(uint32_t root, const std::string& name, const std::vector<RawValue>& vals) {
        for (const RawValue& v : vals)
            ASSERT_EQ(rig.backend.setValue(section(root, name), v.name, v.type, v.data),
                      kErrorSuccess);
    }
    // The section's values as the registry enumerates them; nothing when the key is gone.
    std::optional<std::vector<RawValue>> sectionIn(uint32_t root, const std::string& name) {
        ListResult listed = rig.backend.listValues(section(root, name));
        if (listed.code != kErrorSuccess)
            return std::nullopt;
        return listed.values;
    }
    static void expectSame(const std::vector<RawValue>& got, const std::vector<RawValue>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, want[i].name) << i;
            EXPECT_EQ(got[i].type, want[i].type) << i;
            EXPECT_EQ(got[i].data, want[i].data) << i;
        }
    }
    std::map<std::string, Bytes> records(std::string_view store) {
        std::map<std::string, Bytes> out;
        for (const RawValue& v : rig.backend.listValues(*rig.reg.resolve(store)).values)
            if (v.type == kRegBinary)
                out[v.name] = v.data;
        return out;
    }

    GuardRig rig{GetParam(), true};
};

TEST_P(RunOnceExTest, EachSectionIsOneEntryListedAfterTheKeysOwnValues) {
    rig.put(alias::HlmRunOnceEx, "Title", "Setup"); // a value of the key itself, as before
    writeSection(kHkeyLocalMachine, "0001", sampleSection());
    writeSection(kHkeyLocalMachine, "0002", {sz("1", "C:\\two.exe")});
    writeSection(kHkeyCurrentUser, "0001", {sz("1", "C:\\mine.exe")});
    // A section holding keys of its own is no section Windows runs: left alone.
    writeSection(kHkeyLocalMachine, "0003\\Deeper", {sz("1", "C:\\deep.exe")});
    rig.put(alias::HlmRunOnce32, "after", "after.exe");
    rig.listCurrent();
    std::vector<std::string> order;
    for (const auto& r : rig.list.rows())
        order.push_back(r.location.alias() + "/" + r.name + (r.subkeyEntry ? "/section" : ""));
    EXPECT_EQ(order, (std::vector<std::string>{
                         "HLM\\RUNONCEEX/Title", "HLM\\RUNONCEEX/Finishing setup/section",
                         "HLM\\RUNONCEEX/0002/section", "HLM\\RUNONCE32/after",
                         "HCU\\RUNONCEEX/0001/section"}));
    const EntryRow& first = rig.list.row(1);
    EXPECT_EQ(first.valueName, "0001");
    EXPECT_EQ(first.command, "rundll32.exe shell32.dll,Control_RunDLL desk.cpl ; "
                             "C:\\Setup\\second.exe /q ; C:\\Setup\\tenth.exe ; "
                             "%ProgramFiles%\\x.exe");
    EXPECT_TRUE(first.checked);
    EXPECT_EQ(first.type, kRegBinary);

    test::FolderStartupFolders none;
    const WatchedLocations where = watchedLocations(rig.reg, none);
    // Then the places with a log-on value in each subkey.
    ASSERT_EQ(where.trees.size(), 3u + (rig.reg.wow64View() ? 6u : 4u));
    EXPECT_EQ(where.trees[0].path, kRunOnceExPath);
    EXPECT_EQ(where.trees[0].root, kHkeyLocalMachine);
    EXPECT_EQ(where.trees[1].root, kHkeyCurrentUser);
    // And the Task Scheduler's cache, for new tasks.
    EXPECT_EQ(where.trees[2].path, kTaskCacheTreePath);
    EXPECT_EQ(where.trees[2].view, RegView::Native);
}

TEST_P(RunOnceExTest, BlockedWholeAllowedAndStartedOnceInOrder) {
    btnenableClick(rig.ctx);
    rig.alerts.calls.clear();
    // Met while its values are still being written: left until it has stayed the same.
    writeSection(kHkeyLocalMachine, "0001", {sampleSection()[0]});
    writeSection(kHkeyCurrentUser, "0007", {sz("1", "C:\\mine.exe")});
    CheckCycle cycle(rig.engine, rig.newcomerAlerts);
    cycle.run();
    rig.clock.now += kSectionSettleMs;
    writeSection(kHkeyLocalMachine, "0001", sampleSection());
    writeSection(kHkeyCurrentUser, "0007", {sz("2", "C:\\mine2.exe")});
    cycle.run();
    rig.clock.now += kSectionSettleMs - 1;
    cycle.run();
    EXPECT_TRUE(rig.alerts.calls.empty());
    EXPECT_TRUE(records(alias::HlmAppeared).empty());
    EXPECT_TRUE(sectionIn(kHkeyLocalMachine, "0001"));
    // Unchanged for the whole span: taken out whole.
    rig.alerts.answers = {AlertAnswer::Allow, AlertAnswer::Close};
    rig.clock.now += 1;
    cycle.run();

    EXPECT_FALSE(sectionIn(kHkeyLocalMachine, "0001")) << "the subkey went, values and all";
    EXPECT_FALSE(sectionIn(kHkeyCurrentUser, "0007"));
    const auto safe = records(alias::HlmSafe);
    ASSERT_EQ(safe.size(), 1u);
    ASSERT_TRUE(safe.count("0001}{HLM\\RUNONCEEX}{HLM\\RUNONCEEX"));
    expectSame(*unpackSubkey(safe.at("0001}{HLM\\RUNONCEEX}{HLM\\RUNONCEEX")), sampleSection());
    EXPECT_EQ(records(alias::HcuAppeared).count("0007}{HCU\\RUNONCEEX}{HCU\\RUNONCEEX"), 1u);
    ASSERT_EQ(rig.alerts.calls.size(), 2u);
    EXPECT_EQ(rig.alerts.calls[0].firstLine, "Finishing setup");
    EXPECT_EQ(rig.alerts.calls[1].secondLine, "C:\\mine.exe ; C:\\mine2.exe");

    rig.env.vars["ProgramFiles"] = "C:\\Program Files";
    fnRunAllowedEntries(rig.engine);
    std::vector<std::string> started;
    for (const auto& s : rig.processes.started)
        started.push_back(s.commandLine);
    // A library's function through the rundll32 of its machine type: the native one where the
    // library cannot be looked at (here it is nowhere), which the section's report says.
    EXPECT_EQ(started, (std::vector<std::string>{"\"C:\\Windows\\System32\\rundll32.exe\" "
                                                 "shell32.dll,Control_RunDLL desk.cpl",
                                                 "C:\\Setup\\second.exe /q", "C:\\Setup\\tenth.exe",
                                                 "C:\\Program Files\\x.exe"}));
    EXPECT_TRUE(records(alias::HlmSafe).empty()) << "a RunOnceEx section runs once";
}

TEST_P(RunOnceExTest, DisabledAndEnabledItGoesBackWholeAndNeverOverAnotherSection) {
    writeSection(kHkeyLocalMachine, "0001", sampleSection());
    rig.listCurrent();
    // One command line cannot stand for the section: Edit says so and changes nothing.
    rig.list.select(rig.rowNamed("Finishing setup"));
    editSelectedEntry(rig.ctx);
    EXPECT_EQ(rig.ui.messages.size(), 1u);
    expectSame(*sectionIn(kHkeyLocalMachine, "0001"), sampleSection());
    rig.toggle("Finishing setup");
    EXPECT_FALSE(sectionIn(kHkeyLocalMachine, "0001"));
    EXPECT_EQ(records(alias::HlmDisabled).size(), 1u);

    // Another installer took the number meanwhile: the record stays, the other section too.
    writeSection(kHkeyLocalMachine, "0001", {sz("1", "C:\\other.exe")});
    fnCheckWholeStartup(rig.ctx, ListMode::Disabled, rig.list, rig.title);
    ASSERT_EQ(rig.list.count(), 1u);
    EXPECT_TRUE(rig.list.row(0).subkeyEntry);
    EXPECT_EQ(rig.list.row(0).name, "Finishing setup");
    rig.ui.messages.clear();
    rig.toggle("Finishing setup");
    EXPECT_EQ(records(alias::HlmDisabled).size(), 1u);
    expectSame(*sectionIn(kHkeyLocalMachine, "0001"), {sz("1", "C:\\other.exe")});
    EXPECT_FALSE(rig.ui.messages.empty()) << "the refusal is told";

    // Once the number is free, it goes back whole: values in order, with their types.
    ASSERT_EQ(rig.backend.deleteTree(section(kHkeyLocalMachine, "0001")), kErrorSuccess);
    fnCheckWholeStartup(rig.ctx, ListMode::Disabled, rig.list, rig.title);
    rig.toggle("Finishing setup");
    EXPECT_TRUE(records(alias::HlmDisabled).empty());
    ASSERT_TRUE(sectionIn(kHkeyLocalMachine, "0001"));
    expectSame(*sectionIn(kHkeyLocalMachine, "0001"), sampleSection());
}

INSTANTIATE_TEST_SUITE_P(Backends, RunOnceExTest,
                         ::testing::Values(Backend::Memory, Backend::Substitute),
                         [](const auto& info) { return test::backendName(info.param); });

} // namespace
} // namespace keelhold
