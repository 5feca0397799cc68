// Matching a new entry against the rules.
#include "guard/RuleMatch.h"

#include "guard/HostPrograms.h"
#include "guard/launcher/Launcher.h"
#include "services/Text.h"

namespace keelhold {

namespace {

// Lowers only the ASCII letters A to Z. Any other byte compares exactly as it stands, so
// wildcardMatch ignores case for ASCII letters alone.
char folded(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A rule applies only if it was not kept in a user's key while the entry is machine-wide, and only
// if its own RuleScope admits the entry's scope. Both falls through to true.
bool inScope(const Rule& rule, Scope scope) {
    // What a user's own key says can never speak for all users: anyone running as the user
    // could have written it.
    if (rule.store == Scope::User && scope == Scope::Machine)
        return false;
    switch (rule.scope) {
    case RuleScope::User:
        return scope == Scope::User;
    case RuleScope::Machine:
        return scope == Scope::Machine;
    case RuleScope::Both:
        break;
    }
    return true;
}

// An empty list of places admits every place. Otherwise the entry's location alias must equal one
// listed place, with case ignored.
bool inPlaces(const Rule& rule, const EntryRow& entry) {
    if (rule.places.empty())
        return true;
    for (const std::string& place : rule.places)
        if (equalsIgnoringCase(place, entry.location.alias()))
            return true;
    return false;
}

} // namespace

// Trace of "a*c" against "abc": 'a' matches, and the star is remembered at p=1 with mark=1. Then
// 'c' fails against 'b', so p goes to 2 and t to 2, and 'c' matches 'c'.
bool wildcardMatch(std::string_view pattern, std::string_view text) {
    // Greedy with one backtrack point: linear in practice, never exponential.
    size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || folded(pattern[p]) == folded(text[t]))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // The star first stands for nothing; mark records where the text stood when the star
            // was met.
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            // On a mismatch, only the latest star is retried: it takes one more character of text,
            // and matching resumes just after it.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // Stars left at the end of the pattern match the empty rest of the text.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::optional<Rule> ruleFor(const std::vector<Rule>& rules, const EntryRow& entry,
                            const std::string& programPath, const Environment& env,
                            const std::function<ProgramSigner()>& signer) {
    // The signer is read at most once per call, and only when a rule that names a publisher gets
    // that far; every later rule reuses the same reading.
    std::optional<ProgramSigner> read;
    const bool host = isHostProgram(programPath);
    for (const Rule& rule : rules) {
        // Unconfirmed rules and flawed rules are skipped. The order of the vector decides which of
        // several matching rules is returned.
        if (!rule.confirmed || ruleFlaw(rule) != RuleFlaw::None)
            continue;
        if (!inScope(rule, entry.location.scope()) || !inPlaces(rule, entry))
            continue;
        if (!rule.namePattern.empty() && !wildcardMatch(rule.namePattern, entry.valueName))
            continue;
        // A command, when the rule sets one, must equal the entry's raw data byte for byte, letter
        // case included.
        if (!rule.command.empty() && rule.command != entry.rawData)
            continue;
        if (host && rule.command.empty())
            continue;
        // The pattern is expanded with the environment before matching. An empty programPath never
        // satisfies a rule that has a path pattern.
        if (!rule.pathPattern.empty() &&
            (programPath.empty() ||
             !wildcardMatch(fnExpandEnvVar(env, rule.pathPattern), programPath)))
            continue;
        if (!rule.publisher.empty()) {
            if (!read)
                read = signer();
            if (!read->exists || read->signature != SignatureState::Verified ||
                !equalsIgnoringCase(read->signer, rule.publisher))
                continue;
        }
        return rule;
    }
    return std::nullopt;
}

// Example: publisher "X" with path "C:\X\*" gives "signed by X, at C:\X\*". Without a publisher
// the same path gives "any program at this path: C:\X\*".
std::string ruleSummary(const Rule& rule) {
    std::string text =
        rule.publisher.empty() ? "any program at this path" : "signed by " + rule.publisher;
    if (!rule.pathPattern.empty())
        text += rule.publisher.empty() ? ": " + rule.pathPattern : ", at " + rule.pathPattern;
    if (!rule.namePattern.empty())
        text += ", named " + rule.namePattern;
    if (!rule.command.empty())
        text += ", exactly " + rule.command;
    return text;
}

} // namespace keelhold
