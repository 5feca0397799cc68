// Task Manager's switches: what a StartupApproved value says, what each move does to it, and
// the views, the check box, the check cycle and the guard switch over real stores.
#include <gtest/gtest.h>

#include "guard/road/CheckCycle.h"
#include "ui/EntryActions.h"
#include "guard/GuardSwitch.h"
#include "guard/Lister.h"
#include "guard/Locations.h"
#include "guard/sources/TaskManagerSwitch.h"
#include "tests/common/Fakes.h"
#include "ui/GuardSwitchButton.h"

namespace keelhold {
namespace {

using test::Backend;
using test::GuardRig;
using Values = std::map<std::string, std::string>;

// Shared prefix of the StartupApproved keys; the table below appends "Run" or "Run32" and expects
// approvalKey to return exactly that path.
const std::string kApproved =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\";

// Builds a switch value of `size` zero bytes with `first` as its first byte and a marker at byte 4
// when there is room. approval(3) gives {3,0,0,0,0x5a,0,0,0,0,0,0,0}, so a test can tell a switch
// copied as it was from one rewritten to the on form.
Bytes approval(uint8_t first, size_t size = 12) {
    Bytes b(size, 0);
    // A size of zero gives an empty value and writes nothing.
    if (size > 0)
        b[0] = first;
    // Only values longer than 4 bytes get the marker: the "short" case, approval(3, 4), has no
    // byte 4.
    if (size > 4)
        b[4] = 0x5a; // a FILETIME's low bytes, as Task Manager leaves them
    return b;
}

// As the table holds, approvalOf reads only binary values: first byte 2 or 6 is on, 3 or 7 is off.
// A missing value is Missing. Any other first byte, a 4-byte value, an empty value or a DWORD
// holding 3 is Unknown.
TEST(TaskManagerSwitch, WhatAStartupApprovedValueSays) {
    struct Case {
        const char* what;
        // nullopt stands for no value at all, which reads differently from an empty binary value.
        std::optional<RawValue> value;
        Approval says;
    };
    const Case cases[] = {
        {"no value", std::nullopt, Approval::Missing},
        {"2 on", RawValue{"x", kRegBinary, approval(2)}, Approval::Enabled},
        {"6 on", RawValue{"x", kRegBinary, approval(6)}, Approval::Enabled},
        {"3 off", RawValue{"x", kRegBinary, approval(3)}, Approval::Disabled},
        {"7 off", RawValue{"x", kRegBinary, approval(7)}, Approval::Disabled},
        {"other first byte", RawValue{"x", kRegBinary, approval(1)}, Approval::Unknown},
        {"short", RawValue{"x", kRegBinary, approval(3, 4)}, Approval::Unknown},
        {"empty", RawValue{"x", kRegBinary, {}}, Approval::Unknown},
        {"not binary", RawValue{"x", kRegDword, {3, 0, 0, 0}}, Approval::Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(approvalOf(c.value), c.says) << c.what;
}

// enabledApproval maps 3 to 2 and 7 to 6. The result keeps the 12-byte length but has every later
// byte zero, including the 0x5a that approval() put at byte 4.
TEST(TaskManagerSwitch, TheOnFormKeepsTheKindAndDropsTheTime) {
    EXPECT_EQ(enabledApproval(approval(3)), (Bytes{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(enabledApproval(approval(7)), (Bytes{6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The rewritten value must read back as Enabled, which ties enabledApproval to approvalOf.
    EXPECT_EQ(approvalOf(RawValue{"x", kRegBinary, enabledApproval(approval(3))}),
              Approval::Enabled);
}

// approvalAction decides what becomes of a Run value's switch when the value leaves its key, comes
// back, or is switched on from Keelhold. In every row an Unknown switch is kept, and only
// SwitchedOn with Disabled rewrites one.
TEST(TaskManagerSwitch, WhatEachEventDoesToTheSwitch) {
    using A = ApprovalAction;
    using E = RunValueEvent;
    struct Case {
        E event;
        Approval approval;
        A action;
    };
    const Case cases[] = {
        // Out of the Run key: no switch outlives its value.
        {E::Left, Approval::Missing, A::Keep},
        {E::Left, Approval::Enabled, A::Delete},
        {E::Left, Approval::Disabled, A::Delete},
        {E::Left, Approval::Unknown, A::Keep},
        // Back into the Run key: never off by a record it left behind.
        {E::Returned, Approval::Missing, A::Keep},
        {E::Returned, Approval::Enabled, A::Keep},
        {E::Returned, Approval::Disabled, A::Delete},
        {E::Returned, Approval::Unknown, A::Keep},
        // Switched on from Keelhold.
        {E::SwitchedOn, Approval::Missing, A::Keep},
        {E::SwitchedOn, Approval::Enabled, A::Keep},
        {E::SwitchedOn, Approval::Disabled, A::WriteEnabled},
        {E::SwitchedOn, Approval::Unknown, A::Keep},
    };
    // The message prints the event and approval as integers, so a failing row can be found.
    for (const auto& c : cases)
        EXPECT_EQ(approvalAction(c.event, c.approval), c.action)
            << static_cast<int>(c.event) << "/" << static_cast<int>(c.approval);
}

// approvalKey gives a switch key only for the user Run key, the machine Run key and the 32-bit
// machine Run key. The RunOnce, RunOnceEx and policy Run keys, and Keelhold's safe store, get
// none.
TEST(TaskManagerSwitch, OnlyTheRunKeysThatTaskManagerListsHaveSwitches) {
    struct Case {
        std::string_view alias;
        uint32_t root;
        const char* subkey; // nullptr: no switch
    };
    const Case cases[] = {
        {alias::HcuRun, kHkeyCurrentUser, "Run"},
        {alias::HlmRun, kHkeyLocalMachine, "Run"},
        {alias::HlmRun32, kHkeyLocalMachine, "Run32"},
        {alias::HcuRunOnce, 0, nullptr},
        {alias::HlmRunOnceEx, 0, nullptr},
        {alias::HcuPolRun, 0, nullptr},
        {alias::HlmSafe, 0, nullptr},
    };
    for (const auto& c : cases) {
        const auto key = approvalKey(c.alias);
        // For an alias without a switch the optional must be empty, and the loop moves on before
        // `key` is dereferenced.
        if (!c.subkey) {
            EXPECT_FALSE(key) << c.alias;
            continue;
        }
        // ASSERT ends this case if the key is missing, so `key->` below is never used on an empty
        // optional.
        ASSERT_TRUE(key) << c.alias;
        EXPECT_EQ(key->root, c.root);
        EXPECT_EQ(key->path, kApproved + c.subkey);
        EXPECT_EQ(key->view, RegView::Native) << "Windows keeps Run32 in the native view";
    }
}

class TaskManagerSwitchRigTest : public ::testing::TestWithParam<Backend> {
  protected:
    // Puts a user profile path into the rig's environment before any test lists entries.
    TaskManagerSwitchRigTest() { rig.env.vars["USERPROFILE"] = "C:\\Documents and Settings\\me"; }

    // Dereferences approvalKey without a check, so callers pass only aliases that have a switch.
    KeyRef key(std::string_view runKey) { return *approvalKey(runKey); }
    void setSwitch(std::string_view runKey, const std::string& name, Bytes data) {
        ASSERT_EQ(rig.backend.setValue(key(runKey), name, kRegBinary, data), kErrorSuccess);
    }
    // Gives nullopt when the switch value is absent, so a test can tell a deleted switch from a
    // rewritten one.
    std::optional<Bytes> switchOf(std::string_view runKey, const std::string& name) {
        const ReadResult read = rig.backend.readValue(key(runKey), name);
        if (!read.value)
            return std::nullopt;
        return read.value->data;
    }

    GuardRig rig{GetParam(), true};
};

// A switch matches a Run value of the same name in the same key, with letter case ignored. An
// entry whose switch is off is listed unchecked, and ticking it rewrites the switch instead of
// moving the value.
TEST_P(TaskManagerSwitchRigTest, AnEntrySwitchedOffIsListedUncheckedAndTickingSwitchesItOn) {
    rig.put(alias::HcuRun, "Off", "C:\\off.exe");
    rig.put(alias::HcuRun, "On", "C:\\on.exe");
    rig.put(alias::HlmRun32, "Off32", "C:\\off32.exe");
    setSwitch(alias::HcuRun, "off", approval(3)); // names compare without letter case
    setSwitch(alias::HcuRun, "On", approval(2));
    setSwitch(alias::HlmRun32, "Off32", approval(7));
    setSwitch(alias::HlmRun, "Off32", approval(3)); // another key's switch: not this entry's
    rig.listCurrent();
    ASSERT_EQ(rig.list.count(), 3u);
    EXPECT_TRUE(rig.list.row(rig.rowNamed("Off")).taskManagerOff);
    EXPECT_FALSE(rig.list.row(rig.rowNamed("Off")).checked);
    EXPECT_FALSE(rig.list.row(rig.rowNamed("On")).taskManagerOff);
    EXPECT_TRUE(rig.list.row(rig.rowNamed("On")).checked);
    EXPECT_TRUE(rig.list.row(rig.rowNamed("Off32")).taskManagerOff);

    // Ticking "Off" rewrites the switch stored under "off" in place: 3 becomes 2, and the other
    // bytes become zero.
    rig.toggle("Off");
    EXPECT_EQ(switchOf(alias::HcuRun, "off"), (Bytes{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(rig.values(alias::HcuRun), (Values{{"Off", "C:\\off.exe"}, {"On", "C:\\on.exe"}}));
    EXPECT_TRUE(rig.names(alias::HcuDisabled).empty()) << "switched on, not moved";
    EXPECT_TRUE(rig.list.row(rig.rowNamed("Off")).checked);
    EXPECT_FALSE(rig.list.row(rig.rowNamed("Off")).taskManagerOff);
    // Ticking "Off32" turns its 32-bit key switch from 7 to 6. The HlmRun switch of the same name
    // keeps approval(3) byte for byte.
    rig.toggle("Off32");
    EXPECT_EQ(switchOf(alias::HlmRun32, "Off32"), (Bytes{6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(switchOf(alias::HlmRun, "Off32"), approval(3));
    // Neither move shows a message.
    EXPECT_TRUE(rig.ui.messages.empty());
}

// Clearing an entry moves its value to the disabled store under "name}{location}{location" and
// deletes its switch. Ticking it back deletes any off switch found under the returning name
// (Returned with Disabled gives Delete).
TEST_P(TaskManagerSwitchRigTest, DisableTakesTheSwitchAlongAndEnableBringsNoSurpriseOff) {
    rig.put(alias::HcuRun, "Tool", "C:\\tool.exe");
    setSwitch(alias::HcuRun, "Tool", approval(2));
    rig.listCurrent();
    rig.toggle("Tool"); // cleared: into Keelhold's disabled entries
    EXPECT_EQ(rig.values(alias::HcuDisabled),
              (Values{{"Tool}{HCU\\RUN}{HCU\\RUN", "C:\\tool.exe"}}));
    EXPECT_FALSE(switchOf(alias::HcuRun, "Tool")) << "no switch for a value that is gone";

    // Task Manager switched a value of that name off meanwhile, and the value went away.
    setSwitch(alias::HcuRun, "Tool", approval(3));
    // Lists the disabled view, so that the next toggle acts on the disabled record and not on a
    // Run value.
    fnCheckWholeStartup(rig.ctx, ListMode::Disabled, rig.list, rig.title);
    rig.toggle("Tool"); // ticked: back into its Run key, and on
    EXPECT_EQ(rig.values(alias::HcuRun), (Values{{"Tool", "C:\\tool.exe"}}));
    // The off switch that Task Manager left meanwhile is deleted, so the returned value is not
    // off.
    EXPECT_FALSE(switchOf(alias::HcuRun, "Tool"));
    rig.listCurrent();
    EXPECT_TRUE(rig.list.row(rig.rowNamed("Tool")).checked);
}

TEST_P(TaskManagerSwitchRigTest, TheGuardKeepsSwitchedOffEntriesDisabledAndLeavesNoSwitches) {
    rig.put(alias::HcuRun, "Off", "C:\\off.exe");
    rig.put(alias::HcuRun, "On", "C:\\on.exe");
    setSwitch(alias::HcuRun, "Off", approval(3));
    setSwitch(alias::HcuRun, "On", approval(2));
    // The click puts "On" into the safe store and "Off" into the disabled store, and deletes both
    // switches.
    btnenableClick(rig.ctx);
    EXPECT_EQ(rig.values(alias::HcuSafe), (Values{{"On}{HCU\\RUN}{HCU\\RUN", "C:\\on.exe"}}));
    EXPECT_EQ(rig.values(alias::HcuDisabled), (Values{{"Off}{HCU\\RUN}{HCU\\RUN", "C:\\off.exe"}}));
    EXPECT_FALSE(switchOf(alias::HcuRun, "Off"));
    EXPECT_FALSE(switchOf(alias::HcuRun, "On"));

    // A newcomer that Task Manager lists as off would not start: it joins the disabled
    // entries without an alert, and its switch goes. One that is on is blocked as always.
    rig.put(alias::HcuRun, "New", "C:\\new.exe");
    rig.put(alias::HcuRun, "Other", "C:\\other.exe");
    setSwitch(alias::HcuRun, "New", approval(3));
    // Counting alerts before the cycle proves that exactly one new alert is raised, for "Other"
    // and none for "New".
    const size_t alertsBefore = rig.alerts.calls.size();
    CheckCycle cycle(rig.engine, rig.newcomerAlerts);
    cycle.run();
    EXPECT_EQ(rig.values(alias::HcuDisabled), (Values{{"New}{HCU\\RUN}{HCU\\RUN", "C:\\new.exe"},
                                                      {"Off}{HCU\\RUN}{HCU\\RUN", "C:\\off.exe"}}));
    EXPECT_EQ(rig.values(alias::HcuAppeared),
              (Values{{"Other}{HCU\\RUN}{HCU\\RUN", "C:\\other.exe"}}));
    ASSERT_EQ(rig.alerts.calls.size(), alertsBefore + 1);
    EXPECT_EQ(rig.alerts.calls.back().firstLine, "Other");
    // New's off switch is deleted once New joins the disabled entries.
    EXPECT_FALSE(switchOf(alias::HcuRun, "New"));

    // Off again: the allowed entry goes back, on, and the disabled one stays disabled.
    setSwitch(alias::HcuRun, "On", approval(3)); // stale, left by someone else
    // The second click switches the guard off. "On" goes back to its Run key, its stale off switch
    // is deleted, and both disabled entries stay where they are.
    btnenableClick(rig.ctx);
    EXPECT_EQ(rig.values(alias::HcuRun), (Values{{"On", "C:\\on.exe"}}));
    EXPECT_FALSE(switchOf(alias::HcuRun, "On"));
    EXPECT_EQ(rig.names(alias::HcuDisabled).size(), 2u);
}

TEST_P(TaskManagerSwitchRigTest, AStartupItemSwitchedOffBecomesARunValueThatIsOffToo) {
    const auto user = rig.startupFolder(kCsidlStartup);
    test::LinkParts parts;
    parts.localBasePath = "C:\\Apps\\notes.exe";
    parts.description = "Notes";
    test::writeFile(user / "Notes.lnk", test::buildShellLink(parts));
    test::writeFile(user / "sync.exe", "MZ");
    // Switches for the user's startup folder items live under a key of their own, named by file
    // name.
    const KeyRef folderSwitches = folderApprovalKey(Scope::User);
    ASSERT_EQ(rig.backend.setValue(folderSwitches, "Notes.lnk", kRegBinary, approval(3)), 0);
    ASSERT_EQ(rig.backend.setValue(folderSwitches, "sync.exe", kRegBinary, approval(2)), 0);
    // A stale off switch under the name that the shortcut's Run value will take.
    setSwitch(alias::HcuRun, "Notes", approval(3)); // stale, of a value long gone

    rig.listCurrent(); // takes in the plain file, then the shortcut
    rig.listCurrent();
    EXPECT_EQ(rig.values(alias::HcuRun),
              (Values{{"Notes", "\"C:\\Apps\\notes.exe\""},
                      {"sync.exe", test::corePath(user.parent_path()) + "\\sync.exe"}}));
    // The shortcut's own off switch, approval(3) with its byte-4 marker, replaces the stale one
    // under "Notes".
    EXPECT_EQ(switchOf(alias::HcuRun, "Notes"), approval(3)) << "the item's own off";
    EXPECT_FALSE(switchOf(alias::HcuRun, "sync.exe")) << "an item that was on stays on";
    // No folder switch is left once its item has become a Run value.
    EXPECT_TRUE(rig.backend.listValues(folderSwitches).values.empty());
    rig.listCurrent();
    EXPECT_TRUE(rig.list.row(rig.rowNamed("Notes")).taskManagerOff);
    EXPECT_FALSE(rig.list.row(rig.rowNamed("sync.exe")).taskManagerOff);
    EXPECT_TRUE(rig.problems.reports.empty());
}

// Switches that cannot be written or deleted: nothing is lost, and it is told.
TEST(TaskManagerSwitchFailures, RefusedSwitchesAreToldAndLoseNothing) {
    // Runs only on the Memory backend, because failWrites is reached through rig.memory.
    GuardRig rig{Backend::Memory, true};
    const KeyRef runSwitches = *approvalKey(alias::HcuRun);
    const auto user = rig.startupFolder(kCsidlStartup);
    test::writeFile(user / "tray.exe", "MZ");
    ASSERT_EQ(
        rig.backend.setValue(folderApprovalKey(Scope::User), "tray.exe", kRegBinary, approval(3)),
        0);
    // From here on, writes to the user Run key's switches fail with access denied.
    rig.memory->failWrites(runSwitches, kErrorAccessDenied);
    // tray.exe is off, and its switch cannot be written next to a Run value. So the item is not
    // moved, and one problem is reported.
    fnCheckWholeStartup(rig.ctx, ListMode::RunKeys, rig.list, rig.title);
    // Its "off" could not go with it: the item stays where it is, and so does its switch.
    EXPECT_TRUE(std::filesystem::exists(user / "tray.exe"));
    EXPECT_TRUE(rig.names(alias::HcuRun).empty());
    EXPECT_TRUE(rig.backend.readValue(folderApprovalKey(Scope::User), "tray.exe").value);
    ASSERT_EQ(rig.problems.reports.size(), 1u);
    EXPECT_NE(rig.problems.reports[0].text.find("switched off in Task Manager"), std::string::npos);

    // A blocked value whose "off" cannot be deleted is blocked all the same, and that is told.
    rig.memory->failWrites(runSwitches, 0);
    rig.put(alias::HcuRun, "Helper", "C:\\helper.exe");
    ASSERT_EQ(rig.backend.setValue(runSwitches, "Helper", kRegBinary, approval(2)), 0);
    rig.memory->failWrites(runSwitches, kErrorAccessDenied);
    // With Enabled set to True the cycle guards, so Helper counts as a newcomer.
    rig.settings.write("Settings", "Enabled", "True");
    CheckCycle cycle(rig.engine, rig.newcomerAlerts);
    cycle.run();
    // Helper is blocked into the appeared store even though its switch could not be deleted.
    EXPECT_EQ(rig.names(alias::HcuAppeared).size(), 1u);
    ASSERT_FALSE(rig.problems.reports.empty());
    EXPECT_NE(
        rig.problems.reports.back().text.find(
            "\"Helper\" (Current user \xE2\x80\x93 Run) was blocked, but Task Manager's switch "
            "for it could not be removed"),
        std::string::npos)
        << rig.problems.reports.back().text;

    // An action that moves a value and cannot take its switch along says so in the window.
    rig.memory->failWrites(runSwitches, 0);
    rig.put(alias::HcuRun, "Tool", "C:\\tool.exe");
    ASSERT_EQ(rig.backend.setValue(runSwitches, "Tool", kRegBinary, approval(2)), 0);
    rig.memory->failWrites(runSwitches, kErrorAccessDenied);
    // With the guard off, the click below is a plain disable from the window.
    rig.settings.write("Settings", "Enabled", "False");
    fnCheckWholeStartup(rig.ctx, ListMode::RunKeys, rig.list, rig.title);
    // Looks for Tool's row by name. ASSERT_LT stops the test if no row has that name.
    size_t row = 0;
    while (row < rig.list.count() && rig.list.row(row).name != "Tool")
        ++row;
    ASSERT_LT(row, rig.list.count());
    // Clearing the box before fnEntryClicked makes the click a disable, which moves Tool to the
    // disabled store.
    rig.list.setChecked(row, false);
    fnEntryClicked(rig.ctx, row);
    EXPECT_EQ(rig.names(alias::HcuDisabled).size(), 1u);
    ASSERT_FALSE(rig.ui.messages.empty());
    EXPECT_NE(rig.ui.messages.back().text.find(
                  "\"Tool\" was moved, but Task Manager's switch for it could not be updated: "
                  "Windows denied access to Task Manager's switches"),
              std::string::npos)
        << rig.ui.messages.back().text;
}

// Only these two backends are covered.
INSTANTIATE_TEST_SUITE_P(Backends, TaskManagerSwitchRigTest,
                         ::testing::Values(Backend::Memory, Backend::Substitute),
                         [](const auto& info) { return test::backendName(info.param); });

} // namespace
} // namespace keelhold
