// The rules that let a new entry through without an alert: each names a verified signer and/or
// a program path pattern and/or an entry-name pattern, for the user's places, the machine's or
// both, and for some places or all. A user's rules live in the user's key, covered by the
// ledger as the allowed entries are (one another program wrote never matches); the machine's
// live where only administrators write. A few defaults ship in the program itself; a user may
// remove them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "guard/Engine.h"
#include "services/Status.h"

namespace keelhold {

enum class RuleScope { User, Machine, Both };

struct Rule {
    std::string id;            // unique in its store: the value's name, or a default's own
    Scope store = Scope::User; // whose key keeps it (a default: the program)
    bool builtIn = false;      // one of the defaults that ship
    std::string publisher;     // the verified signer's name; empty: any program at the path
    std::string pathPattern;   // the program file: * and ?, %VARIABLES% expanded
    std::string namePattern;   // the entry's name: * and ?
    std::string command;       // the exact command line; the only way a host program matches
    RuleScope scope = RuleScope::Both;
    std::vector<std::string> places; // place aliases ("HCU\\RUN"); empty: every place
    // A rule of the user's key the ledger has no line for: written by another program, shown
    // so that the user sees it, never matched.
    bool confirmed = true;
    uint64_t hits = 0;
    int64_t lastHit = 0; // UTC seconds; 0 never
};

// What is wrong with a rule before it is kept: nothing, or why it would let too much through.
enum class RuleFlaw {
    None,
    NoPathWithoutPublisher, // a rule without a signer must name a path pattern
    BadText,                // a field holds a line break or the rule names no place it knows
    NothingToMatch,         // no signer, path or command
};
RuleFlaw ruleFlaw(const Rule& rule);

// The scope as the rule's text and exported documents write it: "user", "machine", "both".
const char* ruleScopeWord(RuleScope scope);

// The rule's value text, and the rule read back from it.
std::string ruleText(const Rule& rule);
std::optional<Rule> parseRule(const std::string& id, const std::string& text);

// The defaults that ship, as the program knows them (none removed).
std::vector<Rule> defaultRules();

// Every rule in force and shown: the machine's, the defaults the user kept, the user's own;
// with their hits. A store that cannot be read gives none of its rules.
std::vector<Rule> readRules(Engine& engine);

// Keeps a new rule in its store under a new id (given back in `rule.id`). A flawed rule is
// refused (kErrorInvalidData); the machine's store needs administrator rights.
Status addRule(Engine& engine, Rule& rule);
// Removes a rule (a default: remembered as removed for this user).
Status removeRule(Engine& engine, const Rule& rule);
// Counts a match: its hits and the time of the last one.
void recordRuleHit(Engine& engine, const Rule& rule);

} // namespace keelhold
