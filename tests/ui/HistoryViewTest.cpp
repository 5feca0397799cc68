// The History view over a real history in temp files: its rows in words, the choices its menu
// offers, Put Back and Undo done through the engine, and what the user is told when they fail.
#include <gtest/gtest.h>

#include "guard/Actions.h"
#include "guard/history/History.h"
#include "guard/Lister.h"
#include "guard/Locations.h"
#include "services/DurableFile.h"
#include "tests/common/ControllerRig.h"
#include "ui/HistoryView.h"
#include "ui/MainController.h"

namespace keelhold {
namespace {

using namespace test;

// Fixture joining the controller rig with a real History kept in two temp log files, one for user
// events and one for machine events, and a HistoryView reading through the rig's context. The
// declaration order matters: files comes before history, which is built from it, and history comes
// before the view.
struct HistoryViewFixture : ::testing::Test, ControllerRig {
    std::unique_ptr<DurableFileSystem> files = makeDurableFileSystem();
    History history{*files, (rig.dir.path() / "user.history.log").string(),
                    (rig.dir.path() / "machine.history.log").string()};
    HistoryView model{rig.ctx};

    // Points the engine at this history so the changes the tests apply through the engine are
    // recorded in it.
    HistoryViewFixture() { rig.engine.history = &history; }

    // Finds the row of that name among what the engine lists for the view, so it can be handed to
    // apply; a missing name fails the test but returns an empty row so the caller can go on.
    EntryRow listed(EntryView where, const std::string& name) {
        for (EntryRow& row : viewRows(rig.engine, where))
            if (row.name == name)
                return row;
        ADD_FAILURE() << name << " is not listed";
        return {};
    }
    // The same search without failing, for checks that expect a row to be gone.
    bool isListed(EntryView where, const std::string& name) {
        for (const EntryRow& row : viewRows(rig.engine, where))
            if (row.name == name)
                return true;
        return false;
    }
    // Each change a minute after the one before, so that the order is the clock's.
    void act(EntryView where, const std::string& name, Action action) {
        // Advancing the clock before each change gives every event its own time, so newest-first
        // order is never decided by a tie.
        rig.clock.utc += 60;
        // An ASSERT in a void helper returns only from the helper, so a failed apply marks the
        // test failed while the caller keeps running.
        ASSERT_TRUE(apply(rig.engine, listed(where, name), action).done()) << name;
    }
    // Writes an event straight into the history with nothing behind it in the registry, so the
    // menu rules can be checked on any mix of events.
    void record(HistoryAction action, const std::string& name, const std::string& location) {
        rig.clock.utc += 60;
        HistoryEvent e;
        e.action = action;
        e.location = location;
        e.name = name;
        e.valueName = name;
        // The scope comes from the location text instead of being set by hand, so user and machine
        // events come out as the location says.
        e.scope = scopeOfText(location);
        e.held = {location, name, false};
        ASSERT_TRUE(history.record(e, rig.clock.utcSeconds()));
    }
    // Texts of the message boxes the fake UI was asked to show, in order, so a failure prints
    // readable strings.
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const auto& m : rig.ui.messages)
            out.push_back(m.text);
        return out;
    }
};

TEST_F(HistoryViewFixture, RowsAreTheEventsNewestFirstInWords) {
    rig.put(alias::HcuRun, "Agent", "C:\\agent.exe");
    act(EntryView::Current, "Agent", Action::Disable);
    // The actor change covers only the enable; the disable before it was recorded with the
    // engine's earlier actor, which the expected row shows as User.
    rig.engine.actor = HistoryActor::Console;
    act(EntryView::Disabled, "Agent", Action::Enable);
    // One more minute, so the upgrade is the newest of the three.
    rig.clock.utc += 60;
    HistoryEvent setup;
    setup.action = HistoryAction::Upgraded;
    setup.scope = Scope::Machine;
    setup.command = "1.2.60";
    setup.oldCommand = "1.2.59";
    setup.by = HistoryActor::Setup;
    ASSERT_TRUE(history.record(setup, rig.clock.utcSeconds()));

    model.refresh();
    EXPECT_TRUE(model.notice().empty());
    ASSERT_EQ(model.events().size(), 3u);
    // The formatter turns each time into its offset from the clock's start: the disable at +60,
    // the enable at +120 and the upgrade at +180 read t60, t120 and t180.
    const auto dates = [](int64_t t) { return "t" + std::to_string(t - 1'796'400'000); };
    const std::vector<std::vector<std::string>> expected = {
        {"t180", "Keelhold upgraded", "Keelhold 1.2.60", "All users", "Setup"},
        {"t120", "Enabled", "Agent", "Current user \xE2\x80\x93 Run", "Command line"},
        {"t60", "Disabled", "Agent", "Current user \xE2\x80\x93 Run", "User"},
    };
    for (size_t r = 0; r < expected.size(); ++r) {
        std::vector<std::string> cells;
        // Cells follow historyColumns order, so each expected row lists time, action, name, place
        // and actor.
        for (const auto& column : historyColumns())
            cells.push_back(historyCellText(model.events()[r], column.column, dates));
        EXPECT_EQ(cells, expected[r]) << r;
    }
    // With no formatter given, the time column falls back to a UTC text, here for the oldest
    // event.
    EXPECT_EQ(historyCellText(model.events()[2], HistoryColumn::Time), "2026-12-04 16:01 UTC");
    // The upgrade's tooltip reads the new version from command and the earlier one from
    // oldCommand.
    EXPECT_EQ(historyToolTip(model.events()[0]), "Version 1.2.60\nEarlier version 1.2.59");
}

TEST_F(HistoryViewFixture, OnlyARemovalOrTheNewestChangeOfAnEntryIsOffered) {
    record(HistoryAction::Appeared, "Third", "HCU\\RUN");
    record(HistoryAction::Removed, "Other", "HLM\\RUN");
    record(HistoryAction::Disabled, "Agent", "HCU\\RUN");
    record(HistoryAction::GuardOn, "", "");
    record(HistoryAction::Enabled, "Agent", "HCU\\RUN");
    record(HistoryAction::Edited, "agent", "hcu\\run"); // the same value: names ignore case
    record(HistoryAction::Blocked, "Third", "HCU\\RUN");
    model.refresh();
    // Rows run newest first: Blocked, Edited, Enabled, GuardOn, Disabled, Removed, Appeared. The
    // lower-case Edit is newer than the Enabled and Disabled of Agent, so those two get nothing.
    // GuardOn names no entry, the older removal still offers Put Back, and Appeared offers
    // nothing.
    const std::vector<std::vector<std::string>> expected = {
        {"Undo Block"}, {"Undo Edit"}, {}, {}, {}, {"Put Back"}, {},
    };
    ASSERT_EQ(model.events().size(), expected.size());
    for (size_t r = 0; r < expected.size(); ++r) {
        std::vector<std::string> captions;
        for (const auto& item : historyMenuFor(model.choices(r), model.events()[r]))
            captions.push_back(item.caption);
        EXPECT_EQ(captions, expected[r]) << r << " " << historyActionWord(model.events()[r]);
    }
}

TEST_F(HistoryViewFixture, ARemovedEntryPutBackIsCurrentAgain) {
    rig.put(alias::HcuRun, "Agent", "\"C:\\Program Files\\Agent\\agent.exe\" --tray");
    act(EntryView::Current, "Agent", Action::Remove);
    ASSERT_FALSE(isListed(EntryView::Current, "Agent"));
    model.refresh();
    ASSERT_EQ(model.choices(0), std::vector<HistoryChoice>{HistoryChoice::PutBack});

    model.run(model.events()[0], HistoryChoice::PutBack);
    // messages()[0] is read only when the check fails, and then the list is not empty.
    EXPECT_TRUE(messages().empty()) << messages()[0];
    EXPECT_EQ(listed(EntryView::Current, "Agent").rawData,
              "\"C:\\Program Files\\Agent\\agent.exe\" --tray");
    // No refresh is called here: run reads the history again after its change.
    ASSERT_EQ(model.events().size(), 2u) << "read again after the change";
    EXPECT_EQ(model.events()[0].action, HistoryAction::PutBack);
    EXPECT_EQ(model.events()[0].by, HistoryActor::User);
}

TEST_F(HistoryViewFixture, APutBackOverAnotherValueIsToldAndNothingIsWrittenOver) {
    rig.put(alias::HcuRun, "Agent", "C:\\agent.exe");
    act(EntryView::Current, "Agent", Action::Remove);
    // A different value takes the name after the removal, so the put back must refuse to write
    // over it.
    rig.put(alias::HcuRun, "Agent", "C:\\other.exe");
    model.refresh();

    model.run(model.events()[0], HistoryChoice::PutBack);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], "\"Agent\" was not put back: another value of that name stands in "
                             "its place now. Nothing was written over.");
    EXPECT_EQ(rig.ui.messages[0].title, "Put Back");
    // The value put in after the removal is still there, untouched.
    EXPECT_EQ(rig.values(alias::HcuRun).at("Agent"), "C:\\other.exe");
    EXPECT_EQ(model.events().size(), 1u) << "nothing done, nothing recorded";
}

TEST_F(HistoryViewFixture, UndoOfADisableEnablesAndAnEntryGoneIsTold) {
    rig.put(alias::HcuRun, "Agent", "C:\\agent.exe");
    act(EntryView::Current, "Agent", Action::Disable);
    ASSERT_TRUE(isListed(EntryView::Disabled, "Agent"));
    model.refresh();
    ASSERT_EQ(model.choices(0), std::vector<HistoryChoice>{HistoryChoice::Undo});

    // The undo of a disable enables the value again and is recorded as an Enabled event.
    model.run(model.events()[0], HistoryChoice::Undo);
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(rig.values(alias::HcuRun).at("Agent"), "C:\\agent.exe");
    EXPECT_FALSE(isListed(EntryView::Disabled, "Agent"));
    EXPECT_EQ(model.events()[0].action, HistoryAction::Enabled);

    // Its value deleted behind Keelhold's back: the undo of the enable finds nothing to act on.
    rig.foreign.deleteValue(*places::HcuRun.key(), "Agent");
    model.run(model.events()[0], HistoryChoice::Undo);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], "\"Agent\" is no longer listed anywhere, so its change cannot be "
                             "undone. Nothing was changed.");
    // The failed undo adds no event to the history.
    EXPECT_EQ(model.events().size(), 2u);
}

TEST_F(HistoryViewFixture, TheWindowsHistoryViewSaysWhenThereIsNoneAndItsMenuUndoes) {
    MainController& controller = start();
    rig.put(alias::HcuRun, "Agent", "C:\\agent.exe");
    controller.Form_Load("");
    ASSERT_EQ(rig.list.count(), 1u);

    // With no history attached, the view shows the kNoHistory notice instead of events.
    rig.engine.history = nullptr;
    controller.btnHistoryClick();
    EXPECT_TRUE(controller.historyShown());
    EXPECT_EQ(rig.title.text(), kTitleHistory);
    // The entry rows are cleared, so no list action can reach an entry through a stale row.
    EXPECT_EQ(rig.list.count(), 0u) << "no entry row stays to act on";
    EXPECT_EQ(controller.history().notice(), kNoHistory);

    rig.engine.history = &history;
    // With a history attached but holding no events, the notice becomes kHistoryEmpty instead.
    controller.refreshView();
    EXPECT_EQ(controller.history().notice(), kHistoryEmpty);

    act(EntryView::Current, "Agent", Action::Disable);
    controller.refreshView();
    // The fake view answers the next menu with this id. The menu shows a single item, Undo
    // Disable, and the checks below show that the value is back in Run.
    view.menuAnswers.push_back(302);
    controller.historyMenu(0);
    ASSERT_EQ(view.menus.size(), 1u);
    ASSERT_EQ(view.menus[0].size(), 1u);
    EXPECT_EQ(view.menus[0][0].caption, "Undo Disable");
    EXPECT_EQ(rig.values(alias::HcuRun).at("Agent"), "C:\\agent.exe");
    EXPECT_EQ(controller.history().events()[0].action, HistoryAction::Enabled);

    // Moving to another view leaves the history view and sets that view's title.
    controller.btnDisabledClick();
    EXPECT_FALSE(controller.historyShown());
    EXPECT_EQ(rig.title.text(), kTitleDisabled);
}

} // namespace
} // namespace keelhold
