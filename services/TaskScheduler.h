// The Task Scheduler as plain facts: each registered task's path, state, triggers and actions,
// and the few changes the guard makes to a task (enable, disable, delete, register again).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace keelhold {

// Unreadable: the scheduler would not tell the trigger's kind; such a trigger is taken as one
// that may start the task at log-on, so that the task is guarded rather than passed over.
enum class TaskTriggerKind { Logon, Boot, Other, Unreadable };

struct TaskTrigger {
    TaskTriggerKind kind = TaskTriggerKind::Other;
    // A log-on trigger's user as the task names it ("DOMAIN\name"); empty for any user.
    std::string userId;
};

// A task's action that starts a program; other kinds (e-mail, message, COM handler) are left
// out of the facts.
struct TaskAction {
    std::string program;
    std::string arguments;
};

struct TaskFacts {
    std::string path; // "\Folder\Name", as the scheduler names it
    bool enabled = true;
    std::vector<TaskTrigger> triggers;
    std::vector<TaskAction> actions;
};

// A scheduler call's result: 0, or the system's code (an HRESULT for the COM scheduler) with
// the step that failed in words.
struct TaskResult {
    int32_t code = 0;
    std::string error;
    bool ok() const { return code == 0; }
};

// What one listing found. A folder or task that could not be read is told in `problems` and
// left out; `result` fails only when the scheduler could not be reached at all.
struct TaskListing {
    TaskResult result;
    std::vector<std::string> folders; // every folder reached, "\" first
    std::vector<TaskFacts> tasks;
    std::vector<TaskResult> problems;
};

// E_ACCESSDENIED as a task call returns it.
inline constexpr int32_t kTaskAccessDenied = static_cast<int32_t>(0x80070005u);

class TaskScheduler {
  public:
    virtual ~TaskScheduler() = default;
    // Every task of every folder this instance can read.
    virtual TaskListing list() = 0;
    // The task's definition (XML) as the scheduler gives it, so that a deleted task can be
    // put back. Read only when it is needed: every check lists the tasks, and the
    // definitions would make each listing many times larger.
    virtual TaskResult definition(const std::string& path, std::string& xml) = 0;
    virtual TaskResult setEnabled(const std::string& path, bool enabled) = 0;
    virtual TaskResult remove(const std::string& path) = 0;
    // Registers a task at the path from its definition (creating or replacing it).
    virtual TaskResult registerXml(const std::string& path, const std::string& xml) = 0;
    // The user this instance runs as, in the form log-on triggers name users ("DOMAIN\name").
    virtual std::string currentUser() = 0;
};

} // namespace keelhold
