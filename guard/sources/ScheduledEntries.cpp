// The views' rows of scheduled tasks and services.
#include "guard/sources/ScheduledEntries.h"

#include <set>

#include "guard/Locations.h"
#include "guard/stores/Records.h"
#include "guard/Scopes.h"
#include "guard/sources/ServiceEntries.h"
#include "guard/stores/StartupBaseline.h"
#include "guard/sources/TaskEntries.h"

namespace keelhold {

namespace {

// The alias, the position within its source, and the count of rows already in the list:
// "alias~position~before".
std::string rowKey(const EntryRow& row, size_t position, size_t before) {
    return row.location.alias() + "~" + std::to_string(position) + "~" + std::to_string(before);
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
    static const std::pair<const char*, char> entities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
    for (const auto& [entity, c] : entities)
        for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, std::char_traits<char>::length(entity), 1, c);
    return text;
}

} // namespace

bool isScheduledEntry(const EntryRow& row) {
    return isTaskLocation(row.location) || isServiceLocation(row.location);
}

// With no task service the list is empty. position counts only the tasks kept as start-up tasks.
EntryRows startupTaskRows(Engine& ctx) {
    EntryRows rows;
    if (!ctx.tasks)
        return rows;
    const TaskListing listing = ctx.tasks->list();
    const std::string user = ctx.tasks->currentUser();
    size_t position = 0;
    for (const TaskFacts& task : listing.tasks) {
        if (!isStartupTask(task))
            continue;
        EntryRow row = taskRow(task, user);
        row.key = rowKey(row, ++position, rows.size());
        rows.push_back(std::move(row));
    }
    return rows;
}

// With no service manager the list is empty.
EntryRows guardedServiceRows(Engine& ctx) {
    EntryRows rows;
    if (!ctx.services)
        return rows;
    // Services switched to demand start from a view keep a record in the Disabled store.
    std::set<std::string> switched;
    const RegValueList disabled =
        ctx.reg.aGetValues(storeAlias(StoreKind::Disabled, Scope::Machine));
    // The store's names are indexed from 1 to Count.
    for (int32_t i = 1; i <= disabled.Count; ++i)
        switched.insert(disabled.Names[i]);
    const ServiceListing listing = ctx.services->list();
    size_t position = 0;
    for (const ServiceFacts& service : listing.services) {
        if (service.ofWindows)
            continue;
        const bool automatic = service.startType == kServiceAutoStart;
        // Windows' own services are never listed. Others are listed when they start automatically,
        // or when a record of theirs stands in the machine's Disabled store.
        if (!automatic && !switched.contains(serviceAppearedName(service.name)))
            continue;
        EntryRow row = serviceRow(service);
        row.key = rowKey(row, ++position, rows.size());
        rows.push_back(std::move(row));
    }
    return rows;
}

void appendScheduledRows(Engine& ctx, EntryRows& rows) {
    // Each part is taken by value so its rows can be moved out. Their keys are set again against
    // the combined list, replacing the keys the builders gave.
    for (EntryRows part : {startupTaskRows(ctx), guardedServiceRows(ctx)}) {
        size_t position = 0;
        for (EntryRow& row : part) {
            row.key = rowKey(row, ++position, rows.size());
            rows.push_back(std::move(row));
        }
    }
}

// A task held in the Disabled store whose raw data starts with "<" holds its saved XML definition.
bool isSavedTaskDefinition(const EntryRow& row) {
    return isTaskLocation(row.location) && storeKindOf(row.held.where) == StoreKind::Disabled &&
           row.rawData.starts_with("<");
}

void describeSavedTasks(EntryRows& rows) {
    for (EntryRow& row : rows) {
        if (!isSavedTaskDefinition(row))
            continue;
        // Only the first action's own elements: a later action or a comment must not lend it
        // its command.
        const size_t exec = row.rawData.find("<Exec>");
        const size_t execEnd = row.rawData.find("</Exec>", exec);
        if (exec == std::string::npos || execEnd == std::string::npos)
            continue;
        const std::string action = row.rawData.substr(exec, execEnd - exec);
        // The command and its arguments, joined by one space when there are arguments.
        std::string command = xmlElement(action, "Command");
        const std::string arguments = xmlElement(action, "Arguments");
        if (!arguments.empty())
            command += " " + arguments;
        row.command = std::move(command);
    }
}

} // namespace keelhold
