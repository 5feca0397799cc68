// The main window's logic with a change watcher: started in log-on mode after the first
// check, never otherwise, its changes running the check through the trigger, stopped at the
// end.
#include <gtest/gtest.h>

#include <algorithm>

#include "guard/sources/TaskManagerSwitch.h"

#include "guard/road/WatchedLocations.h"
#include "guard/Locations.h"
#include "tests/common/ControllerRig.h"
#include "tests/common/Fakes.h"
#include "tests/common/UiFakes.h"
#include "ui/MainController.h"

namespace keelhold {
namespace {

using namespace test;

// Stands in for the location watcher. It counts starts and stops, keeps the locations it was
// given, and holds the change callback only between start and stop, so change() after stop does
// nothing. onStart runs inside start, letting a test look at the world at the moment watching
// begins.
class FakeWatcher final : public LocationWatcher {
  public:
    void start(const WatchedLocations& where, std::function<void()> onChange) override {
        ++starts;
        watched = where;
        onChange_ = std::move(onChange);
        if (onStart)
            onStart();
    }
    void stop() override {
        ++stops;
        onChange_ = nullptr;
    }
    void change() {
        if (onChange_)
            onChange_();
    }
    int starts = 0;
    int stops = 0;
    WatchedLocations watched;
    std::function<void()> onStart;

  private:
    std::function<void()> onChange_;
};

// Builds the controller through ControllerRig and hands it this watcher and the rig's change timer
// before any test loads the form.
struct ChangeWatchTest : ::testing::Test, ControllerRig {
    FakeWatcher watcher;

    ChangeWatchTest() { start().watchForChanges(watcher, changeTimer); }
    // The controller stops the watcher as it goes, before the watcher does.
    ~ChangeWatchTest() override { controller.reset(); }
};

// In log-on mode with the guard on, watching starts first. When start runs, the early Run value is
// still present, and after Form_Load the first check has moved it out. A change does not check at
// once: it arms changeTimer, and the new value stays in Run until that timer fires. Both entries
// then show in their Appeared stores.
TEST_F(ChangeWatchTest, LogonModeWatchesBeforeTheFirstCheckAndRunsTheCheckOnAChange) {
    rig.settings.write("Settings", "Enabled", "True");
    rig.put(alias::HcuRun, "Early", "C:\\early.exe");
    // Watching first leaves no gap in which a value written during the first check waits for
    // the timer.
    bool checkedBeforeWatching = true;
    watcher.onStart = [&] { checkedBeforeWatching = rig.names(alias::HcuRun).empty(); };

    controller->Form_Load("/load");
    ASSERT_EQ(watcher.starts, 1);
    EXPECT_FALSE(checkedBeforeWatching);
    EXPECT_TRUE(rig.names(alias::HcuRun).empty()) << "the first check ran";
    EXPECT_EQ(watcher.watched.keys.size(), watchedLocations(rig.reg, rig.startup).keys.size());
    EXPECT_EQ(watcher.watched.folders.size(), 4u);
    EXPECT_TRUE(checkTimer.running()) << "the periodic check stays";
    EXPECT_FALSE(changeTimer.running());

    rig.put(alias::HlmRun, "Late", "C:\\late.exe");
    watcher.change();
    ASSERT_TRUE(changeTimer.running());
    EXPECT_EQ(rig.names(alias::HlmRun), std::vector<std::string>{"Late"})
        << "the run waits for the burst to end";
    changeTimer.fire();
    EXPECT_TRUE(rig.names(alias::HlmRun).empty());
    EXPECT_EQ(rig.names(alias::HlmAppeared).size(), 1u);
    EXPECT_EQ(rig.names(alias::HcuAppeared).size(), 1u);

    // Destroying the controller stops the watcher once and stops the change timer with it.
    controller.reset();
    EXPECT_EQ(watcher.stops, 1);
    EXPECT_FALSE(changeTimer.running());
}

// With the guard off, log-on mode does not start watching at all.
TEST_F(ChangeWatchTest, NoWatchInLogonModeWithTheGuardOff) {
    rig.settings.write("Settings", "Enabled", "False");
    controller->Form_Load("/load");
    EXPECT_EQ(watcher.starts, 0);
}

// In interactive mode the watcher runs without the periodic check. A change relists the current
// view, adding the new row without blocking it.
TEST_F(ChangeWatchTest, InteractiveWindowListsItsViewAgainAfterAChange) {
    rig.put(alias::HcuRun, "Tool", "C:\\tool.exe");
    controller->Form_Load("");
    ASSERT_EQ(watcher.starts, 1);
    ASSERT_EQ(rig.list.count(), 1u);
    EXPECT_FALSE(checkTimer.running()) << "no check in interactive mode";

    rig.put(alias::HlmRun, "Added", "C:\\added.exe");
    watcher.change();
    changeTimer.fire();
    ASSERT_EQ(rig.list.count(), 2u);
    EXPECT_EQ(rig.list.row(1).name, "Added");
    EXPECT_EQ(rig.names(alias::HlmRun), std::vector<std::string>{"Added"}) << "nothing blocked";

    // The disabled view stays the disabled view.
    controller->btnDisabledClick();
    rig.put(alias::HlmDisabled, "Off}{HLM\\RUN}{HLM\\RUN", "C:\\off.exe");
    rig.clock.now += 1000; // past the trigger's spacing
    watcher.change();
    changeTimer.fire();
    EXPECT_EQ(rig.title.text(), "Disabled Entries :");
    EXPECT_EQ(rig.list.count(), 1u);
}

// Keelhold's own Safe, Disabled and Appeared stores for both hives must be among the watched keys,
// compared by root and path. This is what lets a move made elsewhere reach this window.
TEST_F(ChangeWatchTest, TheWindowFollowsKeelholdsOwnStores) {
    rig.put(alias::HcuRun, "Tool", "C:\\tool.exe");
    controller->Form_Load("");
    for (std::string_view store : {alias::HcuSafe, alias::HcuDisabled, alias::HcuAppeared,
                                   alias::HlmSafe, alias::HlmDisabled, alias::HlmAppeared}) {
        const KeyRef key = *rig.reg.resolve(store);
        EXPECT_TRUE(
            std::any_of(watcher.watched.keys.begin(), watcher.watched.keys.end(),
                        [&](const KeyRef& k) { return k.root == key.root && k.path == key.path; }))
            << store;
    }
    // The log-on instance disables the entry: the open window lists it where it went.
    controller->btnDisabledClick();
    ASSERT_EQ(rig.list.count(), 0u);
    // Acts out the log-on instance: the value leaves Run and appears in the disabled store. A
    // change then relists the disabled view with the entry in it.
    rig.backend.deleteValue(*resolveAlias(alias::HcuRun, true), "Tool");
    rig.put(alias::HcuDisabled, "Tool}{HCU\\RUN}{HCU\\RUN", "C:\\tool.exe");
    rig.clock.now += 1000;
    watcher.change();
    changeTimer.fire();
    EXPECT_EQ(rig.list.count(), 1u);
}

// A row unticked on show stays marked keptDisabled through a relist caused by a change, while the
// newly added row does not get the mark.
TEST_F(ChangeWatchTest, AChangeKeepsTheRowsDisabledOnShow) {
    rig.put(alias::HcuRun, "Tool", "C:\\tool.exe");
    controller->Form_Load("");
    controller->lstEntryItemCheck(0, false);
    ASSERT_TRUE(rig.list.row(0).keptDisabled);
    rig.put(alias::HcuRun, "Added", "C:\\added.exe");
    rig.clock.now += 1000;
    watcher.change();
    changeTimer.fire();
    ASSERT_EQ(rig.list.count(), 2u);
    for (const auto& row : rig.list.rows())
        EXPECT_EQ(row.keptDisabled, row.name == "Tool") << row.name << " is on show as it was";
}

} // namespace
} // namespace keelhold
