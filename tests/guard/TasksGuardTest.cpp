// Scheduled tasks: which are startup tasks and whose, how they read as entries, and the guard
// over them (baseline, newcomers disabled and recorded, Allow, missing rights, failures).
#include <gtest/gtest.h>

#include "guard/road/CheckCycle.h"
#include "guard/road/ElevatedBlock.h"
#include "guard/GuardSwitch.h"
#include "guard/sources/LogonValues.h"
#include "guard/road/TasksGuard.h"
#include "guard/sources/TaskEntries.h"
#include "registry/LocationAliases.h"
#include "tests/common/Fakes.h"
#include "ui/GuardSwitchButton.h"
#include "tests/common/StartupFakes.h"

namespace keelhold {
namespace {

using test::AlertAnswer;
using test::FakeTaskScheduler;
using test::GuardRig;
using test::logonTask;
using Values = std::map<std::string, std::string>;

// Builds a task at "\T" with one action, C:\t.exe, and the given triggers, so each case differs
// only in its triggers.
TaskFacts withTriggers(std::vector<TaskTrigger> triggers) {
    TaskFacts task;
    task.path = "\\T";
    task.triggers = std::move(triggers);
    task.actions = {{"C:\\t.exe", ""}};
    return task;
}

// As the table holds, any Logon or Boot trigger makes a startup task. The scope is User only when
// the startup triggers are log-ons of this user, matched as "PC\alice" or as a bare "ALICE" with
// letter case ignored. Adding boot, or naming another user or any user, gives Machine.
TEST(TaskFactsTest, StartupTriggersAndScopes) {
    const TaskTrigger mine{TaskTriggerKind::Logon, "PC\\alice"};
    const TaskTrigger bareMine{TaskTriggerKind::Logon, "ALICE"};
    const TaskTrigger anyone{TaskTriggerKind::Logon, ""};
    const TaskTrigger bob{TaskTriggerKind::Logon, "PC\\bob"};
    const TaskTrigger boot{TaskTriggerKind::Boot, ""};
    const TaskTrigger daily{TaskTriggerKind::Other, ""};
    struct Case {
        const char* what;
        std::vector<TaskTrigger> triggers;
        bool startup;
        Scope scope;
        // taskTriggerText joins the startup triggers' texts with ", " and leaves Other triggers
        // out; no startup trigger gives "".
        const char* text;
    } cases[] = {
        {"no trigger", {}, false, Scope::Machine, ""},
        {"daily only", {daily}, false, Scope::Machine, ""},
        {"log-on of this user", {mine}, true, Scope::User, "At log-on of PC\\alice"},
        {"the user without domain", {bareMine}, true, Scope::User, "At log-on of ALICE"},
        {"log-on of any user", {anyone}, true, Scope::Machine, "At log-on of any user"},
        {"log-on of another user", {bob}, true, Scope::Machine, "At log-on of PC\\bob"},
        {"boot", {boot}, true, Scope::Machine, "At boot"},
        {"daily and log-on", {daily, mine}, true, Scope::User, "At log-on of PC\\alice"},
        {"this user and boot",
         {mine, boot},
         true,
         Scope::Machine,
         "At log-on of PC\\alice, At boot"},
    };
    for (const Case& c : cases) {
        const TaskFacts task = withTriggers(c.triggers);
        EXPECT_EQ(isStartupTask(task), c.startup) << c.what;
        EXPECT_EQ(taskScope(task, "PC\\alice"), c.scope) << c.what;
        EXPECT_EQ(taskTriggerText(task), c.text) << c.what;
    }
    // Another domain's user of the same name is another user.
    EXPECT_EQ(taskScope(withTriggers({{TaskTriggerKind::Logon, "CORP\\alice"}}), "PC\\alice"),
              Scope::Machine);
}

// taskCommand quotes a program path with a space unless it is already quoted, and appends the
// arguments after one space. Several actions are joined with " & ", and no action gives "".
TEST(TaskFactsTest, ActionsReadAsOneCommandLine) {
    TaskFacts task = withTriggers({});
    struct Case {
        std::vector<TaskAction> actions;
        const char* command;
    } cases[] = {
        {{{"C:\\u.exe", ""}}, "C:\\u.exe"},
        {{{"C:\\Program Files\\V\\u.exe", "/s --x"}}, "\"C:\\Program Files\\V\\u.exe\" /s --x"},
        {{{"\"C:\\Program Files\\V\\u.exe\"", "/s"}}, "\"C:\\Program Files\\V\\u.exe\" /s"},
        {{{"a.exe", "1"}, {"b.exe", ""}}, "a.exe 1 & b.exe"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        task.actions = c.actions;
        EXPECT_EQ(taskCommand(task), c.command);
    }
    task = logonTask("\\Vendor\\Updater", "C:\\up.exe", "/bg");
    task.enabled = false;
    // The row's location HCU\TASKS follows from taskScope for "PC\alice". The task is disabled, so
    // the row is unchecked.
    const EntryRow row = taskRow(task, "PC\\alice");
    EXPECT_EQ(row.name, "\\Vendor\\Updater");
    EXPECT_EQ(row.command, "C:\\up.exe /bg");
    EXPECT_EQ(row.location, "HCU\\TASKS");
    EXPECT_FALSE(row.checked);
    EXPECT_EQ(row.starts, "At log-on of PC\\alice");
    // Task records use the same "name}{location}{location" form as Run value records.
    EXPECT_EQ(taskRecordName(row), "\\Vendor\\Updater}{HCU\\TASKS}{HCU\\TASKS");
}

class TasksGuardTest : public ::testing::Test {
  protected:
    TasksGuardTest() {
        rig.settings.write("Settings", "Enabled", "True");
        // The guard reaches tasks only through this pointer, and the fake lists a user log-on task
        // and a boot task.
        rig.engine.tasks = &scheduler;
        scheduler.tasks = {logonTask("\\Vendor\\Old", "C:\\old.exe"),
                           test::bootTask("\\Agent", "C:\\agent.exe")};
    }
    // The KNOWN store's records of tasks and its marker (the log-on values keep theirs there too).
    Values tasksKnown(std::string_view store) {
        Values out = rig.values(store);
        // Drops only the log-on values' marker, so "Tasks recorded" stays in the result.
        out.erase(std::string(kLogonValuesRecordedMarker));
        return out;
    }

    GuardRig rig;
    FakeTaskScheduler scheduler;
    CheckCycle cycle{rig.engine, rig.newcomerAlerts};
};

// The first cycle records the baseline: the user's log-on task in HcuKnown and the boot task in
// HlmKnown, each store with "Tasks recorded" set to 1. It raises no alert and makes no scheduler
// change.
TEST_F(TasksGuardTest, TheFirstCheckRecordsWhatIsThereAndBlocksNothing) {
    scheduler.tasks.push_back(withTriggers({{TaskTriggerKind::Other, ""}}));
    cycle.run();
    EXPECT_EQ(tasksKnown(alias::HcuKnown),
              (Values{{"\\Vendor\\Old}{HCU\\TASKS}{HCU\\TASKS", "C:\\old.exe"},
                      {"Tasks recorded", "1"}}));
    EXPECT_EQ(
        tasksKnown(alias::HlmKnown),
        (Values{{"\\Agent}{HLM\\TASKS}{HLM\\TASKS", "C:\\agent.exe"}, {"Tasks recorded", "1"}}))
        << "a task without a startup trigger is no entry";
    EXPECT_TRUE(rig.alerts.calls.empty());
    EXPECT_EQ(scheduler.changes, 0);
    cycle.run();
    EXPECT_TRUE(rig.alerts.calls.empty()) << "known tasks stay where they are";
}

TEST_F(TasksGuardTest, ANewLogonTaskIsRecordedThenDisabledAndAnnounced) {
    cycle.run();
    scheduler.tasks.push_back(logonTask("\\Up", "C:\\Program Files\\Up\\up.exe", "/s"));
    // Nothing is refused, so disabling \Up succeeds.
    scheduler.refuse.clear();
    cycle.run();
    const TaskFacts* up = scheduler.find("\\Up");
    ASSERT_NE(up, nullptr) << "disabled, never deleted";
    EXPECT_FALSE(up->enabled);
    // The record holds the command as taskCommand forms it, quoted because of the space in the
    // path.
    EXPECT_EQ(rig.values(alias::HcuAppeared),
              (Values{{"\\Up}{HCU\\TASKS}{HCU\\TASKS", "\"C:\\Program Files\\Up\\up.exe\" /s"}}));
    ASSERT_EQ(rig.alerts.calls.size(), 1u);
    const auto& alert = rig.alerts.calls[0];
    EXPECT_EQ(alert.windowName, kBlockedAlertTitle);
    EXPECT_EQ(alert.firstLine, "\\Up");
    EXPECT_EQ(alert.secondLine, "\"C:\\Program Files\\Up\\up.exe\" /s");
    EXPECT_TRUE(alert.allowBtn);
    ASSERT_TRUE(alert.entry);
    EXPECT_EQ(alert.entry->location, "HCU\\TASKS");
    cycle.run();
    EXPECT_EQ(rig.alerts.calls.size(), 1u) << "a disabled newcomer stays disabled and quiet";
}

TEST_F(TasksGuardTest, ATaskWhoseTriggerCannotBeReadIsGuardedAndWhatWasUnreadIsLogged) {
    cycle.run();
    // Not knowing when it starts, the guard takes it for a task of all users that may start at
    // log-on: it is not passed over.
    TaskFacts unknown = logonTask("\\Hidden", "C:\\hidden.exe");
    unknown.triggers = {{TaskTriggerKind::Unreadable, ""}};
    scheduler.tasks.push_back(unknown);
    scheduler.listResult = {};
    cycle.run();
    EXPECT_FALSE(scheduler.find("\\Hidden")->enabled);
    EXPECT_EQ(rig.values(alias::HlmAppeared).count("\\Hidden}{HLM\\TASKS}{HLM\\TASKS"), 1u);
    EXPECT_EQ(taskTriggerText(unknown), "When is unknown (its trigger could not be read)");
}

// Allow enables the task again, removes its appeared record and records it as known, so the next
// cycle raises no alert.
TEST_F(TasksGuardTest, AllowEnablesItAgainAndRecordsItAsKnown) {
    cycle.run();
    scheduler.tasks.push_back(logonTask("\\Up", "C:\\up.exe"));
    rig.alerts.answers = {AlertAnswer::Allow};
    cycle.run();
    EXPECT_TRUE(scheduler.find("\\Up")->enabled);
    EXPECT_TRUE(rig.names(alias::HcuAppeared).empty());
    EXPECT_EQ(rig.values(alias::HcuKnown).at("\\Up}{HCU\\TASKS}{HCU\\TASKS"), "C:\\up.exe");
    cycle.run();
    EXPECT_EQ(rig.alerts.calls.size(), 1u);
}

TEST_F(TasksGuardTest, AKnownTaskThatChangesItsProgramIsANewcomer) {
    cycle.run();
    scheduler.find("\\Agent")->actions = {{"C:\\evil.exe", "-q"}};
    // A known task that is only disabled raises nothing, and enabling it again with the same
    // program raises nothing either.
    scheduler.find("\\Vendor\\Old")->enabled = false; // switched off: no business of the guard
    cycle.run();
    EXPECT_FALSE(scheduler.find("\\Agent")->enabled);
    EXPECT_EQ(rig.values(alias::HlmAppeared),
              (Values{{"\\Agent}{HLM\\TASKS}{HLM\\TASKS", "C:\\evil.exe -q"}}));
    scheduler.find("\\Vendor\\Old")->enabled = true;
    cycle.run();
    EXPECT_TRUE(scheduler.find("\\Vendor\\Old")->enabled) << "enabled again, same program";
    EXPECT_EQ(rig.alerts.calls.size(), 1u);
}

TEST_F(TasksGuardTest, ATaskThatCannotBeDisabledLosesItsRecordAndIsToldOnce) {
    cycle.run();
    scheduler.tasks.push_back(logonTask("\\Up", "C:\\up.exe"));
    // Disabling \Up fails with this code and text, which the report must carry.
    scheduler.refuse["\\Up"] = {static_cast<int32_t>(0x80004001u), "not implemented"};
    cycle.run();
    cycle.run();
    EXPECT_TRUE(scheduler.find("\\Up")->enabled);
    // Over two cycles the record is dropped, one problem is reported and no alert is shown.
    EXPECT_TRUE(rig.names(alias::HcuAppeared).empty()) << "no record of a change not made";
    ASSERT_EQ(rig.problems.reports.size(), 1u);
    EXPECT_NE(rig.problems.reports[0].text.find("not implemented"), std::string::npos);
    EXPECT_TRUE(rig.alerts.calls.empty());
}

TEST_F(TasksGuardTest, ATaskThatCannotBeRecordedStaysEnabled) {
    cycle.run();
    scheduler.tasks.push_back(logonTask("\\Up", "C:\\up.exe"));
    // The appeared record is written before the task is disabled, so a failed write leaves the
    // task enabled.
    rig.memory->failWrites(*resolveAlias(alias::HcuAppeared, true), kErrorRegistryCorrupt);
    cycle.run();
    EXPECT_TRUE(scheduler.find("\\Up")->enabled);
    EXPECT_EQ(rig.problems.reports.size(), 1u);
}

TEST_F(TasksGuardTest, WithoutMachineRightsAllUsersTasksAreAnnouncedOnceAndLeftAlone) {
    // Every machine store refuses writes, as for an instance without machine rights.
    for (auto a :
         {alias::HlmSafe, alias::HlmAppeared, alias::HlmDisabled, alias::HlmRun, alias::HlmKnown})
        rig.memory->failWrites(*resolveAlias(a, true), kErrorAccessDenied);
    cycle.run(); // no machine baseline can be recorded: this instance keeps its own
    EXPECT_TRUE(rig.names(alias::HlmKnown).empty());
    EXPECT_EQ(rig.values(alias::HcuKnown).count("Tasks recorded"), 1u);
    scheduler.tasks.push_back(test::bootTask("\\New", "C:\\new.exe"));
    scheduler.tasks.push_back(logonTask("\\Mine", "C:\\mine.exe"));
    // Answers go in alert order. Allow on \New's alert presses its "Block" button, which starts an
    // elevated instance. Close answers \Mine's blocked alert.
    rig.alerts.answers = {AlertAnswer::Allow, AlertAnswer::Close};
    cycle.run();
    cycle.run();
    EXPECT_TRUE(scheduler.find("\\New")->enabled) << "no change without a record";
    EXPECT_FALSE(scheduler.find("\\Mine")->enabled) << "the user's own task is guarded";
    ASSERT_EQ(rig.alerts.calls.size(), 2u);
    EXPECT_EQ(rig.alerts.calls[0].firstLine, "\\New");
    EXPECT_EQ(rig.alerts.calls[0].windowName, kMachineNewcomerTitle);
    EXPECT_EQ(rig.alerts.calls[0].allowCaption, "Block");
    EXPECT_TRUE(rig.alerts.calls[0].allowElevates);
    EXPECT_EQ(rig.alerts.calls[1].windowName, kBlockedAlertTitle);

    // Block: an elevated Keelhold holds exactly that task, as the guard holds one.
    ASSERT_EQ(rig.ui.elevatedStarts,
              std::vector<std::string>{"/block task \"HLM\\TASKS\" hex:5C4E6577"});
    // The elevated instance reads its request back from the same argument text.
    const auto request = parseBlockArguments(rig.ui.elevatedStarts[0]);
    ASSERT_TRUE(request);
    for (auto a : {alias::HlmAppeared})
        rig.memory->failWrites(*resolveAlias(a, true), 0);
    EXPECT_EQ(blockOneEntry(rig.ctx, *request).result, BlockResult::Blocked);
    EXPECT_FALSE(scheduler.find("\\New")->enabled);
    EXPECT_EQ(rig.values(alias::HlmAppeared),
              (Values{{"\\New}{HLM\\TASKS}{HLM\\TASKS", "C:\\new.exe"}}));
    // Asked again, or for a task that is none of the machine's startup tasks: nothing changes.
    EXPECT_EQ(blockOneEntry(rig.ctx, *request).result, BlockResult::NotThere);
    EXPECT_EQ(blockOneEntry(rig.ctx, {"HLM\\TASKS", "\\Mine", BlockKind::Task}).result,
              BlockResult::NotThere);
    EXPECT_EQ(blockOneEntry(rig.ctx, {"HLM\\TASKS", "\\Nowhere", BlockKind::Task}).result,
              BlockResult::NotThere);
}

TEST_F(TasksGuardTest, AnUnreachableSchedulerIsToldOnceAndChangesNothing) {
    // Listing tasks fails from now on with this code and text.
    scheduler.listResult = {static_cast<int32_t>(0x80070422u), "the service is not running"};
    cycle.run();
    cycle.run();
    ASSERT_EQ(rig.problems.reports.size(), 1u);
    EXPECT_NE(rig.problems.reports[0].text.find("not running"), std::string::npos);
    EXPECT_TRUE(tasksKnown(alias::HcuKnown).empty());

    // Asked again only once its retry time is over, the wait doubling; the Run keys and the
    // services are checked at every run meanwhile.
    test::FakeServiceControl services;
    services.services = {test::autoService("Known", "C:\\known.exe")};
    rig.engine.services = &services;
    // Moves the rig's clock forward by `ms`, runs one cycle and returns how many listings the fake
    // has seen.
    const auto listingsAfter = [&](uint32_t ms) {
        rig.clock.now += ms;
        cycle.run();
        return scheduler.listings;
    };
    EXPECT_EQ(scheduler.listings, 1) << "the second run did not ask again";
    // Trace: the second failure comes after kTasksRetryMs and doubles the wait. So kTasksRetryMs
    // more asks nothing, and a further kTasksRetryMs asks a third time.
    EXPECT_EQ(listingsAfter(kTasksRetryMs - 1), 1);
    EXPECT_EQ(listingsAfter(1), 2);
    EXPECT_EQ(listingsAfter(kTasksRetryMs), 2) << "the wait doubled";
    EXPECT_EQ(listingsAfter(kTasksRetryMs), 3);
    services.services.push_back(test::autoService("NewSvc", "C:\\new.exe"));
    rig.put(alias::HcuRun, "Runner", "C:\\runner.exe");
    cycle.run();
    EXPECT_EQ(scheduler.listings, 3);
    EXPECT_TRUE(rig.names(alias::HcuRun).empty());
    // While listings wait, the cycle still empties the Run key and sets the new service to demand
    // start.
    EXPECT_EQ(services.find("NewSvc")->startType, kServiceDemandStart);

    // Once it answers again, it is asked at every run.
    scheduler.listResult = {};
    // kTasksMaxRetryMs is enough to end the pending wait. Once the listing succeeds, each run asks
    // again with no time passing.
    EXPECT_EQ(listingsAfter(kTasksMaxRetryMs), 4);
    EXPECT_EQ(listingsAfter(0), 5);
}

TEST_F(TasksGuardTest, TheSwitchRecordsTheBaselineAndForgetsItWithoutRestoring) {
    rig.settings.write("Settings", "Enabled", "False");
    // Makes the button's caption match the guard being off, so the click switches it on.
    rig.ctx.btnenable.setText(guardSwitchCaption(false));
    btnenableClick(rig.ctx);
    // Each Known store holds one task record plus its "Tasks recorded" marker.
    EXPECT_EQ(tasksKnown(alias::HcuKnown).size(), 2u);
    EXPECT_EQ(tasksKnown(alias::HlmKnown).size(), 2u);
    scheduler.tasks.push_back(logonTask("\\Up", "C:\\up.exe"));
    cycle.run();
    EXPECT_FALSE(scheduler.find("\\Up")->enabled);
    const int changes = scheduler.changes;
    btnenableClick(rig.ctx);
    // Switching off clears both Known stores, but \Up stays disabled, and the count of changes
    // proves it.
    EXPECT_TRUE(rig.names(alias::HcuKnown).empty());
    EXPECT_TRUE(rig.names(alias::HlmKnown).empty());
    EXPECT_EQ(scheduler.changes, changes) << "switching off changes no task";
}

} // namespace
} // namespace keelhold
