// In-memory Task Scheduler and service manager for the core's tests: tables of plain facts,
// with the changes the guard makes applied to them and counted.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "services/ServiceControl.h"
#include "services/TaskScheduler.h"

namespace keelhold::test {

class FakeTaskScheduler final : public TaskScheduler {
  public:
    TaskListing list() override;
    // The definition kept for the path, else one made from the task's first action; an empty
    // kept definition cannot be read.
    TaskResult definition(const std::string& path, std::string& xml) override;
    TaskResult setEnabled(const std::string& path, bool enabled) override;
    TaskResult remove(const std::string& path) override;
    TaskResult registerXml(const std::string& path, const std::string& xml) override;
    std::string currentUser() override { return user; }

    TaskFacts* find(const std::string& path);

    std::vector<TaskFacts> tasks;
    std::map<std::string, std::string> definitions; // by path
    int definitionReads = 0;
    std::string user = "PC\\alice";
    TaskResult listResult;
    // Refusals by path, as the scheduler would give them.
    std::map<std::string, TaskResult> refuse;
    int listings = 0;
    int changes = 0;
};

class FakeServiceControl final : public ServiceControl {
  public:
    ServiceListing list() override;
    int32_t setStartType(const std::string& name, uint32_t startType) override;

    ServiceFacts* find(const std::string& name);

    std::vector<ServiceFacts> services;
    int32_t listCode = 0;
    std::map<std::string, int32_t> refuse;
    int changes = 0;
};

// A task with one log-on trigger (of the user, or of any user when empty) and one action.
TaskFacts logonTask(const std::string& path, const std::string& program,
                    const std::string& arguments = {}, const std::string& user = "PC\\alice");
TaskFacts bootTask(const std::string& path, const std::string& program);
ServiceFacts autoService(const std::string& name, const std::string& binaryPath,
                         bool ofWindows = false);

} // namespace keelhold::test
