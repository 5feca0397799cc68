// The in-memory Task Scheduler and service manager.
#include "tests/common/StartupFakes.h"

namespace keelhold::test {

TaskListing FakeTaskScheduler::list() {
    // Counted even when the listing fails, so tests can check how often the scheduler was asked.
    ++listings;
    TaskListing listing;
    listing.result = listResult;
    // A failing listResult gives a listing that carries only that result, with no folders and no
    // tasks.
    if (!listResult.ok())
        return listing;
    // One root folder and a copy of the task table, so later changes to tasks do not alter a
    // listing already handed out.
    listing.folders = {"\\"};
    listing.tasks = tasks;
    return listing;
}

// Returns the first task whose path matches exactly, case included, or null. The pointer is valid
// only until tasks is resized or erased.
TaskFacts* FakeTaskScheduler::find(const std::string& path) {
    for (TaskFacts& task : tasks)
        if (task.path == path)
            return &task;
    return nullptr;
}

TaskResult FakeTaskScheduler::setEnabled(const std::string& path, bool enabled) {
    // A scripted refusal is returned before the lookup, so it applies both to paths that exist and
    // to paths that do not.
    if (auto it = refuse.find(path); it != refuse.end())
        return it->second;
    TaskFacts* task = find(path);
    if (!task)
        return {static_cast<int32_t>(0x80070002u), "the task is gone"};
    // Only a change that succeeds is counted in changes.
    task->enabled = enabled;
    ++changes;
    return {};
}

TaskResult FakeTaskScheduler::remove(const std::string& path) {
    if (auto it = refuse.find(path); it != refuse.end())
        return it->second;
    for (auto it = tasks.begin(); it != tasks.end(); ++it)
        if (it->path == path) {
            tasks.erase(it);
            // The kept definition goes with the task, so a later registerXml under the same path
            // starts fresh.
            definitions.erase(path);
            ++changes;
            return {};
        }
    return {static_cast<int32_t>(0x80070002u), "the task is gone"};
}

TaskResult FakeTaskScheduler::definition(const std::string& path, std::string& xml) {
    // Counted before the lookup, so failed reads are counted too.
    ++definitionReads;
    xml.clear();
    const TaskFacts* task = find(path);
    if (!task)
        return {static_cast<int32_t>(0x80070002u), "the task is gone"};
    // A kept definition, even an empty one, takes precedence over the one built from the actions.
    // An empty one is reported as a failure and leaves xml empty.
    if (auto kept = definitions.find(path); kept != definitions.end()) {
        xml = kept->second;
        return xml.empty() ? TaskResult{static_cast<int32_t>(0x8004130Fu), "unreadable"}
                           : TaskResult{};
    }
    // With no actions the Command element is left empty.
    xml = "<Task><Actions><Exec><Command>" +
          (task->actions.empty() ? std::string() : task->actions[0].program) +
          "</Command></Exec></Actions></Task>";
    return {};
}

TaskResult FakeTaskScheduler::registerXml(const std::string& path, const std::string& xml) {
    // The new task has only its path set. A second call with the same path adds a duplicate entry,
    // while the kept definition is overwritten.
    TaskFacts task;
    task.path = path;
    definitions[path] = xml;
    tasks.push_back(task);
    ++changes;
    return {};
}

ServiceListing FakeServiceControl::list() {
    ServiceListing listing;
    listing.code = listCode;
    // services are copied only when listCode is zero. Any other code gives an empty list carrying
    // that code.
    if (listCode == 0)
        listing.services = services;
    return listing;
}

ServiceFacts* FakeServiceControl::find(const std::string& name) {
    for (ServiceFacts& service : services)
        if (service.name == name)
            return &service;
    return nullptr;
}

int32_t FakeServiceControl::setStartType(const std::string& name, uint32_t startType) {
    if (auto it = refuse.find(name); it != refuse.end())
        return it->second;
    ServiceFacts* service = find(name);
    // A name not in the table returns this code and counts no change.
    if (!service)
        return 1060;
    service->startType = startType;
    ++changes;
    return 0;
}

TaskFacts logonTask(const std::string& path, const std::string& program,
                    const std::string& arguments, const std::string& user) {
    TaskFacts task;
    task.path = path;
    // An empty user is stored as it is.
    task.triggers = {{TaskTriggerKind::Logon, user}};
    task.actions = {{program, arguments}};
    return task;
}

TaskFacts bootTask(const std::string& path, const std::string& program) {
    TaskFacts task;
    task.path = path;
    task.triggers = {{TaskTriggerKind::Boot, {}}};
    task.actions = {{program, {}}};
    return task;
}

ServiceFacts autoService(const std::string& name, const std::string& binaryPath, bool ofWindows) {
    ServiceFacts service;
    service.name = name;
    service.displayName = name + " Service";
    service.binaryPath = binaryPath;
    // Every service made here starts automatically. Its display name is the name plus " Service",
    // e.g. "Svc" gives "Svc Service".
    service.startType = kServiceAutoStart;
    service.ofWindows = ofWindows;
    return service;
}

} // namespace keelhold::test
