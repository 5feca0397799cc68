// The views' rows and actions for scheduled tasks and services.
#include "guard/ScheduledEntries.h"

#include <set>

#include "guard/Locations.h"
#include "guard/Records.h"
#include "guard/Scopes.h"
#include "guard/ServicesGuard.h"
#include "guard/StartupBaseline.h"
#include "guard/TasksGuard.h"

namespace keelhold {

namespace {

// Example: position 3 with 10 rows already in the list gives the location followed by "~3~10". The
// earlier row count keeps task keys apart from service keys within one fill.
std::string rowKey(const EntryRow& row, size_t position, size_t before) {
    return row.location + "~" + std::to_string(position) + "~" + std::to_string(before);
}

// The text between <tag> and </tag> after `from`, with XML's five entities read back.
std::string xmlElement(const std::string& xml, const std::string& tag, size_t from = 0) {
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    const size_t start = xml.find(open, from);
    if (start == std::string::npos)
        return {};
    const size_t end = xml.find(close, start);
    if (end == std::string::npos)
        return {};
    std::string text = xml.substr(start + open.size(), end - start - open.size());
    // "&amp;" is decoded last so that the '&' it produces is never read as the start of another
    // entity. Each search also resumes just past the character it inserted.
    static const std::pair<const char*, char> entities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
    for (const auto& [entity, c] : entities)
        for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, std::char_traits<char>::length(entity), 1, c);
    return text;
}

std::string codeText(int32_t code) {
    return "error " + std::to_string(code);
}

// The task's facts as the scheduler lists them now.
std::optional<TaskFacts> findTask(GuardContext& ctx, const std::string& path) {
    // Without a task scheduler, no task is ever found, so callers take the task to be gone.
    if (!ctx.tasks)
        return std::nullopt;
    // The scheduler is listed afresh on every call, and paths are compared exactly.
    const TaskListing listing = ctx.tasks->list();
    for (const TaskFacts& task : listing.tasks)
        if (task.path == path)
            return task;
    return std::nullopt;
}

std::string putTaskBack(GuardContext& ctx, const EntryRow& row) {
    // The saved XML is registered under the task path that the row keeps in valueName.
    const TaskResult registered = ctx.tasks->registerXml(row.valueName, row.rawData);
    if (!registered.ok())
        return "The task \"" + row.name + "\" could not be registered again: " + registered.error +
               ". Its saved definition stays in Keelhold's Disabled entries.";
    // Known as it stands now, so that the guard does not take it for a newcomer.
    if (auto task = findTask(ctx, row.valueName)) {
        // The known record is built from the scheduler's fresh facts, so its data equals what the
        // guard will compare next time.
        const EntryRow now = taskRow(*task, ctx.tasks->currentUser());
        writeKnown(ctx.reg, scopeOf(now.location), taskRecordName(now), now.rawData);
    }
    // The saved definition is deleted only after the task is registered again, so a failed
    // registration keeps it for another try.
    if (const int32_t code = ctx.reg.removeValue(row.source, row.storedName))
        return "The task \"" + row.name +
               "\" is registered again, but its saved definition could not be deleted (" +
               codeText(code) + ").";
    return {};
}

std::string disableService(GuardContext& ctx, const EntryRow& row) {
    // The record sits in the machine's Disabled store under the service's Appeared name.
    // appendScheduledRows looks for that name to show services switched off from a view.
    const Slot record{std::string(storeAlias(StoreKind::Disabled, Scope::Machine)),
                       serviceAppearedName(row.valueName)};
    // Record, then switch: the record keeps the start type it gets back.
    if (const int32_t code = ctx.reg.aSetValue(record.alias, record.name, row.rawData))
        return "The service \"" + row.name + "\" could not be recorded (" + codeText(code) +
               "), so it was not changed.";
    // When the switch fails, the record is deleted again, so a record stands only for a service
    // that was actually switched.
    if (const int32_t code = ctx.services->setStartType(row.valueName, kServiceDemandStart)) {
        deleteValue(ctx.reg, record);
        return "The service \"" + row.name + "\" could not be switched to start on demand (" +
               (code == kErrorAccessDenied ? std::string("that needs administrator rights")
                                           : codeText(code)) +
               "). It still starts with Windows.";
    }
    return {};
}

} // namespace

bool isScheduledEntry(const EntryRow& row) {
    return isTaskLocation(row.location) || isServiceLocation(row.location);
}

void appendScheduledRows(GuardContext& ctx, EntryList& list) {
    if (ctx.tasks) {
        const TaskListing listing = ctx.tasks->list();
        const std::string user = ctx.tasks->currentUser();
        size_t position = 0;
        for (const TaskFacts& task : listing.tasks) {
            // Only tasks that isStartupTask accepts become rows. Each group, tasks and then
            // services, numbers its rows from 1.
            if (!isStartupTask(task))
                continue;
            EntryRow row = taskRow(task, user);
            row.key = rowKey(row, ++position, list.count());
            list.add(std::move(row));
        }
    }
    if (ctx.services) {
        // Services switched to demand start from a view keep a record in the Disabled store.
        std::set<std::string> switched;
        const RegValueList disabled =
            ctx.reg.aGetValues(storeAlias(StoreKind::Disabled, Scope::Machine));
        // The value names are read from index 1 through Count inclusive.
        for (int32_t i = 1; i <= disabled.Count; ++i)
            switched.insert(disabled.Names[i]);
        const ServiceListing listing = ctx.services->list();
        size_t position = 0;
        for (const ServiceFacts& service : listing.services) {
            if (service.ofWindows)
                continue;
            const bool automatic = service.startType == kServiceAutoStart;
            // Example: a demand-start service with no record in the Disabled store is left out.
            // The same service with such a record is shown unchecked.
            if (!automatic && !switched.contains(serviceAppearedName(service.name)))
                continue;
            EntryRow row = serviceRow(service);
            row.key = rowKey(row, ++position, list.count());
            list.add(std::move(row));
        }
    }
}

bool isSavedTaskDefinition(const EntryRow& row) {
    // The data must begin with "<", which marks a saved XML definition and not some other record
    // of a task in the Disabled store.
    return isTaskLocation(row.location) && storeKindOf(row.source) == StoreKind::Disabled &&
           row.rawData.starts_with("<");
}

void describeSavedTasks(EntryList& list) {
    for (size_t i = 0; i < list.count(); ++i) {
        const EntryRow& row = list.row(i);
        if (!isSavedTaskDefinition(row))
            continue;
        // Only a definition with an Exec action gets a command. Command and Arguments are searched
        // for after it, so "C:\t.exe" with "/q" shows as "C:\t.exe /q".
        const size_t exec = row.rawData.find("<Exec>");
        if (exec == std::string::npos)
            continue;
        std::string command = xmlElement(row.rawData, "Command", exec);
        const std::string arguments = xmlElement(row.rawData, "Arguments", exec);
        if (!arguments.empty())
            command += " " + arguments;
        list.setCommand(i, command);
    }
}

std::string scheduledEntryClicked(GuardContext& ctx, const EntryRow& row) {
    if (isTaskLocation(row.location)) {
        if (!ctx.tasks)
            return "The Task Scheduler is not available here.";
        // Unticking a saved definition changes nothing; ticking it registers the task again.
        if (isSavedTaskDefinition(row))
            return row.checked ? putTaskBack(ctx, row) : std::string();
        const TaskResult result =
            row.checked ? allowTaskEntry(ctx, row) : disableTaskEntry(ctx, row);
        if (!result.ok())
            return "The task \"" + row.name + "\" could not be " +
                   (row.checked ? "enabled" : "disabled") + ": " + result.error + ".";
        return {};
    }
    if (!ctx.services)
        return "The service manager is not available here.";
    // Unticking switches the service to demand start. Ticking hands the row to allowServiceEntry,
    // which fills in error when it fails.
    if (!row.checked)
        return disableService(ctx, row);
    std::string error;
    if (allowServiceEntry(ctx, row, error) != kErrorSuccess)
        return "The service \"" + row.name + "\" could not be set to start with Windows: " + error +
               ".";
    return {};
}

std::string removeScheduledEntry(GuardContext& ctx, const EntryRow& row) {
    // True only when the row lives in a Safe, Disabled or Appeared store.
    const bool record = storeKindOf(row.source).has_value();
    if (isServiceLocation(row.location)) {
        if (!record)
            return "Keelhold does not delete services. Clear the check box of \"" + row.name +
                   "\" to keep it from starting with Windows.";
        const int32_t code = ctx.reg.removeValue(row.source, row.storedName);
        return code ? "The record of \"" + row.name + "\" could not be deleted (" + codeText(code) +
                          ")."
                    : std::string();
    }
    // A saved definition, or a record whose task the scheduler no longer lists, is simply deleted
    // from its store.
    if (isSavedTaskDefinition(row) || (record && !findTask(ctx, row.valueName))) {
        const int32_t code = ctx.reg.removeValue(row.source, row.storedName);
        return code ? "The record of \"" + row.name + "\" could not be deleted (" + codeText(code) +
                          ")."
                    : std::string();
    }
    const auto task = findTask(ctx, row.valueName);
    if (!task)
        return "The task \"" + row.name + "\" is not in the Task Scheduler any more.";
    std::string xml;
    const TaskResult read = ctx.tasks->definition(row.valueName, xml);
    if (!read.ok() || xml.empty())
        return "The definition of the task \"" + row.name +
               "\" could not be read, so it was not deleted: it could not be put back.";
    // Saved first: deleted only once its definition can bring it back.
    const Scope scope = scopeOf(row.location);
    // The definition is saved under the composite name of the task's own scope, so the resulting
    // row passes isSavedTaskDefinition and ticking it calls putTaskBack.
    const Slot saved{std::string(storeAlias(StoreKind::Disabled, scope)),
                      buildCompositeName(row.valueName, row.location, row.location)};
    if (const int32_t code = ctx.reg.aSetValue(saved.alias, saved.name, xml))
        return "The definition of the task \"" + row.name + "\" could not be saved (" +
               codeText(code) + "), so it was not deleted.";
    const TaskResult removed = ctx.tasks->remove(row.valueName);
    // When the scheduler refuses the removal, the saved copy is deleted, so no saved definition
    // stands beside a task that still exists.
    if (!removed.ok()) {
        deleteValue(ctx.reg, saved);
        return "The task \"" + row.name + "\" could not be deleted: " + removed.error + ".";
    }
    // The task's record in the Appeared store is dropped once the task is gone; a failure here is
    // not reported.
    ctx.reg.removeValue(storeAlias(StoreKind::Appeared, scope),
                        buildCompositeName(row.valueName, row.location, row.location));
    return {};
}

} // namespace keelhold
