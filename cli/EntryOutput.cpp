// The list fields and their JSON, CSV and table forms.
#include "cli/EntryOutput.h"

#include <map>

#include <nlohmann/json.hpp>

#include "cli/Columns.h"
#include "cli/Csv.h"
#include "guard/LocationNames.h"
#include "guard/launcher/ProgramFile.h"
#include "guard/sources/ScheduledEntries.h"
#include "guard/sources/TaskManagerSwitch.h"
#include "services/Text.h"
#include "services/Unicode.h"
#include "services/UtcTime.h"

namespace keelhold::cli {

namespace {

FieldValue text(std::string value) {
    return FieldValue(std::move(value));
}

// An empty text becomes null, so JSON writes null and CSV an empty cell rather than "".
FieldValue textOrNull(const std::string& value) {
    return value.empty() ? FieldValue() : FieldValue(value);
}

// A name's position in the table is its type number, 0 through 11, so regTypeName can index it
// directly and parseRegTypeName can return the index.
const char* const kTypeNames[] = {"REG_NONE",
                                  "REG_SZ",
                                  "REG_EXPAND_SZ",
                                  "REG_BINARY",
                                  "REG_DWORD",
                                  "REG_DWORD_BIG_ENDIAN",
                                  "REG_LINK",
                                  "REG_MULTI_SZ",
                                  "REG_RESOURCE_LIST",
                                  "REG_FULL_RESOURCE_DESCRIPTOR",
                                  "REG_RESOURCE_REQUIREMENTS_LIST",
                                  "REG_QWORD"};
// This prefix is shared by regTypeName and parseRegTypeName, so a number without a name is written
// and read back in the same form.
constexpr std::string_view kTypePrefix = "REG_TYPE_";

} // namespace

// Entries come in by value and are moved into the result one by one.
std::vector<ListedEntry> withFileFacts(std::vector<CatalogEntry> entries, const Environment& env,
                                       const FileSystem& fs, const FileFactsSource& facts) {
    std::vector<ListedEntry> out;
    out.reserve(entries.size());
    // Many entries start the same program; its signature is checked once.
    std::map<std::string, FileFacts> seen;
    for (CatalogEntry& entry : entries) {
        ListedEntry listed{std::move(entry), {}, {}};
        listed.program = programPathOf(env, fs, listed.entry.row.rawData);
        if (!listed.program.empty()) {
            const std::string key = foldCase(listed.program);
            auto known = seen.find(key);
            if (known == seen.end())
                known = seen.emplace(key, facts.facts(listed.program)).first;
            listed.facts = known->second;
            // The icon is dropped from each entry's copy, since no list field uses it.
            listed.facts.icon.reset();
        }
        out.push_back(std::move(listed));
    }
    return out;
}

// For example, 4 gives "REG_DWORD" from the table, and 20 gives "REG_TYPE_20".
std::string regTypeName(uint32_t type) {
    if (type < std::size(kTypeNames))
        return kTypeNames[type];
    return std::string(kTypePrefix) + std::to_string(type);
}

// Table names are matched exactly and case-sensitively. Otherwise the prefix must be followed by 1
// to 10 digits, the most a 32-bit number has. Ten digits cannot overflow the 64-bit sum, which is
// then checked against the 32-bit range: "REG_TYPE_20" gives 20, "REG_TYPE_007" gives 7, and
// "REG_TYPE_4294967296" gives nothing.
std::optional<uint32_t> parseRegTypeName(std::string_view name) {
    for (uint32_t type = 0; type < std::size(kTypeNames); ++type)
        if (name == kTypeNames[type])
            return type;
    if (!name.starts_with(kTypePrefix) || name.size() == kTypePrefix.size() ||
        name.size() > kTypePrefix.size() + 10)
        return std::nullopt;
    uint64_t value = 0;
    for (char c : name.substr(kTypePrefix.size())) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > 0xFFFFFFFFu)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

// Unknown, and any value not listed, is named "unknown".
std::string_view signatureName(SignatureState state) {
    switch (state) {
    case SignatureState::Verified:
        return "verified";
    case SignatureState::NotVerified:
        return "notVerified";
    case SignatureState::NotSigned:
        return "notSigned";
    case SignatureState::Unknown:
        break;
    }
    return "unknown";
}

const std::vector<FieldSpec>& listFields() {
    using E = const ListedEntry&;
    // The list is built once, on the first call, and then shared. Its order fixes the CSV columns
    // and the JSON member order. "record" is null for current entries, since only a store record
    // has a record name.
    static const std::vector<FieldSpec> fields = {
        {"state", [](E e) { return text(std::string(stateName(e.entry.state))); }},
        {"scope", [](E e) { return text(std::string(scopeName(e.entry.scope))); }},
        {"location", [](E e) { return text(e.entry.row.location.alias()); }},
        {"locationName", [](E e) { return text(shownLocation(e.entry.row)); }},
        {"origin", [](E e) { return text(e.entry.row.origin.alias()); }},
        {"store", [](E e) { return textOrNull(e.entry.store); }},
        {"record",
         [](E e) { return e.entry.store.empty() ? FieldValue() : text(e.entry.row.held.name); }},
        {"name", [](E e) { return text(e.entry.row.valueName); }},
        {"command", [](E e) { return text(e.entry.row.rawData); }},
        {"type",
         [](E e) {
             // A Startup item is a file, not a registry value, so it has no type.
             return e.entry.isStartupItem() ? FieldValue() : text(regTypeName(e.entry.row.type));
         }},
        {"program", [](E e) { return textOrNull(e.program); }},
        {"fileExists", [](E e) { return FieldValue(e.facts.exists); }},
        {"publisher",
         [](E e) { return e.facts.exists ? textOrNull(e.facts.publisher) : FieldValue(); }},
        {"signature",
         [](E e) {
             // When the file is missing, the signature is "unknown" whatever the facts hold.
             return text(std::string(
                 signatureName(e.facts.exists ? e.facts.signature : SignatureState::Unknown)));
         }},
        {"signer", [](E e) { return e.facts.exists ? textOrNull(e.facts.signer) : FieldValue(); }},
        {"file", [](E e) { return textOrNull(e.entry.startupFile); }},
        // Task Manager's switch, where it has one: a current Run-key value or Startup item.
        {"taskManager",
         [](E e) {
             const EntryRow& row = e.entry.row;
             // A record in a store has no switch. A current Run-key value has one only where its
             // location has an approval key, while a current Startup item always has one.
             if (e.entry.state != EntryState::Current ||
                 (!e.entry.isStartupItem() && !approvalKey(row.location)))
                 return FieldValue();
             return text(row.taskManagerOff ? "off" : "on");
         }},
        // A current task (enabled in the Task Scheduler) or service (starts with Windows).
        {"enabled",
         [](E e) {
             // This is null for everything except a current task or service, where it is the row's
             // checked flag.
             return e.entry.state == EntryState::Current && isScheduledEntry(e.entry.row)
                        ? FieldValue(e.entry.row.checked)
                        : FieldValue();
         }},
        // When a record got into its store (ISO 8601, UTC), where that was noted.
        {"since",
         [](E e) { return e.entry.row.since ? text(isoUtc(e.entry.row.since)) : FieldValue(); }},
        // Why Keelhold moved the entry on its own ("file not found at log-on").
        {"reason", [](E e) { return textOrNull(e.entry.row.reason); }},
        // What keeps a record from being started or moved, in words.
        {"problem", [](E e) { return textOrNull(e.entry.row.flawText); }},
        // Taken in from a Startup folder: where the item lay. Last, so that columns of scripts
        // written for earlier versions stay where they were.
        {"takenFrom", [](E e) { return textOrNull(e.entry.row.takenFrom); }},
    };
    return fields;
}

std::string entriesAsJson(const std::vector<ListedEntry>& entries) {
    // ordered_json keeps members in listFields order rather than sorting them by name.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const ListedEntry& entry : entries) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        for (const FieldSpec& field : listFields()) {
            const FieldValue value = field.value(entry);
            // Indexing creates the member before it is set, so every object has every field, with
            // null where the value is empty.
            auto& member = object[std::string(field.name)];
            if (const auto* b = std::get_if<bool>(&value))
                member = *b;
            else if (const auto* s = std::get_if<std::string>(&value))
                member = *s;
            else
                member = nullptr;
        }
        array.push_back(std::move(object));
    }
    // A name the registry holds as a lone UTF-16 surrogate is no UTF-8: it is written as
    // U+FFFD rather than failing the whole list.
    return array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// The header comes from the field names. A Boolean is written as true or false and a null as an
// empty cell; a text such as "=calc" becomes "'=calc" unless raw is set.
std::string entriesAsCsv(const std::vector<ListedEntry>& entries, bool raw) {
    std::vector<std::string> fields;
    for (const FieldSpec& field : listFields())
        fields.emplace_back(field.name);
    std::string out = csvLine(fields);
    for (const ListedEntry& entry : entries) {
        // One vector is reused for every line and cleared before each entry's fields.
        fields.clear();
        for (const FieldSpec& field : listFields()) {
            const FieldValue value = field.value(entry);
            if (const auto* b = std::get_if<bool>(&value))
                fields.emplace_back(*b ? "true" : "false");
            else if (const auto* s = std::get_if<std::string>(&value))
                fields.push_back(raw ? *s : spreadsheetText(*s));
            else
                fields.emplace_back();
        }
        out += csvLine(fields);
    }
    return out;
}

std::string entriesAsTable(const std::vector<ListedEntry>& entries) {
    struct Line {
        std::string state, location, name, command;
    };
    // The header is the first line, so its words count towards the column widths too.
    std::vector<Line> lines = {{"STATE", "LOCATION", "NAME", "COMMAND"}};
    for (const ListedEntry& e : entries) {
        std::string command = e.entry.row.rawData;
        // "(file not found)" is added only when a program is named and its file is missing. The
        // reason is followed by its time when one was noted.
        if (e.facts.exists == false && !e.program.empty())
            command += "  (file not found)";
        if (!e.entry.row.reason.empty())
            command += "  (" + e.entry.row.reason +
                       (e.entry.row.since ? ", " + isoUtc(e.entry.row.since) : std::string()) + ")";
        if (!e.entry.row.flawText.empty())
            command += "  (" + e.entry.row.flawText + ")";
        lines.push_back({std::string(stateName(e.entry.state)), shownLocation(e.entry.row),
                         e.entry.row.name, std::move(command)});
    }
    // Widths are measured in display columns, not bytes, so wide characters line up. Each column
    // gets its widest cell plus two blanks: with "appeared" (8 columns) the longest state, the
    // state column is 10 wide. The command is last and is never padded.
    size_t state = 0, location = 0, name = 0;
    for (const Line& l : lines) {
        state = std::max(state, displayWidth(l.state));
        location = std::max(location, displayWidth(l.location));
        name = std::max(name, displayWidth(l.name));
    }
    std::string out;
    for (const Line& l : lines)
        out += padded(l.state, state + 2) + padded(l.location, location + 2) +
               padded(l.name, name + 2) + l.command + "\n";
    // With no entries, the header line is still written, followed by this note.
    if (entries.empty())
        out += "(no entries)\n";
    return out;
}

} // namespace keelhold::cli
