// The JSON, CSV and table forms of history events.
#include "cli/HistoryOutput.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "cli/Columns.h"
#include "cli/Csv.h"
#include "guard/LocationNames.h"
#include "services/Text.h"
#include "services/UtcTime.h"
#include "ui/HistoryView.h"

namespace keelhold::cli {

namespace {

// Setup and switch events name no place.
std::string shownLocation(const HistoryEvent& e) {
    // An event with no location gets empty text here, and readableLocation is never called with an
    // empty location.
    return e.location.empty() ? std::string() : readableLocation(e.location);
}

} // namespace

// The events come in by value, are thinned in place and handed back. A filter field that is not
// set lets every event through. A field that is set drops each event it does not fit: with since =
// 1000, an event at 999 goes and one at 1000 stays.
std::vector<HistoryEvent> filtered(std::vector<HistoryEvent> events, const HistoryFilter& filter) {
    std::erase_if(events, [&](const HistoryEvent& e) {
        return (filter.since && e.time < *filter.since) ||
               (filter.scope && e.scope != *filter.scope) ||
               (filter.name && !equalsIgnoringCase(e.name, *filter.name));
    });
    return events;
}

// ordered_json keeps the keys in the order they are set, so every object lists its fields in the
// same order. The optional fields below appear only when they have something to say.
std::string historyAsJson(const std::vector<HistoryEvent>& events) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& e : events) {
        nlohmann::ordered_json o = nlohmann::ordered_json::object();
        o["time"] = isoUtc(e.time);
        o["action"] = historyActionWord(e);
        o["scope"] = scopeWord(e.scope);
        o["location"] = e.location;
        o["locationName"] = shownLocation(e);
        o["name"] = e.name;
        o["command"] = e.command;
        o["by"] = historyActorWord(e.by);
        if (!e.oldCommand.empty())
            o["oldCommand"] = e.oldCommand;
        if (!e.publisher.empty())
            o["publisher"] = e.publisher;
        if (!e.rule.empty())
            o["rule"] = e.rule;
        // A line that stands for several events: an entry's repeats, or a burst's rest.
        if (e.count != 1)
            o["count"] = e.count;
        // Written only when true, so most objects carry no burst field.
        if (e.burst)
            o["burst"] = true;
        out.push_back(std::move(o));
    }
    // Text that is not UTF-8 (a name another program wrote) is shown, not refused.
    return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Every row has all thirteen columns, empty or not, so it always lines up with the header. Text
// taken from the registry or from other programs goes through spreadsheetText. Words this program
// makes itself, and the count and the 1/0 burst flag, go in as they are.
std::string historyAsCsv(const std::vector<HistoryEvent>& events) {
    std::string out =
        csvLine({"time", "action", "scope", "location", "locationName", "name", "command", "by",
                 "oldCommand", "publisher", "rule", "count", "burst"});
    for (const auto& e : events)
        out += csvLine({isoUtc(e.time), historyActionWord(e), scopeWord(e.scope),
                        spreadsheetText(e.location), spreadsheetText(shownLocation(e)),
                        spreadsheetText(e.name), spreadsheetText(e.command), historyActorWord(e.by),
                        spreadsheetText(e.oldCommand), spreadsheetText(e.publisher),
                        spreadsheetText(e.rule), std::to_string(e.count), e.burst ? "1" : "0"});
    return out;
}

// There are two passes. The first builds each line and records the widest action, actor, location
// and name. The second pads each of those columns to its widest value plus two blanks. The time
// leads unpadded and the command ends the line unpadded.
std::string historyAsTable(const std::vector<HistoryEvent>& events) {
    if (events.empty())
        return "The history holds no events.\n";
    struct Line {
        std::string time, action, by, location, name, command;
    };
    std::vector<Line> lines;
    size_t action = 0, by = 0, location = 0, name = 0;
    for (const auto& e : events) {
        Line l{isoUtc(e.time),
               historyActionWord(e),
               historyActorWord(e.by),
               shownLocation(e),
               visibleText(historyEntryText(e)),
               (e.oldCommand.empty()
                    ? visibleText(e.command)
                    : visibleText(e.oldCommand) + " -> " + visibleText(e.command)) +
                   (e.rule.empty() ? std::string() : " (rule " + visibleText(e.rule) + ")")};
        // Widths come from displayWidth, not from byte counts. For example, if the widest action
        // is "removed" (7), then "added" is padded to 9 columns.
        action = std::max(action, displayWidth(l.action));
        by = std::max(by, displayWidth(l.by));
        location = std::max(location, displayWidth(l.location));
        name = std::max(name, displayWidth(l.name));
        lines.push_back(std::move(l));
    }
    std::string out;
    for (const auto& l : lines) {
        std::string line = l.time + "  " + padded(l.action, action + 2) + padded(l.by, by + 2) +
                           padded(l.location, location + 2) + padded(l.name, name + 2) + l.command;
        // Setup and switch events have no command: no blanks trail their lines.
        out += trim(line, " ") + "\n";
    }
    return out;
}

} // namespace keelhold::cli
