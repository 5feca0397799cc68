// The rules' keys, their text, the defaults and the hit counts.
#include "guard/stores/Rules.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include "guard/Rights.h"
#include "registry/basReg.h"
#include "services/Place.h"
#include "services/Text.h"

namespace keelhold {

namespace {

// The same subkey path serves both stores: rulesKey opens it under the local-machine hive for the
// machine's rules and under the current user's hive for the user's, always in the native registry
// view.
constexpr std::string_view kRulesPath = "Software\\Keelhold\\Rules";
// The defaults a user removed, by id: removing one only lets less through, so a name another
// program writes here does no harm.
constexpr std::string_view kRemovedPath = "Software\\Keelhold\\RulesRemoved";
// Each rule's hits for this user, by "<store>:<id>": "<hits>;<last hit>".
constexpr std::string_view kHitsPath = "Software\\Keelhold\\RuleHits";

KeyRef rulesKey(Scope store) {
    return {store == Scope::Machine ? kHkeyLocalMachine : kHkeyCurrentUser, std::string(kRulesPath),
            RegView::Native};
}
KeyRef userKey(std::string_view path) {
    return {kHkeyCurrentUser, std::string(path), RegView::Native};
}

// The text before the first NUL, so a stored terminator is dropped; data with no NUL is taken
// whole.
std::string textOf(const RawValue& value) {
    const std::string all(value.data.begin(), value.data.end());
    return all.substr(0, all.find('\0'));
}

// The key of a rule's hit count. A default counts under "default:" whatever its store field says,
// so a default and a user rule both with id "rule 1" keep separate counts ("default:rule 1" and
// "user:rule 1").
std::string hitName(const Rule& rule) {
    return std::string(rule.builtIn                   ? "default"
                       : rule.store == Scope::Machine ? "machine"
                                                      : "user") +
           ":" + rule.id;
}

bool hasBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

} // namespace

// RuleScope::Both, and any value outside the three cases, falls through to "both".
const char* ruleScopeWord(RuleScope scope) {
    switch (scope) {
    case RuleScope::User:
        return "user";
    case RuleScope::Machine:
        return "machine";
    case RuleScope::Both:
        break;
    }
    return "both";
}

// The order of the checks decides which flaw is reported: any line break, or a bad place, wins
// over the missing-field checks. A line break would split a field across lines of ruleText, and a
// ';' would split a place when parseRule reads the places back.
RuleFlaw ruleFlaw(const Rule& rule) {
    for (const std::string* field :
         {&rule.publisher, &rule.pathPattern, &rule.namePattern, &rule.command})
        if (hasBreak(*field))
            return RuleFlaw::BadText;
    for (const std::string& place : rule.places)
        if (hasBreak(place) || place.find(';') != std::string::npos || !Place::of(place))
            return RuleFlaw::BadText;
    // Nothing at all to match on; a name pattern alone does not count.
    if (rule.publisher.empty() && rule.pathPattern.empty() && rule.command.empty())
        return RuleFlaw::NothingToMatch;
    // A command alone is refused as well: with no signer the rule must name a path.
    if (rule.publisher.empty() && rule.pathPattern.empty())
        return RuleFlaw::NoPathWithoutPublisher;
    return RuleFlaw::None;
}

// Every field is written, even when empty, one "key=value" per line with places joined by ';'.
// parseRule reads this back: empty values are accepted, and empty places are skipped.
std::string ruleText(const Rule& rule) {
    std::string places;
    for (const std::string& place : rule.places)
        places += (places.empty() ? "" : ";") + place;
    return "publisher=" + rule.publisher + "\npath=" + rule.pathPattern +
           "\nname=" + rule.namePattern + "\ncommand=" + rule.command +
           "\nscope=" + ruleScopeWord(rule.scope) + "\nplaces=" + places;
}

// Lines are split at '\n' and each at its first '=', so a value may itself hold '='. An unknown
// key, a line with no '=', a key given twice or an unknown scope word makes the whole text
// unreadable. Text saved with "\r\n" keeps the '\r' in its values and is refused through ruleFlaw
// as BadText.
std::optional<Rule> parseRule(const std::string& id, const std::string& text) {
    Rule rule;
    rule.id = id;
    std::set<std::string> seen;
    size_t at = 0;
    // The bound includes text.size() so that a last line without a trailing '\n' is still read.
    // Once end reaches the size, at becomes size + 1 and the loop ends.
    while (at <= text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty())
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            return std::nullopt;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        // The key is compared as written, with no case folding, so "path" and "Path" are different
        // keys and "Path" is refused as unknown.
        if (!seen.insert(key).second)
            return std::nullopt; // a field twice: which one would count?
        if (key == "publisher")
            rule.publisher = value;
        else if (key == "path")
            rule.pathPattern = value;
        else if (key == "name")
            rule.namePattern = value;
        else if (key == "command")
            rule.command = value;
        else if (key == "scope") {
            if (value == "user")
                rule.scope = RuleScope::User;
            else if (value == "machine")
                rule.scope = RuleScope::Machine;
            else if (value == "both")
                rule.scope = RuleScope::Both;
            else
                return std::nullopt;
        } else if (key == "places") {
            // Empty pieces are skipped: "HCU\\RUN;;HLM\\RUN;" gives two places.
            size_t from = 0;
            while (from < value.size()) {
                const size_t semi = std::min(value.find(';', from), value.size());
                if (semi > from)
                    rule.places.push_back(value.substr(from, semi - from));
                from = semi + 1;
            }
        }
        // A field of a later version might narrow the rule: this version does not apply it.
        else
            return std::nullopt;
    }
    // The parsed rule must pass the same checks addRule applies, so an empty text (NothingToMatch)
    // gives nothing.
    if (ruleFlaw(rule) != RuleFlaw::None)
        return std::nullopt;
    return rule;
}

std::vector<Rule> defaultRules() {
    // A default is kept in the machine's store only when its scope is Machine; User and Both
    // defaults are given the user's store. Each default names exactly one place.
    const auto rule = [](const char* id, const char* publisher, const char* path, const char* name,
                         RuleScope scope, const char* place) {
        Rule r;
        r.id = id;
        r.builtIn = true;
        r.store = scope == RuleScope::Machine ? Scope::Machine : Scope::User;
        r.publisher = publisher;
        r.pathPattern = path;
        r.namePattern = name;
        r.scope = scope;
        r.places = {place};
        return r;
    };
    return {
        // Windows' own security tray program, from the native System32.
        rule("windows-security-tray", "Microsoft Windows",
             "%SystemRoot%\\System32\\SecurityHealthSystray.exe", "", RuleScope::Machine,
             "HLM\\RUN"),
        // The cloud-file client renews its value at each start, per user or for all users.
        rule("onedrive", "Microsoft Corporation",
             "%LOCALAPPDATA%\\Microsoft\\OneDrive\\OneDrive.exe", "", RuleScope::User, "HCU\\RUN"),
        rule("onedrive-all-users", "Microsoft Corporation",
             "%ProgramFiles%\\Microsoft OneDrive\\OneDrive.exe", "", RuleScope::User, "HCU\\RUN"),
        // The browser's start helper, whose value name carries a random suffix.
        rule("edge-start-helper", "Microsoft Corporation",
             "%ProgramFiles(x86)%\\Microsoft\\Edge\\Application\\msedge.exe",
             "MicrosoftEdgeAutoLaunch_*", RuleScope::User, "HCU\\RUN"),
    };
}

// Stores are read machine first, then user. A store that cannot be listed, a value that is not
// REG_SZ and a text that does not parse are each skipped silently.
std::vector<Rule> readRules(Engine& engine) {
    std::vector<Rule> rules;
    for (const Scope store : {Scope::Machine, Scope::User}) {
        const KeyRef key = rulesKey(store);
        const ListResult listed = engine.reg.listValues(key);
        if (listed.code != kErrorSuccess)
            continue;
        for (const RawValue& value : listed.values) {
            if (value.type != kRegSz)
                continue;
            std::optional<Rule> rule = parseRule(value.name, textOf(value));
            if (!rule)
                continue;
            rule->store = store;
            // A machine rule counts as confirmed without a check. A user rule is confirmed only if
            // the ledger confirms this exact name, type and data.
            rule->confirmed = store == Scope::Machine ||
                              engine.reg.ledgerConfirms(key, value.name, value.type, value.data);
            rules.push_back(std::move(*rule));
        }
    }
    std::set<std::string> removed;
    // Removed defaults are remembered only under the current user's key and matched without regard
    // to ASCII case.
    if (const ListResult listed = engine.reg.listValues(userKey(kRemovedPath));
        listed.code == kErrorSuccess)
        for (const RawValue& value : listed.values)
            removed.insert(foldCase(value.name));
    // The defaults first, in the order they ship.
    std::vector<Rule> kept;
    for (Rule& rule : defaultRules())
        if (!removed.count(foldCase(rule.id)))
            kept.push_back(std::move(rule));
    // The defaults the user kept go in front, so the final order is defaults, then machine rules,
    // then user rules.
    rules.insert(rules.begin(), std::make_move_iterator(kept.begin()),
                 std::make_move_iterator(kept.end()));
    if (const ListResult hits = engine.reg.listValues(userKey(kHitsPath));
        hits.code == kErrorSuccess && !hits.values.empty()) {
        std::map<std::string, std::string> byName;
        for (const RawValue& value : hits.values)
            byName[foldCase(value.name)] = textOf(value);
        for (Rule& rule : rules)
            if (const auto it = byName.find(foldCase(hitName(rule))); it != byName.end()) {
                const size_t semi = it->second.find(';');
                // "12;500" gives 12 hits, last hit 500. Text that is not a number parses as 0, and
                // with no ';' lastHit stays 0.
                rule.hits = std::strtoull(it->second.substr(0, semi).c_str(), nullptr, 10);
                if (semi != std::string::npos)
                    rule.lastHit = std::strtoll(it->second.substr(semi + 1).c_str(), nullptr, 10);
            }
    }
    return rules;
}

// Rule ids are assigned here; the caller's id is ignored and replaced. On return rule.id holds the
// new id whether or not the write succeeded.
Status addRule(Engine& engine, Rule& rule) {
    const KeyRef key = rulesKey(rule.store);
    const std::string where = rule.store == Scope::Machine ? "HLM\\RULES" : "HCU\\RULES";
    if (ruleFlaw(rule) != RuleFlaw::None)
        return Status::failed(kErrorInvalidData, Step::Write, where);
    if (rule.store == Scope::Machine && !mayChange(engine, Scope::Machine))
        return Status::failed(kErrorAccessDenied, Step::Write, where);
    // The lowest number no rule of the store has taken.
    std::set<std::string> taken;
    // Taken names are folded, so an existing "Rule 1" also blocks "rule 1". With "rule 1" and
    // "rule 3" present, the new id is "rule 2".
    if (const ListResult listed = engine.reg.listValues(key); listed.code == kErrorSuccess)
        for (const RawValue& value : listed.values)
            taken.insert(foldCase(value.name));
    for (int n = 1;; ++n)
        if (!taken.count("rule " + std::to_string(n))) {
            rule.id = "rule " + std::to_string(n);
            break;
        }
    // Cleared so that a copy of a default is stored as the user's own rule, not as a default.
    rule.builtIn = false;
    const int32_t code = engine.reg.setValue(key, rule.id, kRegSz, stringData(ruleText(rule)));
    return Status::failed(code, Step::Write, where, rule.id);
}

Status removeRule(Engine& engine, const Rule& rule) {
    // A default is never deleted. It is marked as removed for the current user only, without a
    // rights check, and readRules then leaves it out.
    if (rule.builtIn) {
        const int32_t code =
            engine.reg.setValue(userKey(kRemovedPath), rule.id, kRegSz, stringData("1"));
        return Status::failed(code, Step::Write, "HCU\\RULES", rule.id);
    }
    const std::string where = rule.store == Scope::Machine ? "HLM\\RULES" : "HCU\\RULES";
    if (rule.store == Scope::Machine && !mayChange(engine, Scope::Machine))
        return Status::failed(kErrorAccessDenied, Step::Delete, where, rule.id);
    const DeleteResult gone = engine.reg.deleteValue(rulesKey(rule.store), rule.id);
    // A rule already gone counts as removed.
    return Status::failed(gone.code == kErrorFileNotFound ? kErrorSuccess : gone.code, Step::Delete,
                          where, rule.id);
}

// The count written is the rule's hits as readRules read them plus one. Two hits on the same Rule
// object without a fresh read therefore write the same count.
void recordRuleHit(Engine& engine, const Rule& rule) {
    const int64_t now = engine.clock.utcSeconds();
    // A count that cannot be written is lost, never the entry's way through: best effort.
    (void)engine.reg.setValue(
        userKey(kHitsPath), hitName(rule), kRegSz,
        stringData(std::to_string(rule.hits + 1) + ";" + std::to_string(now)));
}

} // namespace keelhold
