// Blocking one named entry.
#include "guard/road/ElevatedBlock.h"

#include <algorithm>

#include "guard/history/HistoryRecording.h"
#include "guard/Lister.h"
#include "guard/Locations.h"
#include "guard/sources/LogonValues.h"
#include "guard/sources/RunOnceEx.h"
#include "guard/sources/ServiceEntries.h"
#include "guard/stores/StartupBaseline.h"
#include "guard/sources/TaskEntries.h"
#include "guard/stores/Records.h"
#include "guard/sources/Sources.h"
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

namespace {

constexpr std::string_view kHexPrefix = "hex:";

struct KindWord {
    BlockKind kind;
    const char* word;
};
constexpr KindWord kKindWords[] = {{BlockKind::Value, "value"},
                                   {BlockKind::Section, "section"},
                                   {BlockKind::Task, "task"},
                                   {BlockKind::Service, "service"}};

std::optional<std::string> fromHex(std::string_view text) {
    if (!text.starts_with(kHexPrefix))
        return std::nullopt;
    text.remove_prefix(kHexPrefix.size());
    if (text.size() % 2)
        return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
    }
    return out;
}

} // namespace

std::string blockArguments(const std::string& location, const std::string& valueName,
                           BlockKind kind) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string name(kHexPrefix);
    for (unsigned char c : valueName) {
        name += kDigits[c >> 4];
        name += kDigits[c & 0xF];
    }
    std::string word;
    for (const KindWord& k : kKindWords)
        if (k.kind == kind)
            word = k.word;
    // An alias never holds a quote; the quotes keep one with a blank whole.
    return std::string(kBlockArgument) + " " + word + " \"" + location + "\" " + name;
}

std::string blockArgumentsFor(const EntryRow& row) {
    BlockKind kind = BlockKind::Value;
    if (row.subkeyEntry)
        kind = BlockKind::Section;
    else if (isTaskLocation(row.location))
        kind = BlockKind::Task;
    else if (isServiceLocation(row.location))
        kind = BlockKind::Service;
    return blockArguments(row.location.alias(), row.valueName, kind);
}

bool isBlockArgument(const std::string& args) {
    size_t at = 0;
    const auto verb = nextArgument(args, at);
    return verb && equalsIgnoringCase(*verb, kBlockArgument);
}

std::optional<BlockRequest> parseBlockArguments(const std::string& args) {
    size_t at = 0;
    const auto verb = nextArgument(args, at);
    if (!verb || !equalsIgnoringCase(*verb, kBlockArgument))
        return std::nullopt;
    const auto kindWord = nextArgument(args, at);
    const auto location = nextArgument(args, at);
    const auto hexName = nextArgument(args, at);
    if (!kindWord || !location || !hexName || nextArgument(args, at))
        return std::nullopt;
    BlockRequest request;
    bool known = false;
    for (const KindWord& k : kKindWords)
        if (*kindWord == k.word) {
            request.kind = k.kind;
            known = true;
        }
    const auto name = fromHex(*hexName);
    if (!known || !name || location->find('"') != std::string::npos)
        return std::nullopt;
    request.location = *location;
    request.valueName = *name;
    return request;
}

namespace {

BlockOutcome held(BlockOutcome outcome, const HoldOutcome& hold) {
    outcome.result = hold.held() ? BlockResult::Blocked : BlockResult::Refused;
    outcome.code = hold.status.code;
    return outcome;
}

// The request's kind fits its place, and the place is the machine's: an elevated run is the
// administrator's, whose own user places are not the asking user's.
bool fitsPlace(const BlockRequest& request) {
    const auto place = Place::of(request.location);
    if (!place || place->scope() != Scope::Machine)
        return false;
    switch (request.kind) {
    case BlockKind::Value:
        return place->isRunKey() || place->kind() == PlaceKind::LogonValue;
    case BlockKind::Section:
        return place->kind() == PlaceKind::RunOnceEx;
    case BlockKind::Task:
        return place->kind() == PlaceKind::Tasks;
    case BlockKind::Service:
        return place->kind() == PlaceKind::Services;
    }
    return false;
}

// The entry the request names, as the lister lists it where it starts; nothing when it is not
// there (any more).
std::optional<EntryRow> namedEntry(Engine& ctx, const BlockRequest& request,
                                   const std::string& shownName) {
    switch (request.kind) {
    case BlockKind::Task:
        return machineStartupTask(ctx, request.valueName);
    case BlockKind::Service: {
        const auto service = guardedService(ctx, request.valueName);
        if (!service)
            return std::nullopt;
        EntryRow row = serviceRow(*service);
        row.name = serviceShownName(*service);
        return row;
    }
    case BlockKind::Section: {
        // A section of the key, moved whole like the check cycle moves it.
        EntryRows sections;
        aGetRunOnceExEntries(ctx, request.location, sections, true);
        for (const EntryRow& row : sections)
            if (equalsIgnoringCase(row.valueName, request.valueName))
                return row;
        return std::nullopt;
    }
    case BlockKind::Value:
        break;
    }
    if (isLogonValueLocation(request.location)) {
        for (const EntryRow& row : logonValueRows(ctx))
            if (row.location == request.location && row.valueName == request.valueName)
                return row;
        return std::nullopt;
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
    row.held.where = request.location;
    row.held.name = row.valueName;
    if (isOwnRunValue(row.location.alias(), row.valueName, row.rawData, ctx.exe))
        return std::nullopt;
    return row;
}

} // namespace

BlockOutcome blockOneEntry(Engine& ctx, const BlockRequest& request) {
    BlockOutcome outcome;
    outcome.name = isBlank(request.valueName) ? "No Description" : visibleText(request.valueName);
    if (!fitsPlace(request)) {
        outcome.result = BlockResult::NotWatched;
        return outcome;
    }
    const auto row = namedEntry(ctx, request, outcome.name);
    if (!row)
        return outcome;
    if (request.kind == BlockKind::Service || request.kind == BlockKind::Section)
        outcome.name = row->name;
    // Held as the check cycle holds it: recorded, then taken out (a task disabled, a service
    // switched to start on demand, never deleted). This run was started to have the rights:
    // it tries, and a refusal is told as one.
    const HoldOutcome hold = holdEntry(ctx, *row, StoreKind::Appeared, false);
    if (hold.held())
        recordEntryChange(ctx, HistoryAction::Blocked, *row, ctx.actor);
    return held(outcome, hold);
}

} // namespace keelhold
