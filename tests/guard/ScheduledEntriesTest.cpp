// Scheduled tasks and services in the views: listed with the current entries, switched by the
// check box where they are, removed only after a task's definition is saved, put back from
// there, and never edited or moved like Run-key values.
#include <gtest/gtest.h>

#include "guard/road/CheckCycle.h"
#include "ui/EntryActions.h"
#include "guard/Lister.h"
#include "guard/sources/ScheduledEntries.h"
#include "registry/LocationAliases.h"
#include "tests/common/Fakes.h"
#include "tests/common/StartupFakes.h"

namespace keelhold {
namespace {

using test::autoService;
using test::FakeServiceControl;
using test::FakeTaskScheduler;
using test::GuardRig;
using test::logonTask;

// The engine gets a fake scheduler and service manager. \Vendor\Up is a logon task with arguments,
// \Agent a boot task, and \Daily keeps only a trigger of kind Other. Of the services, Spooler is
// built with the extra true flag and OnDemand is set to start on demand.
class ScheduledEntriesTest : public ::testing::Test {
  protected:
    ScheduledEntriesTest() {
        rig.engine.tasks = &scheduler;
        rig.engine.services = &manager;
        scheduler.tasks = {logonTask("\\Vendor\\Up", "C:\\Program Files\\V\\up.exe", "/bg"),
                           test::bootTask("\\Agent", "C:\\agent.exe")};
        TaskFacts daily = logonTask("\\Daily", "C:\\daily.exe");
        daily.triggers = {{TaskTriggerKind::Other, ""}};
        scheduler.tasks.push_back(daily);
        ServiceFacts demand = autoService("OnDemand", "C:\\d.exe");
        demand.startType = kServiceDemandStart;
        manager.services = {autoService("Spooler", "C:\\Windows\\spoolsv.exe", true),
                            autoService("VendorSvc", "C:\\V\\svc.exe"), demand};
    }

    void showCurrent() { showView(rig.ctx, EntryView::Current); }
    void showDisabled() { showView(rig.ctx, EntryView::Disabled); }
    std::optional<size_t> rowNamed(const std::string& name) { return rig.findRow(name); }
    void click(const std::string& name, bool checked) { rig.setCheck(name, checked); }
    void remove(const std::string& name) {
        const auto i = rowNamed(name);
        ASSERT_TRUE(i) << name;
        rig.list.select(*i);
        removeSelectedEntry(rig.ctx);
    }

    GuardRig rig;
    FakeTaskScheduler scheduler;
    FakeServiceControl manager;
};

TEST_F(ScheduledEntriesTest, TheCurrentViewListsStartupTasksAndServicesThatAreNotWindows) {
    rig.put(alias::HcuRun, "Tool", "C:\\tool.exe");
    showCurrent();
    // Four rows: Tool, two tasks and one service. \Daily, Spooler and OnDemand are not listed.
    ASSERT_EQ(rig.list.count(), 4u);
    const EntryRow& up = rig.list.row(1);
    EXPECT_EQ(up.name, "\\Vendor\\Up");
    // The program path, which holds a space, comes back quoted, with the task's arguments after
    // it.
    EXPECT_EQ(up.command, "\"C:\\Program Files\\V\\up.exe\" /bg");
    EXPECT_EQ(up.location, "HCU\\TASKS");
    EXPECT_TRUE(up.checked);
    EXPECT_EQ(up.key, "HCU\\TASKS~1~1");
    EXPECT_EQ(rig.list.row(2).location, "HLM\\TASKS");
    EXPECT_EQ(rig.list.row(3).name, "VendorSvc");
    EXPECT_EQ(rig.list.row(3).location, "HLM\\SERVICES");
}

// Unticking disables the task in the scheduler itself rather than moving it into a store. The view
// is rebuilt with it unchecked. Ticking enables it again and records it in HcuKnown, with no
// message shown.
TEST_F(ScheduledEntriesTest, TheCheckBoxDisablesAndEnablesATaskWhereItIs) {
    showCurrent();
    click("\\Vendor\\Up", false);
    EXPECT_FALSE(scheduler.find("\\Vendor\\Up")->enabled);
    EXPECT_TRUE(rig.names(alias::HcuDisabled).empty()) << "nothing moves into a store";
    EXPECT_FALSE(rig.list.row(*rowNamed("\\Vendor\\Up")).checked) << "listed again";
    click("\\Vendor\\Up", true);
    EXPECT_TRUE(scheduler.find("\\Vendor\\Up")->enabled);
    EXPECT_EQ(rig.values(alias::HcuKnown).count("\\Vendor\\Up}{HCU\\TASKS}{HCU\\TASKS"), 1u);
    EXPECT_TRUE(rig.ui.messages.empty());
}

// A Run value unticked from the Current view moves into HcuDisabled. The view is rebuilt in one
// place, so the task and service stay listed, and the value stays on show marked keptDisabled.
TEST_F(ScheduledEntriesTest, UntickingARunKeyValueListsTheCurrentViewWithTasksAndServices) {
    rig.put(alias::HcuRun, "Tool", "C:\\tool.exe");
    showCurrent();
    ASSERT_TRUE(rowNamed("\\Vendor\\Up") && rowNamed("VendorSvc"));
    click("Tool", false);
    EXPECT_EQ(rig.values(alias::HcuDisabled).count("Tool}{HCU\\RUN}{HCU\\RUN"), 1u);
    // The same view, built in one place: the task and the service are still there.
    EXPECT_EQ(rig.title.text(), "Current Startup Entries :");
    EXPECT_TRUE(rowNamed("\\Vendor\\Up"));
    EXPECT_TRUE(rowNamed("VendorSvc"));
    ASSERT_TRUE(rowNamed("Tool")) << "on show, unticked and marked, until listed anew";
    EXPECT_TRUE(rig.list.row(*rowNamed("Tool")).keptDisabled);
}

// Unticking sets the service to demand start. Its record's middle field is AUTO_START rather than
// a location. Ticking restores auto start and drops the record.
TEST_F(ScheduledEntriesTest, TheCheckBoxSwitchesAServiceAndItStaysListed) {
    showCurrent();
    click("VendorSvc", false);
    EXPECT_EQ(manager.find("VendorSvc")->startType, kServiceDemandStart);
    EXPECT_EQ(rig.names(alias::HlmDisabled),
              std::vector<std::string>{"VendorSvc}{AUTO_START}{HLM\\SERVICES"});
    ASSERT_TRUE(rowNamed("VendorSvc"));
    EXPECT_FALSE(rig.list.row(*rowNamed("VendorSvc")).checked);
    click("VendorSvc", true);
    EXPECT_EQ(manager.find("VendorSvc")->startType, kServiceAutoStart);
    EXPECT_TRUE(rig.names(alias::HlmDisabled).empty());
}

// When the manager refuses with access denied, the start type stays, no record is written, and the
// one message mentions administrator rights.
TEST_F(ScheduledEntriesTest, AServiceThatRefusesTheSwitchKeepsNoRecordAndSaysWhy) {
    manager.refuse["VendorSvc"] = kErrorAccessDenied;
    showCurrent();
    click("VendorSvc", false);
    EXPECT_EQ(manager.find("VendorSvc")->startType, kServiceAutoStart);
    EXPECT_TRUE(rig.names(alias::HlmDisabled).empty());
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    EXPECT_NE(rig.ui.messages[0].text.find("administrator"), std::string::npos);
}

// The definition is read once here to have the expected XML, and then the counter is reset.
// Listing reads none, and removing reads one. That XML goes into HcuDisabled before the task is
// deleted, and ticking in the Disabled view recreates the task from it unchanged.
TEST_F(ScheduledEntriesTest, RemoveSavesTheDefinitionFirstAndTickingPutsItBack) {
    std::string xml;
    ASSERT_TRUE(scheduler.definition("\\Vendor\\Up", xml).ok());
    scheduler.definitionReads = 0;
    showCurrent();
    EXPECT_EQ(scheduler.definitionReads, 0) << "listing reads no definitions";
    remove("\\Vendor\\Up");
    EXPECT_EQ(scheduler.definitionReads, 1);
    EXPECT_EQ(scheduler.find("\\Vendor\\Up"), nullptr);
    EXPECT_EQ(rig.values(alias::HcuDisabled),
              (std::map<std::string, std::string>{{"\\Vendor\\Up}{HCU\\TASKS}{HCU\\TASKS", xml}}));
    showDisabled();
    ASSERT_EQ(rig.list.count(), 1u);
    EXPECT_EQ(rig.list.row(0).command, "C:\\Program Files\\V\\up.exe") << "its action, not XML";
    click("\\Vendor\\Up", true);
    ASSERT_NE(scheduler.find("\\Vendor\\Up"), nullptr);
    EXPECT_EQ(scheduler.definitions.at("\\Vendor\\Up"), xml);
    EXPECT_TRUE(rig.names(alias::HcuDisabled).empty());
}

// An empty definition counts as unreadable, so nothing is saved and the task stays.
TEST_F(ScheduledEntriesTest, ATaskWhoseDefinitionCannotBeSavedIsNotDeleted) {
    scheduler.definitions["\\Vendor\\Up"] = ""; // unreadable
    showCurrent();
    remove("\\Vendor\\Up");
    EXPECT_NE(scheduler.find("\\Vendor\\Up"), nullptr) << "no definition to save";
    scheduler.definitions.erase("\\Vendor\\Up");
    // Every write to the HcuDisabled key fails, so the definition cannot be kept and the task
    // again stays.
    rig.memory->failWrites(*resolveAlias(alias::HcuDisabled, true), kErrorRegistryCorrupt);
    showCurrent();
    remove("\\Vendor\\Up");
    EXPECT_NE(scheduler.find("\\Vendor\\Up"), nullptr) << "the store refused it";
    // Each of the two removals asks a question and then reports its refusal.
    EXPECT_EQ(rig.ui.messages.size(), 4u) << "two questions, two refusals told";
}

// The scheduler refuses the delete: the record saved before the delete is taken out again, and the
// last message carries the scheduler's own text.
TEST_F(ScheduledEntriesTest, ARefusedDeleteTakesTheSavedDefinitionOut) {
    scheduler.refuse["\\Vendor\\Up"] = {kTaskAccessDenied, "access denied"};
    showCurrent();
    remove("\\Vendor\\Up");
    EXPECT_TRUE(rig.names(alias::HcuDisabled).empty());
    EXPECT_NE(rig.ui.messages.back().text.find("access denied"), std::string::npos);
}

// Removing a service leaves it in place; editing a task opens no input box; neither fake records
// any change.
TEST_F(ScheduledEntriesTest, ServicesAreNeverDeletedNorTasksEdited) {
    showCurrent();
    remove("VendorSvc");
    EXPECT_NE(manager.find("VendorSvc"), nullptr);
    rig.list.select(*rowNamed("\\Agent"));
    editSelectedEntry(rig.ctx);
    EXPECT_TRUE(rig.ui.inputDefaults.empty());
    EXPECT_EQ(scheduler.changes, 0);
    EXPECT_EQ(manager.changes, 0);
}

TEST_F(ScheduledEntriesTest, TickingANewcomerInTheAppearedViewAllowsIt) {
    rig.settings.write("Settings", "Enabled", "True");
    CheckCycle cycle(rig.engine, rig.newcomerAlerts);
    // The first run takes in the entries already there, so only the task and service added after
    // it count as newcomers.
    cycle.run();
    scheduler.tasks.push_back(logonTask("\\New", "C:\\new.exe"));
    manager.services.push_back(autoService("NewSvc", "C:\\n.exe"));
    cycle.run();
    fnCheckWholeStartup(rig.ctx, ListMode::Appeared, rig.list, rig.title);
    // Only the two newcomers are listed in the Appeared view.
    ASSERT_EQ(rig.list.count(), 2u);
    click("\\New", true);
    click("NewSvc", true);
    EXPECT_TRUE(scheduler.find("\\New")->enabled);
    EXPECT_EQ(manager.find("NewSvc")->startType, kServiceAutoStart);
    EXPECT_TRUE(rig.names(alias::HcuAppeared).empty());
    EXPECT_TRUE(rig.names(alias::HlmAppeared).empty());
    EXPECT_EQ(rig.list.count(), 0u);
}

// For a task row held in HcuDisabled, describeSavedTasks shows the first Exec action's command
// with only its own arguments, entities decoded ("&amp;" becomes "&"). It shows nothing when that
// action has no command, never borrowing from a later action.
TEST(SavedTaskDescription, ShowsTheFirstActionsOwnProgramOnly) {
    const struct {
        const char* xml;
        const char* shown;
    } cases[] = {
        {"<Task><Actions><Exec><Command>C:\\a.exe</Command><Arguments>/x &amp; y</Arguments>"
         "</Exec></Actions></Task>",
         "C:\\a.exe /x & y"},
        // No arguments of its own: those of a later action are not borrowed.
        {"<Task><Actions><Exec><Command>C:\\a.exe</Command></Exec><Exec><Command>C:\\b.exe"
         "</Command><Arguments>--evil</Arguments></Exec></Actions></Task>",
         "C:\\a.exe"},
        // An action without a command shows none, not the next one's.
        {"<Task><Actions><Exec></Exec><Exec><Command>C:\\b.exe</Command></Exec></Actions></Task>",
         ""},
    };
    for (const auto& c : cases) {
        EntryRow row;
        row.location = std::string(places::HcuTasks.alias());
        row.held = {std::string(alias::HcuDisabled), "x"};
        row.rawData = c.xml;
        // Preset so that a row left untouched would fail the comparison.
        row.command = "unchanged";
        EntryRows rows{row};
        describeSavedTasks(rows);
        EXPECT_EQ(rows[0].command, c.shown) << c.xml;
    }
}

} // namespace
} // namespace keelhold
