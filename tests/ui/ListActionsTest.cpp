// The entry list's actions as a person uses them: a row unticked stays on show until the view is
// listed anew, the menu and keys that tick and untick, and actions on many selected rows at
// once with one summary.
#include <gtest/gtest.h>

#include <algorithm>

#include "guard/Locations.h"
#include "tests/common/ControllerRig.h"
#include "tests/common/Fakes.h"
#include "tests/common/UiFakes.h"
#include "ui/ListLayout.h"
#include "ui/MainController.h"

namespace keelhold {
namespace {

using namespace test;

// Starts the main controller in the constructor, so every test has the controller and its view
// fakes ready.
struct ListActions : ::testing::Test, ControllerRig {
    ListActions() { start(); }

    // Row index of a name in the fake list. A missing name adds a failure and returns 0, so later
    // calls act on the first row.
    size_t rowOf(const std::string& name) {
        for (size_t i = 0; i < rig.list.count(); ++i)
            if (rig.list.row(i).name == name)
                return i;
        ADD_FAILURE() << name << " is not listed";
        return 0;
    }
    // Reads each name as the Name column renders it, so markings such as " (Disabled)" show in the
    // result.
    std::vector<std::string> shownNames() {
        std::vector<std::string> out;
        const ListColumn name{EntryColumn::Name, "Process Name", 1};
        for (const auto& row : rig.list.rows())
            out.push_back(listCellText(row, name, nullptr));
        return out;
    }
    void selectAll() {
        // Fills the indexes 0 to count-1 and selects them all.
        std::vector<size_t> all(rig.list.count());
        for (size_t i = 0; i < all.size(); ++i)
            all[i] = i;
        rig.list.selectMany(all);
    }
};

TEST_F(ListActions, AnUntickedRowStaysMarkedUntilTheViewIsListedAnew) {
    struct Case {
        const char* guard;
        std::string_view source;
        const char* suffix; // after the name of a value where the current view lists it from
    } cases[] = {{"False", alias::HcuRun, ""}, {"True", alias::HcuSafe, "}{HCU\\RUN}{HCU\\RUN"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.guard);
        rig.settings.write("Settings", "Enabled", c.guard);
        // The name as stored in the source, which is where a re-enabled value must come back.
        const std::string tool = std::string("Tool") + c.suffix;
        rig.put(c.source, std::string("Before") + c.suffix, "C:\\before.exe");
        rig.put(c.source, tool, "C:\\tool.exe");
        rig.put(c.source, std::string("After") + c.suffix, "C:\\after.exe");
        controller->Form_Load("");
        const std::vector<std::string> before = shownNames();
        ASSERT_EQ(before.size(), 3u);

        // Unticking disables the value at once, but the row keeps its place in the list.
        controller->lstEntryItemCheck(rowOf("Tool"), false);
        EXPECT_EQ(rig.values(alias::HcuDisabled).count("Tool}{HCU\\RUN}{HCU\\RUN"), 1u);
        // The expected list has the same order, with only Tool renamed to its marked form.
        std::vector<std::string> marked = before;
        std::replace(marked.begin(), marked.end(), std::string("Tool"),
                     std::string("Tool (Disabled)"));
        EXPECT_EQ(shownNames(), marked) << "in its place, marked";
        EXPECT_FALSE(rig.list.row(rowOf("Tool")).checked);
        EXPECT_TRUE(rig.ui.messages.empty());

        // Ticked again, it is enabled from where it went.
        controller->lstEntryItemCheck(rowOf("Tool"), true);
        EXPECT_TRUE(rig.values(alias::HcuDisabled).empty());
        EXPECT_EQ(rig.values(c.source).count(tool), 1u);
        EXPECT_EQ(shownNames(), before) << "in its place still";
        EXPECT_TRUE(rig.list.row(rowOf("Tool")).checked);

        // F5 and the view buttons list what the view holds: the disabled row goes.
        for (auto relist : {+[](MainController& m) { m.lstEntryKey(ListKey::Refresh); },
                            +[](MainController& m) { m.btnCurrentClick(); }}) {
            controller->lstEntryItemCheck(rowOf("Tool"), false);
            ASSERT_EQ(rig.list.count(), 3u);
            relist(*controller);
            // After the relist the disabled row is gone: 3 rows become 2.
            EXPECT_EQ(rig.list.count(), 2u);
            // Enabling from the Disabled view brings Tool back, so the next relist way and the
            // next case start from three rows.
            controller->btnDisabledClick();
            controller->lstEntryItemCheck(0, true);
            controller->btnCurrentClick();
        }
        // Empties the source and the Disabled store, so the next case starts from nothing.
        for (auto a : {c.source, alias::HcuDisabled})
            for (const auto& n : rig.names(a))
                rig.backend.deleteValue(*resolveAlias(a, true), n);
        EXPECT_TRUE(rig.ui.messages.empty());
    }
}

TEST_F(ListActions, MenuAndKeysTickAndUntickTheSelectedRow) {
    rig.put(alias::HcuRun, "Tool", "C:\\tool.exe");
    rig.put(alias::HcuAppeared, "New}{HCU\\RUN}{HCU\\RUN", "C:\\new.exe");
    controller->Form_Load("");
    rig.list.select(0);
    // The queued answer picks Disable from the context menu that is about to open.
    view.menuAnswers = {209}; // Disable
    controller->lstEntryMouseUpRight();
    ASSERT_EQ(view.menus.size(), 1u);
    std::vector<std::string> captions;
    // Separators are read as "-", so the whole menu layout is checked, including the key hints
    // after the tab.
    for (const auto& item : view.menus[0])
        captions.push_back(item.separator() ? "-" : item.caption);
    EXPECT_EQ(captions, (std::vector<std::string>{"Enable\tCtrl+E", "Disable\tCtrl+D", "-", "Edit",
                                                  "-", "Remove", "-", "Open File Location",
                                                  "Open In Registry Editor", "Search Online", "-",
                                                  "Properties"}));
    // The menu's choice disabled Tool, and the list was filled again with the row marked.
    EXPECT_EQ(shownNames(), std::vector<std::string>{"Tool (Disabled)"});
    rig.list.select(0); // the window selects the row again after the refill
    controller->lstEntryKey(ListKey::Enable);
    EXPECT_EQ(rig.values(alias::HcuRun).count("Tool"), 1u);
    EXPECT_EQ(shownNames(), std::vector<std::string>{"Tool"});
    rig.list.select(0);
    controller->lstEntryKey(ListKey::Disable);
    // Ctrl+D disables Tool again, so Run now holds no Tool.
    EXPECT_EQ(rig.values(alias::HcuDisabled).count("Tool}{HCU\\RUN}{HCU\\RUN"), 1u);

    // Appeared: Allow is the tick, Disable puts it with the disabled entries.
    controller->btnappearedClick();
    rig.list.select(0);
    controller->lstEntryMouseUpRight();
    // In the Appeared view the tick item is worded Allow.
    EXPECT_EQ(view.menus.back().front().caption, "Allow");
    controller->lstEntryKey(ListKey::Enable);
    EXPECT_EQ(rig.values(alias::HcuRun).count("New"), 1u);
    // The allowed entry leaves Appeared, and the view is refilled with what still waits there,
    // which is nothing.
    EXPECT_EQ(rig.list.count(), 0u) << "the appeared view lists what waits there";
    EXPECT_TRUE(rig.ui.messages.empty());

    // Many: allowed together, told once in the view's own word.
    rig.put(alias::HcuAppeared, "P}{HCU\\RUN}{HCU\\RUN", "C:\\p.exe");
    rig.put(alias::HcuAppeared, "Q}{HCU\\RUN}{HCU\\RUN", "C:\\q.exe");
    controller->btnappearedClick();
    rig.list.selectMany({0, 1});
    controller->lstEntryKey(ListKey::Enable);
    // Run now holds New, P and Q, three values, since Tool was disabled above.
    EXPECT_EQ(rig.values(alias::HcuRun).size(), 3u);
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    EXPECT_EQ(rig.ui.messages[0].title, "Allow Entries");
    // The summary lists both names under one count, in the view's own word.
    EXPECT_EQ(rig.ui.messages[0].text, "Allowed (2): P, Q");
}

TEST_F(ListActions, ManySelectedRowsMoveTogetherAndOneSummaryTellsIt) {
    rig.put(alias::HcuRun, "A", "C:\\a.exe");
    rig.put(alias::HcuRun, "B", "C:\\b.exe");
    rig.put(alias::HlmRun, "M", "C:\\m.exe");
    // Without machine rights the HLM value cannot be changed, so M is expected to fall into the
    // administrator group of the summary.
    rig.state.machineRights = false;
    controller->Form_Load("");
    selectAll();
    controller->lstEntryKey(ListKey::Disable);
    EXPECT_EQ(rig.names(alias::HcuDisabled).size(), 2u);
    EXPECT_EQ(rig.names(alias::HlmRun), std::vector<std::string>{"M"});
    ASSERT_EQ(rig.ui.messages.size(), 1u) << "one summary, not a box per row";
    EXPECT_EQ(rig.ui.messages[0].title, "Disable Entries");
    EXPECT_NE(rig.ui.messages[0].text.find("Disabled (2): "), std::string::npos);
    EXPECT_NE(rig.ui.messages[0].text.find("need an administrator (1): M"), std::string::npos);
    // One restart offer for the whole batch, not one per refused row.
    ASSERT_EQ(rig.ui.choices.size(), 1u) << "the restart is offered once";
    EXPECT_EQ(rig.list.count(), 3u) << "the disabled rows stay on show";

    // A tick on one row of the selection ticks them all.
    rig.state.machineRights = true;
    rig.ui.messages.clear();
    selectAll();
    controller->lstEntryItemCheck(rowOf("A"), true);
    EXPECT_EQ(rig.names(alias::HcuRun).size(), 2u);
    EXPECT_TRUE(rig.names(alias::HcuDisabled).empty());
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    EXPECT_EQ(rig.ui.messages[0].title, "Enable Entries");
    EXPECT_NE(rig.ui.messages[0].text.find("Enabled (2): "), std::string::npos);
    EXPECT_NE(rig.ui.messages[0].text.find("Already so (1): M"), std::string::npos);

    // Remove asks once for all of them.
    rig.ui.messages.clear();
    rig.list.selectMany({rowOf("A"), rowOf("B")});
    rig.ui.okAnswers = {true};
    controller->lstEntryKey(ListKey::Delete);
    ASSERT_EQ(rig.ui.messages.size(), 2u);
    // With two rows selected, the question gives a count instead of a name.
    EXPECT_EQ(rig.ui.messages[0].text, "Do you really want to delete 2 entries ?");
    EXPECT_NE(rig.ui.messages[1].text.find("Removed (2): "), std::string::npos);
    EXPECT_TRUE(rig.names(alias::HcuRun).empty());
    // Only M is left in the list.
    EXPECT_EQ(rig.list.count(), 1u);

    // One selected row is asked about by name, as ever.
    rig.ui.messages.clear();
    rig.list.selectMany({0});
    // The answer is No, so M stays and no summary follows the question.
    rig.ui.okAnswers = {false};
    controller->lstEntryKey(ListKey::Delete);
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    EXPECT_EQ(rig.ui.messages[0].text, "Do you really want to delete M ?");
}

TEST(EntryListSelection, FollowsRemovedRowsAndKeepsTheFocusedOne) {
    EntryList list;
    for (const char* n : {"a", "b", "c", "d"}) {
        EntryRow row;
        row.name = n;
        list.add(row);
    }
    // Duplicates and the out-of-range 9 are dropped and the rest sorted, giving {1, 3}, with the
    // focus on 3.
    list.selectMany({3, 1, 1, 9}, 3);
    EXPECT_EQ(list.selection(), (std::vector<size_t>{1, 3}));
    EXPECT_EQ(list.selected(), 3u);
    // Removing row 0 shifts every later index down by one: {0, 2}, with the focus now on 2.
    list.remove(0);
    EXPECT_EQ(list.selection(), (std::vector<size_t>{0, 2}));
    EXPECT_EQ(list.selected(), 2u);
    // Removing the focused row drops it from the selection, leaving {0}.
    list.remove(2);
    EXPECT_EQ(list.selection(), std::vector<size_t>{0});
    list.selectMany({0, 1}, 2); // the focus outside the selection: the first acts
    EXPECT_EQ(list.selected(), 0u);
    // nullopt clears the whole selection.
    list.select(std::nullopt);
    EXPECT_TRUE(list.selection().empty());
}

} // namespace
} // namespace keelhold
