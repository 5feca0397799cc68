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
#include "guard/Sources.h"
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

std::string blockArguments(const std::string& location, const std::string& valueName) {
    // Quotes around each; a quote inside a value name is doubled, as Windows' own command
    // lines read "" inside a quoted argument.
    auto quoted = [](const std::string& text) {
        std::string out = "\"";
        for (char c : text)
            out += c == '"' ? std::string("\"\"") : std::string(1, c);
        return out + "\"";
    };
    return std::string(kBlockArgument) + " " + quoted(location) + " " + quoted(valueName);
}

std::optional<BlockRequest> parseBlockArguments(const std::string& args) {
    size_t at = 0;
    const auto verb = nextArgument(args, at);
    if (!verb || !equalsIgnoringCase(*verb, kBlockArgument))
        return std::nullopt;
    const auto location = nextArgument(args, at);
    const auto name = nextArgument(args, at);
    if (!location || !name || nextArgument(args, at))
        return std::nullopt;
    return BlockRequest{*location, *name};
}

namespace {

BlockOutcome held(BlockOutcome outcome, const HoldOutcome& hold) {
    outcome.result = hold.held() ? BlockResult::Blocked : BlockResult::Refused;
    outcome.code = hold.status.code;
    return outcome;
}

// The entry the request names, as the lister lists it where it starts; nothing when it is not
// there (any more).
std::optional<EntryRow> namedEntry(Engine& ctx, const BlockRequest& request,
                                   const std::string& shownName) {
    if (request.location == kMachineTasksLocation)
        return machineStartupTask(ctx, request.valueName);
    if (request.location == kServicesLocation) {
        const auto service = guardedService(ctx, request.valueName);
        if (!service)
            return std::nullopt;
        EntryRow row = serviceRow(*service);
        row.name = serviceShownName(*service);
        return row;
    }
    if (isRunOnceExAlias(request.location)) {
        // A section of the key, moved whole like the check cycle moves it.
        EntryRows sections;
        aGetRunOnceExEntries(ctx, request.location, sections, true);
        for (const EntryRow& row : sections)
            if (equalsIgnoringCase(row.valueName, request.valueName))
                return row;
    }
    const ReadResult read = ctx.reg.aReadValue(request.location, request.valueName);
    if (!read.value)
        return std::nullopt;
    // The entry as the lister would list it from its key.
    EntryRow row;
    row.name = shownName;
    row.valueName = read.value->name;
    row.type = read.value->type;
    row.data = read.value->data;
    row.rawData = std::string(row.data.begin(), std::find(row.data.begin(), row.data.end(), 0));
    row.command = fnCleanCommand(row.rawData);
    row.location = request.location;
    row.origin = request.location;
    row.held.alias = request.location;
    row.held.name = row.valueName;
    if (isOwnRunValue(row.location, row.valueName, row.rawData, ctx.exe))
        return std::nullopt;
    return row;
}

} // namespace

BlockOutcome blockOneEntry(Engine& ctx, const BlockRequest& request) {
    BlockOutcome outcome;
    outcome.name = isBlank(request.valueName) ? "No Description" : visibleText(request.valueName);
    const bool scheduled =
        request.location == kMachineTasksLocation || request.location == kServicesLocation;
    const auto& watched = watchedRunKeys(ctx.reg.wow64View());
    if (!scheduled && !isRunOnceExAlias(request.location) &&
        std::find(watched.begin(), watched.end(), request.location) == watched.end()) {
        outcome.result = BlockResult::NotWatched;
        return outcome;
    }
    const auto row = namedEntry(ctx, request, outcome.name);
    if (!row)
        return outcome;
    if (request.location == kServicesLocation)
        outcome.name = row->name;
    // Held as the check cycle holds it: recorded, then taken out (a task disabled, a service
    // switched to start on demand, never deleted). This run was started to have the rights:
    // it tries, and a refusal is told as one.
    return held(outcome, holdEntry(ctx, *row, StoreKind::Appeared, false));
}

} // namespace keelhold
