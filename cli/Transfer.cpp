// The export document, its reader, and the merge of a document into this computer.
#include "cli/Transfer.h"

#include <algorithm>
#include <set>
#include <tuple>

#include <nlohmann/json.hpp>

#include "cli/EntryOutput.h"
#include "cli/ExitCodes.h"
#include "guard/Lister.h"
#include "guard/LocationNames.h"
#include "guard/Locations.h"
#include "guard/stores/Records.h"
#include "guard/Refusals.h"
#include "guard/Rights.h"
#include "guard/RuleMatch.h"
#include "guard/uninstall/Uninstall.h"
#include "services/Text.h"
#include "services/Unicode.h"

namespace keelhold::cli {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// decodeUtf8 moves i past each code point it reads. The first invalid sequence ends the walk with
// false, and empty text counts as UTF-8.
bool isUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        if (!decodeUtf8(text, i, cp))
            return false;
    }
    return true;
}

// The text of string data that JSON can carry as it is: UTF-8 without NULs, ended by at most
// one NUL.
std::optional<std::string> plainText(uint32_t type, const Bytes& data) {
    // Only REG_SZ and REG_EXPAND_SZ can come out as text. Every other type gets nullopt, and the
    // caller then writes it as a number or as hex.
    if (type != kRegSz && type != kRegExpandSz)
        return std::nullopt;
    std::string text(data.begin(), data.end());
    // Only one trailing NUL is dropped. "a\0" becomes "a", but with "a\0\0" a NUL is left inside,
    // so the data goes out as hex and both NULs survive.
    if (!text.empty() && text.back() == '\0')
        text.pop_back();
    if (text.find('\0') != std::string::npos || !isUtf8(text))
        return std::nullopt;
    return text;
}

// Each byte becomes two lowercase digits, high nibble first: 0x3A becomes "3a".
std::string toHex(const Bytes& data) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (uint8_t b : data) {
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

// This is the reverse of toHex, and it accepts either letter case. Odd-length text, or any
// character that is not a hex digit, refuses the whole string. Empty text gives empty bytes.
std::optional<Bytes> fromHex(std::string_view text) {
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        c = foldAscii(c);
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    if (text.size() % 2 != 0)
        return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = nibble(text[i]);
        const int lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // "3A" gives 3 * 16 + 10 = 58.
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return out;
}

// The entry a record stands for, as the core's moves take it.
EntryRow rowOf(const ExportRecord& r) {
    // valueName keeps the record's name exactly; only the display name swaps a blank name for
    // kNoDescription. rawData and command are filled only for plain string data and are empty
    // otherwise.
    EntryRow row;
    row.valueName = r.name;
    row.name = isBlank(r.name) ? std::string(kNoDescription) : r.name;
    row.origin = r.origin;
    row.location = r.location;
    row.type = r.type;
    row.data = r.data;
    row.rawData = plainText(r.type, r.data).value_or("");
    row.command = fnCleanCommand(row.rawData);
    return row;
}

// "\"Updater\" (Current user – Run)".
std::string entryText(const std::string& name, const std::string& location) {
    return "\"" + (isBlank(name) ? std::string(kNoDescription) : name) + "\" (" +
           readableLocation(location) + ")";
}

std::string whereText(const Slot& at) {
    return "\"" + readableLocation(at.where) + "\"";
}

// Why a move or write did not happen, and what is left.
std::string refusedText(const MoveOutcome& o) {
    // Only SourceKept and Duplicated leave something behind worth telling. The other results fall
    // through to "nothing was changed".
    switch (o.result) {
    case MoveResult::SourceKept:
        return refusalReason(o.code, o.failedAt) + "; it was left where it was";
    case MoveResult::Duplicated:
        return refusalReason(o.code, o.failedAt) +
               "; it is now in two places: remove the one you do not want";
    case MoveResult::Conflict:
    case MoveResult::NotWritten:
    case MoveResult::Moved:
        break;
    }
    return refusalReason(o.code, o.failedAt) + "; nothing was changed";
}

// Where this computer keeps the entry in the record's state, and the full name to keep
// beside a record whose name does not hold it.
struct Target {
    // The slot the record is written to or moved into.
    Slot place;
    // Set when the slot's name does not carry the record's name, so the full name is kept beside
    // it.
    std::optional<std::string> fullName;
};

// The record's state must be one that has a store: readRecord refuses "current" and
// collectDocument skips it, so dereferencing storeOfState holds for both sources. When the guard
// is off, allowed entries go back to the Run key, not to a store.
Target targetOf(const Engine& ctx, const ExportRecord& r, const EntryRow& row) {
    // Allowed entries start from where this computer keeps its current entries.
    if (r.state == EntryState::Allowed && !ctx.state.isGuardEnabled)
        return {runKeySlot(row), std::nullopt};
    const StoreKind kind = *storeOfState(r.state);
    Target target{{std::string(recordStore(kind, row)), recordName(row)}, std::nullopt};
    // The document's own record name keeps apart records of one name (" (2)") and keeps a
    // shortened name short; it is taken when it is a composite of the record's aliases.
    if (!r.record.empty())
        if (const auto parts = parseCompositeName(r.record))
            if (parts->origin == r.origin && parts->location == r.location &&
                utf16Units(r.record) <= kMaxValueNameUnits)
                target.place.name = r.record;
    // Say the record name was shortened to fit the name limit: the parsed name then differs from
    // r.name, and fullName keeps the whole name.
    const auto parts = parseCompositeName(target.place.name);
    if (!parts || parts->name != r.name)
        target.fullName = r.name;
    return target;
}

// The location must match exactly; the value name is compared ignoring case, as the registry does.
bool samePlace(const Slot& a, const Slot& b) {
    return a.where == b.where && equalsIgnoringCase(a.name, b.name);
}

// The same entry: its location and name, and the same value.
bool sameEntry(const CatalogEntry& here, const ExportRecord& r, const StoredValue& value) {
    // A startup item is never matched to a record. A match needs the same location, the same name
    // ignoring case, and the same type and data.
    if (here.isStartupItem() || here.row.location != r.location ||
        !equalsIgnoringCase(here.row.valueName, r.name))
        return false;
    const StoredValue mine = storedValueOf(here.row);
    return sameStoredValue(RawValue{{}, mine.type, mine.data}, value);
}

// A dry run reads in the future tense ("add", "move"); the other words are the same in both runs.
// NeedsAdministrator and any value outside the switch read "needs administrator".
std::string_view resultWord(StepResult result, bool dryRun) {
    switch (result) {
    case StepResult::Added:
        return dryRun ? "add" : "added";
    case StepResult::Moved:
        return dryRun ? "move" : "moved";
    case StepResult::Unchanged:
        return "unchanged";
    case StepResult::Conflict:
        return "conflict";
    case StepResult::Refused:
        return "refused";
    case StepResult::NeedsAdministrator:
        break;
    }
    return "needs administrator";
}

// What the import finds where it reads: the registry and the settings as they stand, or in a
// dry run the same with the writes and deletes of its earlier steps laid over them, so that
// every step of a dry run decides on what the real run meets at that step.
class ImportView {
  public:
    // dryRun_ decides whether the overlays below are filled. In a real run they stay empty, and
    // every read goes to the registry that the real writes have already changed.
    ImportView(Engine& ctx, bool dryRun) : ctx_(ctx), dryRun_(dryRun) {}

    // The overlay is checked first. An overlay entry holding nullopt means an earlier step deleted
    // that slot, and it reads as empty without asking the registry.
    std::optional<RawValue> value(const Slot& at) const {
        if (const auto it = values_.find(slotKey(at)); it != values_.end())
            return it->second;
        return ctx_.reg.aReadValue(at.where.alias(), at.name).value;
    }
    void wrote(const Slot& at, const StoredValue& value) {
        if (dryRun_)
            values_[slotKey(at)] = RawValue{at.name, value.type, value.data};
    }
    void deleted(const Slot& at) {
        if (dryRun_)
            values_[slotKey(at)] = std::nullopt;
    }

    // The key is looked for first, ignoring case, so a missing setting reads as nullopt. read's
    // default "" would otherwise make it look like a setting that exists and is empty.
    std::optional<std::string> setting(const std::string& section, const std::string& key) const {
        if (const auto it = settings_.find(settingKey(section, key)); it != settings_.end())
            return it->second;
        const auto keys = ctx_.settings.keys(section);
        if (!keys || std::none_of(keys->begin(), keys->end(),
                                  [&](const auto& k) { return equalsIgnoringCase(k, key); }))
            return std::nullopt;
        return ctx_.settings.read(section, key, "");
    }
    void wroteSetting(const std::string& section, const std::string& key,
                      const std::string& value) {
        if (dryRun_)
            settings_[settingKey(section, key)] = value;
    }

  private:
    using SlotKey = std::tuple<std::string, bool, std::string>;
    using SettingKey = std::pair<std::string, std::string>;
    // The registry's names ignore letter case: two names that differ only in it are one.
    static SlotKey slotKey(const Slot& at) {
        // subkey is part of the key, so slots that differ only in it stay apart.
        return {at.where.alias(), at.subkey, foldCase(at.name)};
    }
    static SettingKey settingKey(const std::string& section, const std::string& key) {
        return {foldCase(section), foldCase(key)};
    }

    Engine& ctx_;
    bool dryRun_;
    // nullopt marks a slot deleted during the dry run; a missing key means "ask the registry".
    std::map<SlotKey, std::optional<RawValue>> values_;
    std::map<SettingKey, std::string> settings_;
};

class Importer {
  public:
    // used_ holds one flag per entry in here_. Once an entry has been matched it cannot stand for
    // a second record.
    Importer(Engine& ctx, std::vector<CatalogEntry> here, bool dryRun)
        : ctx_(ctx), here_(std::move(here)), used_(here_.size(), false), dryRun_(dryRun),
          view_(ctx, dryRun) {}

    // One decision for both runs; only the real run then writes, and only a refusal of the
    // registry can make its outcome differ from the dry run's.
    StepResult importRecord(const ExportRecord& r, std::string& detail) {
        // The steps run in this order: check the target exists, find the same entry, check rights,
        // check for a conflict, write, then record the write in the view. Each early return leaves
        // used_ and the view as they were.
        const EntryRow row = rowOf(r);
        const StoredValue value = storedValueOf(row);
        const Target target = targetOf(ctx_, r, row);
        // If the target's key is missing on this system, the record is refused before anything is
        // looked up or written.
        if (!ctx_.reg.resolve(target.place.where.alias())) {
            detail = whereText(target.place) + " does not exist on this system";
            return StepResult::Refused;
        }
        std::optional<size_t> source;
        for (size_t i = 0; i < here_.size(); ++i) {
            if (used_[i] || !sameEntry(here_[i], r, value))
                continue;
            // The same entry already at the target ends the search at once and is marked used.
            if (samePlace(listedSlot(here_[i].row), target.place)) {
                used_[i] = true;
                return StepResult::Unchanged;
            }
            // The first copy of the entry found elsewhere becomes the source to move from; any
            // later copies stay where they are.
            if (!source)
                source = i;
        }
        // Administrator rights are needed if either end is machine-wide. For example, moving an
        // entry out of the machine Run key into a user store still needs them.
        const bool machine =
            target.place.where.scope() == Scope::Machine ||
            (source && listedSlot(here_[*source].row).where.scope() == Scope::Machine);
        if (machine && !hasMachineRights(ctx_)) {
            detail = "it starts for all users; changing that needs an administrator";
            return StepResult::NeedsAdministrator;
        }
        if (source)
            detail = "was " + std::string(stateName(here_[*source].state));
        // The move rule never writes over another value of the name, and takes the same value
        // there as written.
        const std::optional<RawValue> there = view_.value(target.place);
        // A value at the target that equals the record's value is not a conflict. The step then
        // ends as Unchanged, or as Moved when there is a source.
        if (there && !sameStoredValue(*there, value)) {
            detail = conflictText(target.place);
            return StepResult::Conflict;
        }
        if (!dryRun_) {
            // With a source, the value moves from the slot where the entry is listed. Without one,
            // it is written fresh.
            const MoveOutcome outcome =
                source ? moveValue(ctx_.reg, listedSlot(here_[*source].row), target.place, value,
                                   target.fullName)
                       : writeValue(ctx_.reg, target.place, value, target.fullName);
            // The real write can still meet a value that the check above did not see, and it
            // reports the same conflict.
            if (outcome.result == MoveResult::Conflict) {
                detail = conflictText(target.place);
                return StepResult::Conflict;
            }
            if (!outcome.moved()) {
                detail = refusedText(outcome);
                // Access denied at a machine-wide slot clears the cached rights, and the step
                // reports NeedsAdministrator instead of a plain refusal.
                if (outcome.code == kErrorAccessDenied &&
                    outcome.failedAt.where.scope() == Scope::Machine) {
                    forgetRights(ctx_);
                    return StepResult::NeedsAdministrator;
                }
                return StepResult::Refused;
            }
        }
        // In a real run these view calls do nothing. In a dry run they let later records see this
        // step's write and the source's removal.
        view_.wrote(target.place, value);
        if (source) {
            view_.deleted(listedSlot(here_[*source].row));
            used_[*source] = true;
            return StepResult::Moved;
        }
        // Reached only when there is no source. An equal value already at the target makes the
        // step Unchanged, not Added.
        return there ? StepResult::Unchanged : StepResult::Added;
    }

    // A setting that already exists is never overwritten. An equal value gives Unchanged and a
    // different one gives Conflict. Only a missing setting is written, and in a dry run it goes
    // into the view instead.
    StepResult importSetting(const std::string& section, const std::string& key,
                             const std::string& value, std::string& detail) {
        if (const auto mine = view_.setting(section, key)) {
            if (*mine == value)
                return StepResult::Unchanged;
            detail = "this computer has \"" + *mine + "\"; left as it is";
            return StepResult::Conflict;
        }
        if (!dryRun_ && !ctx_.settings.write(section, key, value)) {
            detail = "the setting could not be written";
            return StepResult::Refused;
        }
        view_.wroteSetting(section, key, value);
        return StepResult::Added;
    }

  private:
    std::string conflictText(const Slot& at) const {
        return "another value of that name stands in " + whereText(at) + " (" + at.where.alias() +
               ", \"" + at.name + "\"); left as it is";
    }

    Engine& ctx_;
    std::vector<CatalogEntry> here_;
    std::vector<bool> used_;
    bool dryRun_;
    ImportView view_;
};

// Unchanged steps get no line. The word is padded to at least 10 characters and followed by two
// blanks, so "added" takes 12 columns before the entry's text and the lines line up.
void addLine(ImportReport& report, StepResult result, bool dryRun, const std::string& what,
             const std::string& detail) {
    if (result == StepResult::Unchanged)
        return;
    std::string word(resultWord(result, dryRun));
    word.resize(std::max<size_t>(word.size(), 10), ' ');
    report.lines.push_back(word + "  " + what + (detail.empty() ? "" : ": " + detail));
}

// Settings are added or left; only records move.
std::string countsText(const std::map<StepResult, int>& counts, bool dryRun, bool records) {
    const auto n = [&](StepResult r) {
        const auto it = counts.find(r);
        return it == counts.end() ? 0 : it->second;
    };
    std::string text = std::to_string(n(StepResult::Added)) + (dryRun ? " to add, " : " added, ");
    if (records)
        text += std::to_string(n(StepResult::Moved)) + (dryRun ? " to move, " : " moved, ");
    text += std::to_string(n(StepResult::Unchanged)) + " unchanged, " +
            std::to_string(n(StepResult::Conflict)) + " in conflict";
    if (n(StepResult::Refused))
        text += ", " + std::to_string(n(StepResult::Refused)) + " refused";
    if (n(StepResult::NeedsAdministrator))
        text +=
            ", " + std::to_string(n(StepResult::NeedsAdministrator)) + " needing an administrator";
    return text;
}

// One rule of the document: every field a text (places a list of texts), the rule whole.
std::optional<Rule> readRule(const Json& item, const std::string& where, std::string& error) {
    if (!item.is_object()) {
        error = where + ": not an object";
        return std::nullopt;
    }
    std::string text;
    Scope store = Scope::User;
    for (const auto& [key, value] : item.items()) {
        if (key == "places") {
            if (!value.is_array()) {
                error = where + ".places: not an array";
                return std::nullopt;
            }
            std::string places;
            for (const Json& place : value) {
                if (!place.is_string()) {
                    error = where + ".places: not a text";
                    return std::nullopt;
                }
                places += (places.empty() ? "" : ";") + place.get<std::string>();
            }
            text += "places=" + places + "\n";
            continue;
        }
        if (!value.is_string()) {
            error = where + "." + key + ": not a text";
            return std::nullopt;
        }
        const std::string field = value.get<std::string>();
        if (key == "store") {
            if (field != "user" && field != "machine") {
                error = where + ".store: user or machine";
                return std::nullopt;
            }
            store = field == "machine" ? Scope::Machine : Scope::User;
        } else if (key == "path" || key == "publisher" || key == "name" || key == "command" ||
                   key == "scope") {
            text += key + "=" + field + "\n";
        } else {
            error = where + ": unknown field \"" + key + "\"";
            return std::nullopt;
        }
    }
    // Any rule that parseRule refuses leaves the whole document unread.
    std::optional<Rule> rule = parseRule({}, text);
    if (!rule) {
        error = where + ": not a rule Keelhold keeps (a name alone, a place it does not know, "
                        "or a line break in a field)";
        return std::nullopt;
    }
    rule->store = store;
    return rule;
}

// The document is never nested deeper than three levels; a far deeper text is refused before
// it is built in memory, where every level costs far more than its two bytes.
constexpr size_t kMaxNesting = 32;

// The library's message without its own tag ("[json.exception.parse_error.101] ").
std::string libraryMessage(const Json::exception& e) {
    // The tag is cut only when the text starts with it. "[json.exception.parse_error.101] parse
    // error at …" becomes "parse error at …", and any other text is kept whole.
    const std::string_view what = e.what();
    const size_t tag = what.starts_with("[json.exception.") ? what.find("] ") : std::string::npos;
    return std::string(tag == std::string_view::npos ? what : what.substr(tag + 2));
}

// Reads the text as the JSON parser does, before the document is built, to refuse what the
// parser lets pass (a key given twice in one object, whose meaning JSON leaves open, and
// nesting far deeper than any document) and to say in which field a syntax error stands.
class DocumentCheck final : public nlohmann::json_sax<Json> {
  public:
    // Every scalar counts as one element, which moves the index of an enclosing array on by one.
    bool null() override { return element(); }
    bool boolean(bool) override { return element(); }
    bool number_integer(number_integer_t) override { return element(); }
    bool number_unsigned(number_unsigned_t) override { return element(); }
    bool number_float(number_float_t, const string_t&) override { return element(); }
    bool string(string_t&) override { return element(); }
    bool binary(binary_t&) override { return element(); }
    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    // Keys are kept per object level, so the same key in two different objects is allowed. Only a
    // repeat within one object stops the parse, and path() then ends in that key.
    bool key(string_t& name) override {
        Level& level = levels_.back();
        level.key = name;
        if (level.keys.insert(name).second)
            return true;
        error_ = path() + ": given twice";
        return false;
    }
    // The path shows where the parser stopped, so the message names the field that holds the
    // syntax error.
    bool parse_error(std::size_t, const std::string&, const Json::exception& e) override {
        const std::string where = path();
        error_ = "not a JSON document" + (where.empty() ? "" : " (in " + where + ")") + ": " +
                 libraryMessage(e);
        return false;
    }

    const std::string& error() const { return error_; }

  private:
    struct Level {
        bool object = false;
        std::string key;  // an object's key read last
        size_t index = 0; // an array's element being read
        std::set<std::string> keys;
    };

    // With 32 levels already open, the next container is refused. Returning false stops sax_parse
    // before the document is built.
    bool open(bool object) {
        if (levels_.size() >= kMaxNesting) {
            const std::string where = path();
            error_ = (where.empty() ? std::string("the document") : where) + ": nested more than " +
                     std::to_string(kMaxNesting) + " levels deep";
            return false;
        }
        levels_.push_back({object, {}, 0, {}});
        return true;
    }
    // A closed container counts as one element of the array around it, so the next sibling gets
    // the next index.
    bool close() {
        levels_.pop_back();
        return element();
    }
    bool element() {
        if (!levels_.empty() && !levels_.back().object)
            ++levels_.back().index;
        return true;
    }
    // "records[3].name"; a field of the document itself in quotes, as the other messages
    // name it ("\"version\"").
    std::string path() const {
        // An array adds "[index]"; an object adds its last key, but only once it has read one. For
        // the array at records holding an object whose key is name, the path is "records[3].name".
        std::string out;
        for (const Level& level : levels_) {
            if (!level.object)
                out += "[" + std::to_string(level.index) + "]";
            else if (!level.keys.empty())
                out += (out.empty() ? "" : ".") + level.key;
        }
        // A lone top-level key is quoted, giving "\"version\"" as the other messages write it.
        if (levels_.size() == 1 && levels_[0].object && !levels_[0].keys.empty())
            return "\"" + out + "\"";
        return out;
    }

    std::vector<Level> levels_;
    std::string error_;
};

constexpr std::string_view kNameTooLong =
    "longer than the registry's limit of 16,383 UTF-16 units for a name";

// A JSON value's member as text, or the reason it is not one.
std::optional<std::string> textMember(const Json& object, const char* name, std::string& error,
                                      const std::string& where, bool required) {
    // An absent optional member returns nullopt and leaves error empty. Callers tell "absent" from
    // "bad" by checking whether error was set.
    const auto it = object.find(name);
    if (it == object.end()) {
        if (required)
            error = where + "." + name + ": missing";
        return std::nullopt;
    }
    if (!it->is_string()) {
        error = where + "." + name + ": not a text";
        return std::nullopt;
    }
    return it->get<std::string>();
}

// A member that names a registry value: text the registry can hold.
std::optional<std::string> nameMember(const Json& object, const char* name, std::string& error,
                                      const std::string& where, bool required) {
    auto text = textMember(object, name, error, where, required);
    if (!text)
        return std::nullopt;
    // The limit counts UTF-16 units, as the registry does, not UTF-8 bytes, so a name of
    // multi-byte characters can pass in units while being longer in bytes.
    if (utf16Units(*text) > kMaxValueNameUnits) {
        error = where + "." + name + ": " + std::string(kNameTooLong);
        return std::nullopt;
    }
    return text;
}

// The location must resolve to a key Keelhold knows, and it must not be one of its own stores:
// records name the Run key an entry belongs to.
bool knownLocation(const std::string& location) {
    return resolveAlias(location, true).has_value() && !isStoreAlias(location);
}

std::optional<ExportRecord> readRecord(const Json& item, const std::string& where,
                                       std::string& error) {
    if (!item.is_object()) {
        error = where + ": not an object";
        return std::nullopt;
    }
    ExportRecord r;
    const auto state = textMember(item, "state", error, where, true);
    if (!state)
        return std::nullopt;
    const auto parsed = parseStateName(*state);
    // "current" is refused because a record stands only for an entry held in one of the three
    // stores.
    if (!parsed || *parsed == EntryState::Current) {
        error = where + ".state: \"" + *state + "\" is not allowed, disabled or appeared";
        return std::nullopt;
    }
    r.state = *parsed;
    const auto name = nameMember(item, "name", error, where, true);
    if (!name)
        return std::nullopt;
    const auto location = textMember(item, "location", error, where, true);
    if (!location)
        return std::nullopt;
    r.name = *name;
    r.location = *location;
    if (!knownLocation(r.location)) {
        error = where + ".location: \"" + r.location + "\" is no Run key Keelhold knows";
        return std::nullopt;
    }
    // An absent origin falls back to the location. The error.empty() checks that follow rely on
    // error being empty when readRecord is called.
    r.origin = textMember(item, "origin", error, where, false).value_or(r.location);
    if (!error.empty())
        return std::nullopt;
    r.record = nameMember(item, "record", error, where, false).value_or("");
    if (!error.empty())
        return std::nullopt;
    // An absent type means REG_SZ, so a plain text entry needs only its data.
    const std::string type = textMember(item, "type", error, where, false).value_or("REG_SZ");
    if (!error.empty())
        return std::nullopt;
    const auto typeCode = parseRegTypeName(type);
    if (!typeCode) {
        error = where + ".type: unknown type \"" + type + "\"";
        return std::nullopt;
    }
    r.type = *typeCode;
    const auto data = item.find("data");
    const auto hex = item.find("hex");
    // Exactly one of "data" and "hex" must be given; both, or neither, is refused.
    if ((data == item.end()) == (hex == item.end())) {
        error = where + ": give the value as \"data\" or as \"hex\"";
        return std::nullopt;
    }
    if (hex != item.end()) {
        if (!hex->is_string()) {
            error = where + ".hex: not a text";
            return std::nullopt;
        }
        const auto bytes = fromHex(hex->get<std::string>());
        if (!bytes) {
            error = where + ".hex: not pairs of hexadecimal digits";
            return std::nullopt;
        }
        r.data = *bytes;
    } else if (data->is_string() && (r.type == kRegSz || r.type == kRegExpandSz)) {
        r.data = stringData(data->get<std::string>());
    } else if (data->is_number_unsigned() && r.type == kRegDword &&
               data->get<uint64_t>() <= 0xFFFFFFFFu) {
        const auto v = static_cast<uint32_t>(data->get<uint64_t>());
        r.data = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                  static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    } else {
        error = where + ".data: a text for REG_SZ and REG_EXPAND_SZ, a number from 0 to "
                        "4294967295 for REG_DWORD; other types take \"hex\"";
        return std::nullopt;
    }
    return r;
}

} // namespace

// Only entries held in a store become records; current entries are skipped. Every key of each
// known settings section is read as text. Only confirmed rules that are not built in are taken.
ExportDocument collectDocument(Engine& ctx, const std::vector<CatalogEntry>& entries,
                               std::string exported) {
    ExportDocument doc;
    const Version& v = ctx.exe.version;
    doc.program = std::string(kAppName) + " " + std::to_string(v.major) + "." +
                  std::to_string(v.minor) + "." + std::to_string(v.revision);
    doc.exported = std::move(exported);
    doc.guardEnabled = ctx.state.isGuardEnabled;
    for (const CatalogEntry& e : entries) {
        if (e.state == EntryState::Current)
            continue;
        const StoredValue value = storedValueOf(e.row);
        // held.name is the record's own name in its store, and targetOf may reuse it on import.
        doc.records.push_back({e.state, e.row.valueName, e.row.origin.alias(),
                               e.row.location.alias(), e.row.held.name, value.type, value.data});
    }
    for (std::string_view section : settingsSections()) {
        const std::string name(section);
        for (const std::string& key : ctx.settings.keys(name).value_or(std::vector<std::string>{}))
            doc.settings[name][key] = ctx.settings.read(name, key, "");
    }
    // Another program's rule is not in force here, and goes nowhere else either.
    for (Rule& rule : readRules(ctx))
        if (!rule.builtIn && rule.confirmed)
            doc.rules.push_back(std::move(rule));
    return doc;
}

// StoreKind::Safe maps to Allowed and StoreKind::Appeared to Appeared; every other store kind maps
// to Disabled. Names that the JSON cannot carry exactly come back in inexact.
std::string keptRecordsJson(Engine& ctx, const std::vector<KeptRecord>& records,
                            std::string exported, std::vector<std::string>& inexact) {
    std::vector<CatalogEntry> entries;
    for (const KeptRecord& kept : records) {
        CatalogEntry entry;
        entry.row = kept.row;
        entry.state = kept.store == StoreKind::Safe       ? EntryState::Allowed
                      : kept.store == StoreKind::Appeared ? EntryState::Appeared
                                                          : EntryState::Disabled;
        entry.store = kept.row.held.where.alias();
        entries.push_back(std::move(entry));
    }
    return documentToJson(collectDocument(ctx, entries, std::move(exported)), &inexact);
}

// The data takes the form that readRecord reads back. Plain string text goes in "data" as text; a
// 4-byte DWORD goes in "data" as a number; anything else goes in "hex".
std::string documentToJson(const ExportDocument& doc, std::vector<std::string>* lossyNames) {
    OrderedJson root = OrderedJson::object();
    root["format"] = kDocumentFormat;
    root["version"] = doc.version;
    root["program"] = doc.program;
    root["exported"] = doc.exported;
    root["guardEnabled"] = doc.guardEnabled;
    OrderedJson records = OrderedJson::array();
    for (const ExportRecord& r : doc.records) {
        OrderedJson item = OrderedJson::object();
        item["state"] = stateName(r.state);
        item["name"] = r.name;
        item["origin"] = r.origin;
        item["location"] = r.location;
        item["record"] = r.record;
        item["type"] = regTypeName(r.type);
        if (auto text = plainText(r.type, r.data))
            item["data"] = *text;
        else if (r.type == kRegDword && r.data.size() == 4)
            item["data"] = static_cast<uint32_t>(r.data[0] | (r.data[1] << 8) | (r.data[2] << 16) |
                                                 (static_cast<uint32_t>(r.data[3]) << 24));
        else
            item["hex"] = toHex(r.data);
        // Text that is not UTF-8 is replaced in dump(), so that name will not come back the same.
        // The caller is told which names those are.
        if (lossyNames && !(isUtf8(r.name) && isUtf8(r.record) && isUtf8(r.origin)))
            lossyNames->push_back(r.name);
        records.push_back(std::move(item));
    }
    root["records"] = std::move(records);
    OrderedJson settings = OrderedJson::object();
    for (const auto& [section, keys] : doc.settings)
        for (const auto& [key, value] : keys)
            settings[section][key] = value;
    root["settings"] = std::move(settings);
    OrderedJson rules = OrderedJson::array();
    for (const Rule& rule : doc.rules) {
        OrderedJson item = OrderedJson::object();
        item["store"] = rule.store == Scope::Machine ? "machine" : "user";
        item["publisher"] = rule.publisher;
        item["path"] = rule.pathPattern;
        item["name"] = rule.namePattern;
        item["command"] = rule.command;
        item["scope"] = ruleScopeWord(rule.scope);
        item["places"] = rule.places;
        rules.push_back(std::move(item));
    }
    root["rules"] = std::move(rules);
    return root.dump(2, ' ', false, OrderedJson::error_handler_t::replace) + "\n";
}

DocumentRead documentFromJson(std::string_view text) {
    DocumentRead read;
    Json root;
    try {
        DocumentCheck check;
        if (!Json::sax_parse(text, &check)) {
            // A parse that fails without the check setting a message still reports that the text
            // is not a JSON document.
            read.error = check.error().empty() ? "not a JSON document" : check.error();
            return read;
        }
        root = Json::parse(text);
    } catch (const Json::exception& e) {
        read.error = "not a JSON document: " + libraryMessage(e);
        return read;
    }
    const auto notExport = [&] {
        read.error = "not a Keelhold export (its \"format\" is not \"" +
                     std::string(kDocumentFormat) + "\")";
        return read;
    };
    // A root that is not an object, or a format that is missing or different, gets the "not a
    // Keelhold export" message. A format that is present but not text gets its own message.
    if (!root.is_object())
        return notExport();
    const auto format = root.find("format");
    if (format != root.end() && !format->is_string()) {
        read.error = "\"format\": not a text";
        return read;
    }
    if (format == root.end() || format->get_ref<const std::string&>() != kDocumentFormat)
        return notExport();
    const auto version = root.find("version");
    // The version must be an integer of at least 1. A version above kDocumentVersion is refused
    // with both numbers, not read in part.
    if (version == root.end() || !version->is_number_integer() || version->get<int64_t>() < 1) {
        read.error = "\"version\": missing or not a version number";
        return read;
    }
    if (version->get<int64_t>() > kDocumentVersion) {
        read.error = "written by a later Keelhold (document version " +
                     std::to_string(version->get<int64_t>()) + "); this one reads version " +
                     std::to_string(kDocumentVersion);
        return read;
    }
    ExportDocument doc;
    doc.version = static_cast<int>(version->get<int64_t>());
    // program and exported are optional, but when present they must be text.
    for (auto [name, field] : {std::pair{"program", &doc.program}, {"exported", &doc.exported}}) {
        if (const auto it = root.find(name); it != root.end()) {
            if (!it->is_string()) {
                read.error = "\"" + std::string(name) + "\": not a text";
                return read;
            }
            *field = it->get<std::string>();
        }
    }
    if (const auto g = root.find("guardEnabled"); g != root.end()) {
        if (!g->is_boolean()) {
            read.error = "\"guardEnabled\": not true or false";
            return read;
        }
        doc.guardEnabled = g->get<bool>();
    }
    const auto records = root.find("records");
    if (records != root.end()) {
        if (!records->is_array()) {
            read.error = "\"records\": not an array";
            return read;
        }
        // Records are read in order. The first bad one stops the read, and its message starts with
        // its index, as in "records[2].state".
        for (size_t i = 0; i < records->size(); ++i) {
            const std::string where = "records[" + std::to_string(i) + "]";
            auto record = readRecord((*records)[i], where, read.error);
            if (!record)
                return read;
            doc.records.push_back(std::move(*record));
        }
    }
    const auto settings = root.find("settings");
    if (settings != root.end()) {
        if (!settings->is_object()) {
            read.error = "\"settings\": not an object";
            return read;
        }
        for (const auto& [section, keys] : settings->items()) {
            if (!keys.is_object()) {
                read.error = "settings." + section + ": not an object";
                return read;
            }
            for (const auto& [key, value] : keys.items()) {
                // The key is checked against the registry's name limit; the section name is not.
                if (utf16Units(key) > kMaxValueNameUnits) {
                    read.error = "settings." + section + ": a name " + std::string(kNameTooLong);
                    return read;
                }
                if (!value.is_string()) {
                    read.error = "settings." + section + "." + key + ": not a text";
                    return read;
                }
                doc.settings[section][key] = value.get<std::string>();
            }
        }
    }
    if (const auto rules = root.find("rules"); rules != root.end()) {
        if (!rules->is_array()) {
            read.error = "\"rules\": not an array";
            return read;
        }
        for (size_t i = 0; i < rules->size(); ++i) {
            const std::string where = "rules[" + std::to_string(i) + "]";
            auto rule = readRule((*rules)[i], where, read.error);
            if (!rule)
                return read;
            doc.rules.push_back(std::move(*rule));
        }
    }
    read.doc = std::move(doc);
    return read;
}

// The order sets the priority: needing an administrator, then failure (an interruption or any
// refusal), then conflicts. One conflict plus one refused record gives Failed. Rules are not
// counted for conflicts.
int ImportReport::exitCode() const {
    const auto any = [](const std::map<StepResult, int>& counts, StepResult r) {
        const auto it = counts.find(r);
        return it != counts.end() && it->second > 0;
    };
    if (any(records, StepResult::NeedsAdministrator) ||
        any(settings, StepResult::NeedsAdministrator) || any(rules, StepResult::NeedsAdministrator))
        return exit_code::NeedsAdministrator;
    if (interrupted || any(records, StepResult::Refused) || any(settings, StepResult::Refused) ||
        any(rules, StepResult::Refused))
        return exit_code::Failed;
    if (any(records, StepResult::Conflict) || any(settings, StepResult::Conflict))
        return exit_code::Conflicts;
    return exit_code::Done;
}

// The rules part appears only when the import counted at least one rule.
std::string ImportReport::summary(bool dryRun) const {
    std::string text = dryRun ? "Dry run, nothing was changed. " : "";
    text += "Records: " + countsText(records, dryRun, true) +
            ". Settings: " + countsText(settings, dryRun, false) + ".";
    // rules is a map of counts, so it is non-empty only when some rule step was counted.
    if (!rules.empty())
        text += " Rules: " + countsText(rules, dryRun, false) + ".";
    if (interrupted)
        text += "\nInterrupted after " + std::to_string(done) + " of " + std::to_string(total) +
                " records and settings; run the same import again to finish it (nothing is done "
                "twice).";
    return text;
}

// Records come first, then settings, then rules. stop() is asked before each step, so an
// interruption leaves whole steps done and none half done. total counts records and setting keys
// but not rules.
ImportReport importDocument(Engine& ctx, const ExportDocument& doc, std::vector<CatalogEntry> here,
                            bool dryRun, const std::function<bool()>& stop) {
    ImportReport report;
    Importer importer(ctx, std::move(here), dryRun);
    report.total = doc.records.size();
    for (const auto& [section, keys] : doc.settings)
        report.total += keys.size();
    const auto stopping = [&] {
        if (stop && stop()) {
            report.interrupted = true;
            return true;
        }
        return false;
    };
    for (const ExportRecord& r : doc.records) {
        if (stopping())
            return report;
        std::string detail;
        const StepResult result = importer.importRecord(r, detail);
        ++report.records[result];
        ++report.done;
        addLine(report, result, dryRun,
                std::string(stateName(r.state)) + " " + entryText(r.name, r.location), detail);
    }
    // Keys of unknown sections are counted as done but never written.
    const auto& known = settingsSections();
    bool guardSwitchTold = false;
    for (const auto& [section, keys] : doc.settings) {
        const bool isKnown = std::find(known.begin(), known.end(), section) != known.end();
        for (const auto& [key, value] : keys) {
            if (stopping())
                return report;
            ++report.done;
            if (!isKnown)
                continue;
            // The guard's Enabled key is never imported. A note is added when the document's value
            // differs from this computer's stored one, which reads as False when it is absent.
            if (section == setting::SectionSettings &&
                equalsIgnoringCase(key, setting::KeyEnabled)) {
                // The guard is switched by the guard switch alone, which moves the entries
                // with it.
                if (!guardSwitchTold &&
                    value != ctx.settings.read(section, key, std::string(setting::False)))
                    report.lines.push_back(
                        "note        the guard switch is not imported: the document's guard is " +
                        std::string(value == setting::True ? "on" : "off") + ", this computer's " +
                        (ctx.state.isGuardEnabled ? "on" : "off") + "; switch it in Keelhold");
                // The flag is set even when no note was written, so the key is weighed only once.
                guardSwitchTold = true;
                continue;
            }
            std::string detail;
            const StepResult result = importer.importSetting(section, key, value, detail);
            ++report.settings[result];
            addLine(report, result, dryRun, "setting " + section + "\\" + key, detail);
        }
    }
    // A rule the same store holds already (the same text) is left; the others are added under
    // ids of this computer.
    const std::vector<Rule> rulesHere = readRules(ctx);
    for (Rule rule : doc.rules) {
        if (stopping())
            return report;
        // A rule is "already here" when a confirmed, non-built-in rule in the same store has the
        // same text. A rule that is not here is Added in a dry run without anything being written.
        const bool here = std::any_of(rulesHere.begin(), rulesHere.end(), [&](const Rule& r) {
            return !r.builtIn && r.confirmed && r.store == rule.store &&
                   ruleText(r) == ruleText(rule);
        });
        StepResult result = StepResult::Unchanged;
        std::string detail;
        if (!here) {
            result = StepResult::Added;
            if (!dryRun) {
                const Status added = addRule(ctx, rule);
                // As with records, access denied becomes NeedsAdministrator, which exitCode ranks
                // above a refusal.
                if (added.code == kErrorAccessDenied)
                    result = StepResult::NeedsAdministrator;
                else if (!added.ok()) {
                    result = StepResult::Refused;
                    detail = codeText(added.code);
                }
            }
        }
        ++report.rules[result];
        addLine(report, result, dryRun, "rule " + ruleSummary(rule), detail);
    }
    return report;
}

} // namespace keelhold::cli
