// The actions on one entry: the check-box transitions, Edit and Remove, and the view test.
#include <gtest/gtest.h>

#include <stdexcept>

#include "guard/Lister.h"
#include "guard/Locations.h"
#include "tests/common/Fakes.h"
#include "ui/EntryActions.h"

namespace keelhold {
namespace {

using test::Backend;
using test::GuardRig;
using Values = std::map<std::string, std::string>;

// Both the program path and the argument path contain spaces and are quoted, so quote handling
// shows in both the shown command and the stored data.
const std::string kData = "\"C:\\Program Files\\App\\app.exe\" --cfg \"C:\\My Files\\a.ini\"";
const std::string kShown = "C:\\Program Files\\App\\app.exe --cfg C:\\My Files\\a.ini";
// The name a record gets in Keelhold's stores: the entry name "Tool", then "}{", the location,
// "}{" and the location again. The list shows the row as "Tool".
const std::string kStored = "Tool}{HCU\\RUN}{HCU\\RUN";

TEST(ViewTest, TitlesNameTheirViewsAndTheCurrentModeFollowsTheGuard) {
    EXPECT_EQ(viewTitle(EntryView::Current), "Current Startup Entries :");
    EXPECT_EQ(viewTitle(EntryView::Disabled), "Disabled Entries :");
    EXPECT_EQ(viewTitle(EntryView::Appeared), "Appeared in Startup :");
    // With the guard on, the current view lists the Allowed records; with it off, it lists the Run
    // keys directly.
    EXPECT_EQ(currentMode(true), ListMode::Allowed);
    EXPECT_EQ(currentMode(false), ListMode::RunKeys);
}

// One check-box move: which view is on show, whether the guard is on, and where the entry is
// stored before and after.
struct Transition {
    const char* name;
    ListMode view; // lister mode of the view on show
    bool guard;
    std::string_view source; // where the entry is before
    // Whether the value at source is named plainly "Tool", as in a Run key, or by the record name
    // kStored. targetIsRunKey does the same for the target.
    bool sourceIsRunKey;
    std::string_view target;
    bool targetIsRunKey;
};

// Each transition runs once per backend.
class TransitionTest : public ::testing::TestWithParam<std::tuple<Transition, Backend>> {};

TEST_P(TransitionTest, WritesTheTargetDeletesTheSourceAndRefills) {
    const auto& [t, backend] = GetParam();
    GuardRig rig(backend);
    rig.state.isGuardEnabled = t.guard;
    // The entry is stored under the name its source uses.
    rig.put(t.source, t.sourceIsRunKey ? "Tool" : kStored, kData);
    if (!t.sourceIsRunKey)
        rig.put(alias::HcuDisabled, "Other}{HCU\\RUN}{HCU\\RUN", "other.exe"); // stays
    fnCheckWholeStartup(rig.ctx, t.view, rig.list, rig.title);
    const std::string titleBefore = rig.title.text();
    size_t row = 0;
    // Finds Tool's row by name, since the extra record can also be listed.
    while (rig.list.row(row).name != "Tool")
        ++row;
    // Flips the box as a click would. fnEntryClicked then acts on the box's new state.
    const bool nowChecked = !rig.list.row(row).checked;
    rig.list.setChecked(row, nowChecked);
    fnEntryClicked(rig.ctx, row);

    // The target gets the same data under the name it uses, the source loses the entry, and
    // neither Appeared store gets a record.
    EXPECT_EQ(rig.values(t.target)[t.targetIsRunKey ? "Tool" : kStored], kData);
    const auto source = rig.values(t.source);
    EXPECT_EQ(source.count(t.sourceIsRunKey ? "Tool" : kStored), 0u);
    EXPECT_TRUE(rig.names(alias::HlmAppeared).empty());
    EXPECT_TRUE(rig.names(alias::HcuAppeared).empty());
    if (!t.sourceIsRunKey) {
        EXPECT_EQ(rig.values(alias::HcuDisabled).count("Other}{HCU\\RUN}{HCU\\RUN"), 1u);
    }
    // Unchecking shows the current view, the row still on show, unticked and marked, until the
    // view is listed anew; checking lists the same view again, without the entry.
    EXPECT_EQ(rig.title.text(), nowChecked ? titleBefore : "Current Startup Entries :");
    // Any Tool row still listed must be unticked and marked keptDisabled. After a tick, no Tool
    // row may be listed at all.
    for (const auto& r : rig.list.rows()) {
        if (r.name != "Tool")
            continue;
        EXPECT_FALSE(nowChecked) << "a ticked entry has left the view";
        EXPECT_TRUE(r.keptDisabled);
        EXPECT_FALSE(r.checked);
    }
}

// A user's entry (of "HCU\RUN"): its records live in the user's own store. Records that earlier
// versions kept in the machine's store go into the user's store on the first action.
const Transition kTransitions[] = {
    {"CurrentUncheckedOn", ListMode::Allowed, true, alias::HcuSafe, false, alias::HcuDisabled,
     false},
    {"CurrentUncheckedOff", ListMode::RunKeys, false, alias::HcuRun, true, alias::HcuDisabled,
     false},
    {"DisabledCheckedOn", ListMode::Disabled, true, alias::HcuDisabled, false, alias::HcuSafe,
     false},
    {"DisabledCheckedOff", ListMode::Disabled, false, alias::HcuDisabled, false, alias::HcuRun,
     true},
    {"AppearedCheckedOn", ListMode::Appeared, true, alias::HcuAppeared, false, alias::HcuSafe,
     false},
    {"AppearedCheckedOff", ListMode::Appeared, false, alias::HcuAppeared, false, alias::HcuRun,
     true},
    {"LegacyCurrentUncheckedOn", ListMode::Allowed, true, alias::HlmSafe, false, alias::HcuDisabled,
     false},
    {"LegacyDisabledCheckedOn", ListMode::Disabled, true, alias::HlmDisabled, false, alias::HcuSafe,
     false},
    {"LegacyAppearedCheckedOff", ListMode::Appeared, false, alias::HlmAppeared, false,
     alias::HcuRun, true},
};

// Each case is named by joining the transition's name and the backend's name, so a failure shows
// both.
INSTANTIATE_TEST_SUITE_P(Table, TransitionTest,
                         ::testing::Combine(::testing::ValuesIn(kTransitions),
                                            ::testing::Values(Backend::Memory,
                                                              Backend::Substitute)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    test::backendName(std::get<1>(info.param));
                         });

// The user's Disabled store refuses writes, so unchecking a Run value cannot move it. The value
// stays in the Run key and the list is refilled with the box ticked again.
TEST(EntryClicked, ASourceIsKeptWhenItsTargetCannotBeWrittenAndTheRefusalIsTold) {
    GuardRig rig;
    rig.put(alias::HcuRun, "Tool", kData);
    fnCheckWholeStartup(rig.ctx, ListMode::RunKeys, rig.list, rig.title);
    rig.memory->failWrites(*resolveAlias(alias::HcuDisabled, true), kErrorAccessDenied);
    rig.list.setChecked(0, false);
    fnEntryClicked(rig.ctx, 0);
    EXPECT_EQ(rig.values(alias::HcuRun), (Values{{"Tool", kData}}));
    ASSERT_EQ(rig.list.count(), 1u); // listed again as it still is
    EXPECT_TRUE(rig.list.row(0).checked);
    // Exactly one message is shown, and it names the failed step and the entry.
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    EXPECT_NE(rig.ui.messages[0].text.find("Could not move it into Disabled Programs for \"Tool\""),
              std::string::npos)
        << rig.ui.messages[0].text;

    // Passing 0 stops the failure. Then, from the Appeared view, ticking fails to write the Run
    // key, the Appeared record stays, and a second message is shown.
    rig.memory->failWrites(*resolveAlias(alias::HcuDisabled, true), 0);
    rig.backend.deleteValue(*resolveAlias(alias::HcuRun, true), "Tool");
    rig.put(alias::HcuAppeared, kStored, kData);
    fnCheckWholeStartup(rig.ctx, ListMode::Appeared, rig.list, rig.title);
    rig.memory->failWrites(*resolveAlias(alias::HcuRun, true), kErrorAccessDenied);
    rig.list.setChecked(0, true);
    fnEntryClicked(rig.ctx, 0);
    EXPECT_EQ(rig.values(alias::HcuAppeared), (Values{{kStored, kData}}));
    EXPECT_EQ(rig.ui.messages.size(), 2u);
}

// All four machine stores refuse writes. Unchecking a machine entry then offers a choice whose
// first option restarts elevated.
TEST(EntryClicked, AMachineEntryWithoutTheRightsOffersTheAdministratorAndChangesNothing) {
    GuardRig rig;
    rig.put(alias::HlmRun, "ForAll", kData);
    for (auto a : {alias::HlmSafe, alias::HlmDisabled, alias::HlmAppeared, alias::HlmRun})
        rig.memory->failWrites(*resolveAlias(a, true), kErrorAccessDenied);
    fnCheckWholeStartup(rig.ctx, ListMode::RunKeys, rig.list, rig.title);
    rig.list.setChecked(0, false);
    // Answer 1 ("not now") leaves the value as it was and ticks the box again.
    rig.ui.chooseAnswers = {size_t{1}}; // not now
    fnEntryClicked(rig.ctx, 0);
    ASSERT_EQ(rig.ui.choices.size(), 1u);
    EXPECT_EQ(rig.ui.choices[0][0].caption, "Restart as administrator");
    EXPECT_TRUE(rig.ui.choices[0][0].elevates);
    EXPECT_EQ(rig.values(alias::HlmRun), (Values{{"ForAll", kData}}));
    ASSERT_EQ(rig.list.count(), 1u);
    EXPECT_TRUE(rig.list.row(0).checked) << "the box shows the truth again";
    rig.list.setChecked(0, false);
    // Answer 0 starts one elevated run and ends this one.
    rig.ui.chooseAnswers = {size_t{0}};
    fnEntryClicked(rig.ctx, 0);
    EXPECT_EQ(rig.ui.elevatedStarts.size(), 1u);
    EXPECT_EQ(rig.ui.ended, 1);
}

// An empty-named Run value is stored as "}{HCU\RUN}{HCU\RUN". Ticking it back puts it under the
// empty name again, so the name, not a shown label, is what gets moved.
TEST(EntryClicked, ABlankNamedValueIsMovedByItsActualName) {
    GuardRig rig;
    rig.put(alias::HcuRun, "", "C:\\unnamed.exe");
    fnCheckWholeStartup(rig.ctx, ListMode::RunKeys, rig.list, rig.title);
    rig.list.setChecked(0, false);
    fnEntryClicked(rig.ctx, 0);
    EXPECT_TRUE(rig.names(alias::HcuRun).empty());
    EXPECT_EQ(rig.values(alias::HcuDisabled),
              (Values{{"}{HCU\\RUN}{HCU\\RUN", "C:\\unnamed.exe"}}));
    fnCheckWholeStartup(rig.ctx, ListMode::Disabled, rig.list, rig.title);
    rig.list.setChecked(0, true);
    fnEntryClicked(rig.ctx, 0);
    EXPECT_EQ(rig.values(alias::HcuRun), (Values{{"", "C:\\unnamed.exe"}}));
}

struct EditCase {
    const char* name;
    // std::nullopt means no view is on show. An empty record means the edit is stored nowhere.
    std::optional<ListMode> mode;
    bool guard;
    std::string_view record; // where the edited data goes; empty: nowhere
    bool runKey;
};

class EditTest : public ::testing::TestWithParam<EditCase> {};

// The input box starts from the stored data. The row then shows the answer with its quotes
// stripped, for example "C:\New Slot\app.exe" -x becomes C:\New Slot\app.exe -x, and keeps the
// answer as rawData.
TEST_P(EditTest, WritesTheAnswerWhereTheViewKeepsTheRecord) {
    const EditCase& c = GetParam();
    GuardRig rig;
    rig.state.isGuardEnabled = c.guard;
    // With no view on show the entry still lives in the user's Safe store. That store must keep
    // the old data, even though the row changes.
    const std::string_view home = c.record.empty() ? alias::HcuSafe : c.record;
    rig.put(home, c.runKey ? "Tool" : kStored, kData);
    fnCheckWholeStartup(rig.ctx, c.mode.value_or(ListMode::Allowed), rig.list, rig.title);
    if (!c.mode)
        rig.window.shown.reset(); // no view on show
    rig.list.select(0);
    const std::string edited = "\"C:\\New Slot\\app.exe\" -x";
    rig.ui.inputAnswers = {edited};
    editSelectedEntry(rig.ctx);
    ASSERT_EQ(rig.ui.inputDefaults, std::vector<std::string>{kData});
    // The input box is recorded as the first message, with its prompt and title.
    EXPECT_EQ(rig.ui.messages.at(0).text, "Edit and Change the Entry");
    EXPECT_EQ(rig.ui.messages.at(0).title, "Edit Entry");
    EXPECT_EQ(rig.list.row(0).command, "C:\\New Slot\\app.exe -x");
    EXPECT_EQ(rig.list.row(0).rawData, edited);
    // Only the store the view lists from gets the new data, and it keeps the same value name.
    EXPECT_EQ(rig.values(home).at(c.runKey ? "Tool" : kStored), c.record.empty() ? kData : edited);
    EXPECT_EQ(rig.names(home).size(), 1u); // the record keeps its value name
}

INSTANTIATE_TEST_SUITE_P(
    Views, EditTest,
    ::testing::Values(EditCase{"Disabled", ListMode::Disabled, true, alias::HcuDisabled, false},
                      EditCase{"Appeared", ListMode::Appeared, false, alias::HcuAppeared, false},
                      EditCase{"CurrentOn", ListMode::Allowed, true, alias::HcuSafe, false},
                      EditCase{"CurrentOff", ListMode::RunKeys, false, alias::HcuRun, true},
                      EditCase{"NoView", std::nullopt, true, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// With nothing selected, no input box opens. An empty answer counts as a cancel and changes
// neither the row nor the store.
TEST(Edit, CancelOrNoSelectionChangesNothingAndLaterMovesCarryTheEdit) {
    GuardRig rig;
    rig.state.isGuardEnabled = true;
    rig.put(alias::HcuSafe, kStored, kData);
    fnCheckWholeStartup(rig.ctx, ListMode::Allowed, rig.list, rig.title);
    editSelectedEntry(rig.ctx); // nothing selected
    EXPECT_TRUE(rig.ui.inputDefaults.empty());
    rig.list.select(0);
    editSelectedEntry(rig.ctx); // cancelled: empty answer
    EXPECT_EQ(rig.list.row(0).rawData, kData);
    EXPECT_EQ(rig.values(alias::HcuSafe), (Values{{kStored, kData}}));

    rig.ui.inputAnswers = {"C:\\edited.exe"};
    rig.ui.okAnswers = {true}; // save although the program is not there
    editSelectedEntry(rig.ctx);
    // Unchecking after the edit moves the edited data into Disabled. With the guard on, the Run
    // keys play no part.
    rig.list.setChecked(0, false);
    fnEntryClicked(rig.ctx, 0);
    EXPECT_EQ(rig.values(alias::HcuDisabled), (Values{{kStored, "C:\\edited.exe"}}));
    EXPECT_TRUE(rig.names(alias::HcuRun).empty()); // the Run keys are not touched
}

// Editing a record from the machine's Safe store deletes it there and writes it, with the new
// data, to the user's Safe store. The row then points at HCU\SAFE.
TEST(Edit, ALegacyRecordMovesIntoTheUsersStoreWithTheEdit) {
    GuardRig rig;
    rig.state.isGuardEnabled = true;
    rig.put(alias::HlmSafe, kStored, kData);
    fnCheckWholeStartup(rig.ctx, ListMode::Allowed, rig.list, rig.title);
    rig.list.select(0);
    rig.ui.inputAnswers = {"C:\\edited.exe"};
    rig.ui.okAnswers = {true};
    editSelectedEntry(rig.ctx);
    EXPECT_TRUE(rig.names(alias::HlmSafe).empty());
    EXPECT_EQ(rig.values(alias::HcuSafe), (Values{{kStored, "C:\\edited.exe"}}));
    ASSERT_EQ(rig.list.count(), 1u);
    EXPECT_EQ(rig.list.row(0).held.where, "HCU\\SAFE");
}

TEST(Edit, RefusesABlankAnswerAndWarnsOfAMissingProgram) {
    GuardRig rig;
    rig.put(alias::HcuRun, "Tool", kData);
    fnCheckWholeStartup(rig.ctx, ListMode::RunKeys, rig.list, rig.title);
    rig.list.select(0);

    // An answer of only spaces is refused and the entry is named in the message.
    rig.ui.inputAnswers = {"   "};
    editSelectedEntry(rig.ctx);
    EXPECT_EQ(rig.values(alias::HcuRun), (Values{{"Tool", kData}})) << "blanks are not written";
    EXPECT_EQ(rig.ui.messages.back().text,
              "The command line cannot be blank. The entry \"Tool\" was not changed.");

    // A program that is not there: the user is warned and may go on or not.
    const std::string gone = "C:\\Nowhere\\gone.exe /x";
    // The answers are used in order across the two edits below. The first OK is declined, so
    // nothing is written; the second is accepted, so the missing program is saved.
    rig.ui.inputAnswers = {gone, gone};
    rig.ui.okAnswers = {false, true};
    editSelectedEntry(rig.ctx);
    EXPECT_TRUE(rig.ui.messages.back().text.starts_with(
        "The program file of this command line does not exist:\nC:\\Nowhere\\gone.exe /x"));
    EXPECT_EQ(rig.values(alias::HcuRun), (Values{{"Tool", kData}}));
    editSelectedEntry(rig.ctx);
    EXPECT_EQ(rig.values(alias::HcuRun), (Values{{"Tool", gone}}));

    // A program that is there: no question.
    const std::string present = test::corePath(rig.dir.path()) + "\\present.exe";
    // Creates the program file so the command line points at something that exists.
    test::writeFile(rig.dir.path() / "present.exe", "MZ");
    const size_t asked = rig.ui.messages.size();
    rig.ui.inputAnswers = {present};
    editSelectedEntry(rig.ctx);
    // When the program exists, the only new message is the input box itself.
    EXPECT_EQ(rig.ui.messages.size(), asked + 1) << "only the input box";
    EXPECT_EQ(rig.values(alias::HcuRun), (Values{{"Tool", present}}));
}

TEST(Edit, ARefusedWriteIsToldAndTheRowKeepsItsCommand) {
    GuardRig rig;
    rig.state.isGuardEnabled = true;
    rig.put(alias::HcuSafe, kStored, kData);
    fnCheckWholeStartup(rig.ctx, ListMode::Allowed, rig.list, rig.title);
    rig.list.select(0);
    // The user's Safe store refuses writes with kErrorAccessDenied, which the message shows as
    // error 5 next to the key and the record name.
    rig.memory->failWrites(*resolveAlias(alias::HcuSafe, true), kErrorAccessDenied);
    rig.ui.inputAnswers = {"C:\\other.exe"};
    rig.ui.okAnswers = {true};
    editSelectedEntry(rig.ctx);
    const std::string& told = rig.ui.messages.back().text;
    EXPECT_NE(told.find("Could not save the new command line for \"Tool\""), std::string::npos)
        << told;
    EXPECT_NE(told.find("Windows denied access"), std::string::npos);
    EXPECT_NE(told.find("HCU\\SAFE, " + kStored + ": error 5"), std::string::npos);
    // The row keeps the old data because the write failed.
    EXPECT_EQ(rig.list.row(0).rawData, kData);
    EXPECT_EQ(rig.values(alias::HcuSafe), (Values{{kStored, kData}}));

    rig.ui.okAnswers = {true};
    // Remove hits the same refusal. The row stays listed while its record still exists.
    removeSelectedEntry(rig.ctx);
    EXPECT_NE(rig.ui.messages.back().text.find("Could not remove it for \"Tool\""),
              std::string::npos);
    EXPECT_EQ(rig.list.count(), 1u) << "the row stays while its record does";
}

// The confirmation names the entry. The first answer (false) keeps everything.
TEST(Remove, CancelKeepsAndOkDeletesOnlyTheViewsRecord) {
    GuardRig rig;
    rig.put(alias::HcuAppeared, kStored, kData);
    rig.put(alias::HcuDisabled, kStored, kData);
    fnCheckWholeStartup(rig.ctx, ListMode::Appeared, rig.list, rig.title);
    rig.list.select(0);
    rig.ui.okAnswers = {false, true};
    removeSelectedEntry(rig.ctx);
    EXPECT_EQ(rig.ui.messages.back().text, "Do you really want to delete Tool ?");
    EXPECT_EQ(rig.list.count(), 1u);
    EXPECT_EQ(rig.names(alias::HcuAppeared).size(), 1u);
    // The second answer deletes only the Appeared record. The Disabled record of the same name
    // stays.
    removeSelectedEntry(rig.ctx);
    EXPECT_EQ(rig.list.count(), 0u);
    EXPECT_TRUE(rig.names(alias::HcuAppeared).empty());
    EXPECT_EQ(rig.values(alias::HcuDisabled), (Values{{kStored, kData}}));

    // Current view, guard off: the Run-key value itself.
    rig.put(alias::HcuRun, "Tool", kData);
    rig.put(alias::HcuRun, "Keep", "keep.exe");
    fnCheckWholeStartup(rig.ctx, ListMode::RunKeys, rig.list, rig.title);
    rig.list.select(0);
    removeSelectedEntry(rig.ctx);
    EXPECT_EQ(rig.names(alias::HcuRun), std::vector<std::string>{"Keep"});
    ASSERT_EQ(rig.list.count(), 1u);
    EXPECT_EQ(rig.list.row(0).name, "Keep");
}

// Deletes throw, as a failing platform call would.
class ThrowingDeletes final : public RegistryBackend {
  public:
    ListResult listValues(const KeyRef& k) override { return memory.listValues(k); }
    int32_t setValue(const KeyRef& k, const std::string& n, uint32_t t, const Bytes& d) override {
        return memory.setValue(k, n, t, d);
    }
    DeleteResult deleteValue(const KeyRef&, const std::string&) override {
        throw std::runtime_error("Permission denied");
    }
    int32_t deleteTree(const KeyRef& k) override { return memory.deleteTree(k); }
    MemoryRegistry memory;
};

TEST(Remove, AnErrorIsReportedAndTheRowStays) {
    GuardRig rig;
    ThrowingDeletes throwing;
    // This registry sits over the throwing backend and uses the same view setting as the rig's
    // own. The engine and window context are built on top of it, so removing the entry goes
    // through the throwing delete.
    basReg reg(throwing, rig.pump, rig.reg.wow64View());
    Engine ctxEngine = rig.engineWith(reg);
    WindowContext ctx = rig.windowOver(ctxEngine);
    reg.aSetValue(alias::HlmDisabled, kStored, kData);
    fnCheckWholeStartup(ctx, ListMode::Disabled, rig.list, rig.title);
    rig.list.select(0);
    removeSelectedEntry(ctx);
    // The exception's text is shown after a fixed prefix, and the row stays listed.
    EXPECT_EQ(rig.ui.messages.back().text, "remove2_ItemCheck : Permission denied");
    EXPECT_EQ(rig.list.count(), 1u);
}

} // namespace
} // namespace keelhold
