// The Task Scheduler 2.0 through COM (ITaskService), as plain facts: every folder's tasks
// with their triggers and program actions, and enable, disable, delete and register.
#pragma once
#include <memory>
#include <string>

#include "services/TaskScheduler.h"

namespace keelhold {

class Win32TaskScheduler final : public TaskScheduler {
  public:
    Win32TaskScheduler();
    ~Win32TaskScheduler() override;
    Win32TaskScheduler(const Win32TaskScheduler&) = delete;
    Win32TaskScheduler& operator=(const Win32TaskScheduler&) = delete;

    TaskListing list() override;
    TaskResult definition(const std::string& path, std::string& xml) override;
    TaskResult setEnabled(const std::string& path, bool enabled) override;
    TaskResult remove(const std::string& path) override;
    TaskResult registerXml(const std::string& path, const std::string& xml) override;
    std::string currentUser() override;

  private:
    struct Connection;
    // Connects on first use, and again after a call found the connection broken.
    TaskResult connect();
    // A task found by its path, through the root folder (kept for a second look at the task).
    struct OpenedTask;
    TaskResult openTask(const std::string& path, OpenedTask& out);
    std::unique_ptr<Connection> connection_;
};

} // namespace keelhold
