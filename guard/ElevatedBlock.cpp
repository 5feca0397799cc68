// Blocking one named entry.
#include "guard/ElevatedBlock.h"

#include <algorithm>

#include "guard/Lister.h"
#include "guard/Locations.h"
#include "guard/RunOnceEx.h"
#include "guard/ServicesGuard.h"
#include "guard/StartupBaseline.h"
#include "guard/TasksGuard.h"
#include "guard/Records.h"
#include "services/Text.h"

namespace keelhold {

namespace {

// The next argument of a Windows-style command line: quoted ("" inside is one quote) or up
// to the next blank.
std::optional<std::string> nextArgument(const std::string& args, size_t& at) {
    while (at < args.size() && (args[at] == ' ' || args[at] == '\t'))
        ++at;
    if (at >= args.size())
        return std::nullopt;
    std::string out;
    if (args[at] != '"') {
        while (at < args.size() && args[at] != ' ' && args[at] != '\t')
            out += args[at++];
        return out;
    }
    ++at;
    while (at < args.size()) {
        if (args[at] == '"') {
            if (at + 1 < args.size() && args[at + 1] == '"') {
                out += '"';
                at += 2;
                continue;
            }
            ++at;
            return out;
        }
        out += args[at++];
    }
    return std::nullopt; // no closing quote
}

} // namespace

std::optional<BlockRequest> parseBlockArguments(const std::string& args) {
    size_t at = 0;
    const auto verb = nextArgument(args, at);
    if (!verb || !equalsIgnoringCase(*verb, "/block"))
        return std::nullopt;
    const auto location = nextArgument(args, at);
    const auto name = nextArgument(args, at);
    if (!location || !name || nextArgument(args, at))
        return std::nullopt;
    return BlockRequest{*location, *name};
}

namespace {

// A machine task or service: held as the check cycle holds it (recorded, then disabled or
// switched to start on demand), never deleted.
BlockOutcome blockScheduledEntry(GuardContext& ctx, const BlockRequest& request,
                                 BlockOutcome outcome) {
    if (request.location == kMachineTasksLocation) {
        const auto row = machineStartupTask(ctx, request.valueName);
        if (!row)
            return outcome;
        const TaskHold hold = holdTask(ctx, *row, Scope::Machine);
        outcome.result = hold.held ? BlockResult::Blocked : BlockResult::Refused;
        outcome.code = hold.code;
        return outcome;
    }
    const auto service = guardedService(ctx, request.valueName);
    if (!service)
        return outcome;
    outcome.name = serviceShownName(*service);
    const ServiceHold hold = holdService(ctx, *service);
    outcome.result = hold.held ? BlockResult::Blocked : BlockResult::Refused;
    outcome.code = hold.code;
    return outcome;
}

} // namespace

BlockOutcome blockOneEntry(GuardContext& ctx, const BlockRequest& request) {
    BlockOutcome outcome;
    outcome.name = isBlank(request.valueName) ? "No Description" : request.valueName;
    if (request.location == kMachineTasksLocation || request.location == kServicesLocation)
        return blockScheduledEntry(ctx, request, outcome);
    const auto& watched = watchedRunKeys(ctx.reg.wow64View());
    const bool sections = isRunOnceExAlias(request.location);
    if (!sections && std::find(watched.begin(), watched.end(), request.location) == watched.end()) {
        outcome.result = BlockResult::NotWatched;
        return outcome;
    }
    if (sections) {
        // A section of the key, moved whole like the check cycle moves it.
        EntryList list;
        aGetRunOnceExEntries(ctx, request.location, list, true);
        for (const EntryRow& row : list.rows()) {
            if (!equalsIgnoringCase(row.valueName, request.valueName))
                continue;
            const StoredValue value = storedValueOf(row);
            const RecordTarget target = recordTarget(ctx.reg, StoreKind::Appeared, row, value);
            const MoveOutcome moved =
                moveValue(ctx.reg, runKeySlot(row), target.place, value, target.fullName);
            outcome.result = moved.moved() ? BlockResult::Blocked : BlockResult::Refused;
            outcome.code = moved.code;
            return outcome;
        }
    }
    const ReadResult read = ctx.reg.aReadValue(request.location, request.valueName);
    if (!read.value) {
        outcome.code = read.code;
        return outcome;
    }
    // The entry as the lister would list it from its key.
    EntryRow row;
    row.name = outcome.name;
    row.valueName = read.value->name;
    row.type = read.value->type;
    row.data = read.value->data;
    row.rawData = std::string(row.data.begin(), std::find(row.data.begin(), row.data.end(), 0));
    row.command = fnCleanCommand(row.rawData);
    row.location = request.location;
    row.origin = request.location;
    row.source = request.location;
    row.storedName = row.valueName;
    if (isOwnRunValue(row.location, row.valueName, row.rawData, ctx.exe))
        return outcome;

    const StoredValue value = storedValueOf(row);
    const RecordTarget target = recordTarget(ctx.reg, StoreKind::Appeared, row, value);
    const MoveOutcome moved =
        moveValue(ctx.reg, runKeySlot(row), target.place, value, target.fullName);
    outcome.result = moved.moved() ? BlockResult::Blocked : BlockResult::Refused;
    outcome.code = moved.code;
    return outcome;
}

} // namespace keelhold
