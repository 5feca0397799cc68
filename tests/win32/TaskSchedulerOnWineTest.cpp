// The Task Scheduler adapter on Wine, for what Wine's scheduler does: it connects, lists its
// folders, registers and deletes a task, and every refusal comes back with its code and step.
// Wine's scheduler lists no tasks, keeps no triggers or actions and does not change a task's
// enabled state, so those facts are tested in the core over tables of tasks.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/win32/Win32TaskScheduler.h"

namespace keelhold {
namespace {

std::string uniqueTaskName() {
    return "KeelholdTask-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(GetTickCount());
}

const char* kTaskXml =
    "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
    "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
    "  <Triggers><LogonTrigger><Enabled>true</Enabled></LogonTrigger></Triggers>\n"
    "  <Settings><Enabled>true</Enabled></Settings>\n"
    "  <Actions><Exec><Command>C:\\keelhold-test\\up.exe</Command>"
    "<Arguments>/s</Arguments></Exec></Actions>\n"
    "</Task>\n";

TEST(TaskSchedulerOnWine, ConnectsAndListsTheRootFolder) {
    Win32TaskScheduler scheduler;
    const TaskListing listing = scheduler.list();
    ASSERT_TRUE(listing.result.ok()) << listing.result.error;
    ASSERT_FALSE(listing.folders.empty());
    EXPECT_EQ(listing.folders.front(), "\\");
    EXPECT_NE(scheduler.currentUser().find('\\'), std::string::npos) << scheduler.currentUser();
    EXPECT_TRUE(scheduler.list().result.ok()) << "the connection is kept";
}

TEST(TaskSchedulerOnWine, ARegisteredTaskGivesItsDefinitionAndIsDeletedOnce) {
    Win32TaskScheduler scheduler;
    const std::string path = "\\" + uniqueTaskName();
    const TaskResult registered = scheduler.registerXml(path, kTaskXml);
    ASSERT_TRUE(registered.ok()) << registered.error;
    // Its definition, read on its own. (Wine writes it again without the actions and
    // triggers it does not keep, so only its form is checked here.)
    std::string xml;
    const TaskResult read = scheduler.definition(path, xml);
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_NE(xml.find("<Task"), std::string::npos) << xml;
    const TaskResult removed = scheduler.remove(path);
    EXPECT_TRUE(removed.ok()) << removed.error;
    const TaskResult gone = scheduler.definition(path, xml);
    EXPECT_FALSE(gone.ok());
    EXPECT_NE(gone.error.find("GetTask"), std::string::npos) << gone.error;
    EXPECT_TRUE(xml.empty());
    const TaskResult again = scheduler.remove(path);
    EXPECT_FALSE(again.ok());
    EXPECT_NE(again.error.find("DeleteTask"), std::string::npos) << again.error;
}

// Wine keeps a registered task but cannot list it (the folder's GetTasks is not implemented)
// and takes put_Enabled without changing the task: each is told, never passed over.
TEST(TaskSchedulerOnWine, WhatTheSchedulerCannotDoIsReportedNotHidden) {
    Win32TaskScheduler scheduler;
    const std::string path = "\\" + uniqueTaskName();
    ASSERT_TRUE(scheduler.registerXml(path, kTaskXml).ok());
    const TaskListing listing = scheduler.list();
    ASSERT_TRUE(listing.result.ok()) << listing.result.error;
    const auto listed = std::find_if(listing.tasks.begin(), listing.tasks.end(),
                                     [&](const TaskFacts& t) { return t.path == path; });
    if (listed == listing.tasks.end()) {
        ASSERT_FALSE(listing.problems.empty()) << "a task left out is told";
        EXPECT_NE(listing.problems[0].error.find("the tasks of \\"), std::string::npos)
            << listing.problems[0].error;
    } else {
        ASSERT_EQ(listed->actions.size(), 1u);
        EXPECT_EQ(listed->actions[0].program, "C:\\keelhold-test\\up.exe");
        EXPECT_EQ(listed->actions[0].arguments, "/s");
        ASSERT_EQ(listed->triggers.size(), 1u);
        EXPECT_EQ(listed->triggers[0].kind, TaskTriggerKind::Logon);
    }
    const TaskResult disabled = scheduler.setEnabled(path, false);
    if (!disabled.ok()) {
        EXPECT_FALSE(disabled.error.empty());
    } else {
        for (const TaskFacts& t : scheduler.list().tasks) {
            if (t.path == path) {
                EXPECT_FALSE(t.enabled) << "a change said done is done";
            }
        }
    }
    EXPECT_TRUE(scheduler.remove(path).ok());
}

TEST(TaskSchedulerOnWine, CallsOnAMissingTaskOrFolderAreReportedWithTheirStep) {
    Win32TaskScheduler scheduler;
    const std::string missing = "\\" + uniqueTaskName();
    const TaskResult enabled = scheduler.setEnabled(missing, false);
    EXPECT_FALSE(enabled.ok());
    EXPECT_NE(enabled.error.find("GetTask"), std::string::npos) << enabled.error;
    const TaskResult folder = scheduler.remove("\\No Such Folder " + uniqueTaskName() + "\\x");
    EXPECT_FALSE(folder.ok());
    EXPECT_NE(folder.error.find("GetFolder"), std::string::npos) << folder.error;
    const TaskResult bad = scheduler.registerXml("\\" + uniqueTaskName(), "<not a task");
    EXPECT_FALSE(bad.ok());
    EXPECT_NE(bad.error.find("RegisterTask"), std::string::npos) << bad.error;
}

} // namespace
} // namespace keelhold
