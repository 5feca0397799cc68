// The rules as a script reads and changes them.
#include "cli/RuleCommands.h"

#include <nlohmann/json.hpp>

#include "cli/ExitCodes.h"
#include "guard/RuleMatch.h"
#include "guard/road/SignedUpdates.h"
#include "guard/stores/Rules.h"
#include "services/Text.h"
#include "services/UtcTime.h"

namespace keelhold::cli {

namespace {

// A built-in rule reads "default" whatever store field it has.
const char* storeWord(const Rule& rule) {
    if (rule.builtIn)
        return "default";
    return rule.store == Scope::Machine ? "machine" : "user";
}

// RuleScope::Both breaks out of the switch and gets "all", the same word the JSON and table forms
// print for it.
const char* scopeWord(RuleScope scope) {
    switch (scope) {
    case RuleScope::User:
        return "user";
    case RuleScope::Machine:
        return "machine";
    case RuleScope::Both:
        break;
    }
    return "all";
}

// A rule with no places is not limited to any place. Listed places are joined with ", ", as in "a,
// b".
std::string placesText(const Rule& rule) {
    if (rule.places.empty())
        return "every Run key";
    std::string text;
    for (const std::string& place : rule.places)
        text += (text.empty() ? "" : ", ") + place;
    return text;
}

// The JSON form is always an array, even an empty one, with the same keys for each rule. The text
// form prints "No rules." when there are none. Otherwise each rule gets two lines, plus a third
// when it is not confirmed.
int listRules(CliHost& host, const Request& req) {
    const std::vector<Rule> rules = readRules(host.ctx);
    if (req.format == OutputFormat::Json) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const Rule& rule : rules) {
            nlohmann::ordered_json o = nlohmann::ordered_json::object();
            o["id"] = rule.id;
            o["store"] = storeWord(rule);
            o["publisher"] = rule.publisher;
            o["path"] = rule.pathPattern;
            o["name"] = rule.namePattern;
            o["command"] = rule.command;
            o["scope"] = scopeWord(rule.scope);
            o["places"] = rule.places;
            o["summary"] = ruleSummary(rule);
            o["confirmed"] = rule.confirmed;
            o["hits"] = rule.hits;
            // A lastHit of zero stands for "never hit" and is written as null, not as a time.
            o["lastHit"] = rule.lastHit ? nlohmann::ordered_json(isoUtc(rule.lastHit))
                                        : nlohmann::ordered_json(nullptr);
            out.push_back(std::move(o));
        }
        host.console.out(out.dump(2) + "\n");
        return exit_code::Done;
    }
    if (rules.empty()) {
        host.console.out("No rules.\n");
        return exit_code::Done;
    }
    std::string text;
    for (const Rule& rule : rules) {
        text += rule.id + " (" + storeWord(rule) + "): " + ruleSummary(rule) + "\n";
        text += "    entries of " + std::string(scopeWord(rule.scope)) + " in " + placesText(rule) +
                "; " + std::to_string(rule.hits) + (rule.hits == 1 ? " hit" : " hits") +
                (rule.lastHit ? ", last " + isoUtc(rule.lastHit) : std::string()) + "\n";
        // confirmed is false for a rule that another program wrote; this line tells the reader why
        // such a rule does nothing.
        if (!rule.confirmed)
            text += "    not in force: written by another program, not by Keelhold\n";
    }
    host.console.out(text);
    return exit_code::Done;
}

// Options that were not given become empty strings. The rule is checked before anyone is asked,
// and it is written only after a yes.
int addRuleCommand(CliHost& host, const Request& req) {
    Rule rule;
    rule.publisher = req.publisher.value_or("");
    rule.pathPattern = req.path.value_or("");
    rule.namePattern = req.name.value_or("");
    rule.command = req.commandLine.value_or("");
    rule.places = req.places;
    // Without --scope, or with --scope user, the rule goes in the user store for user entries.
    // With --scope machine, it goes in the machine store for machine entries. With a --scope that
    // was given but left req.scope empty, it goes in the machine store and covers both.
    if (!req.scopeGiven || req.scope == Scope::User) {
        rule.store = Scope::User;
        rule.scope = RuleScope::User;
    } else {
        rule.store = Scope::Machine;
        rule.scope = req.scope ? RuleScope::Machine : RuleScope::Both;
    }
    // A flawed rule stops here with exit code Usage, so it never reaches the prompt or the store.
    switch (ruleFlaw(rule)) {
    case RuleFlaw::None:
        break;
    case RuleFlaw::NoPathWithoutPublisher:
    case RuleFlaw::NothingToMatch:
        host.console.err("keelholdc: a rule names a --publisher or a --path (a name alone lets "
                         "any program take that name).\n");
        return exit_code::Usage;
    case RuleFlaw::BadText:
        host.console.err("keelholdc: a --place is not a place Keelhold knows, or a value holds "
                         "a line break.\n");
        return exit_code::Usage;
    }
    // The prompt state is cleared and --yes applied before each question, so an earlier answer
    // cannot carry over into this one.
    host.ui.clear();
    host.ui.setAssumeYes(req.yes);
    if (!host.ui.yesNo("Add the rule \"" + ruleSummary(rule) +
                           "\"? Programs it matches will start without asking.",
                       "Keelhold")) {
        // unanswered() tells "nobody could be asked" apart from a plain no. Only the first case
        // points the user to --yes.
        if (host.ui.unanswered())
            host.console.err("keelholdc: the rule was not added: confirm with --yes (there is no "
                             "console to ask at).\n");
        else
            host.console.out("The rule was not added.\n");
        return exit_code::Failed;
    }
    const Status added = addRule(host.ctx, rule);
    // Access denied is told apart from other failures so that scripts get exit code 5 and know to
    // elevate, not to retry.
    if (added.code == kErrorAccessDenied) {
        host.console.err("keelholdc: a rule for all users needs an elevated prompt: run keelholdc "
                         "from a command prompt started with \"Run as administrator\". Nothing "
                         "was changed.\n");
        return exit_code::NeedsAdministrator;
    }
    if (!added.ok()) {
        host.console.err("keelholdc: the rule was not added (" + codeText(added.code) + ").\n");
        return exit_code::Failed;
    }
    host.console.out("Added " + rule.id + ": " + ruleSummary(rule) + "\n");
    return exit_code::Done;
}

// operands[0] is "remove" and operands[1] is the ID. IDs are compared ignoring case. Say rule "R1"
// exists in both the user and the machine store and no --scope is given: both match, and the
// command stops with exit code 4 instead of guessing.
int removeRuleCommand(CliHost& host, const Request& req) {
    if (req.operands.size() < 2) {
        host.console.err("keelholdc: \"rules remove\" names the rule's ID, as \"rules list\" "
                         "shows it.\n");
        return exit_code::Usage;
    }
    const std::string& id = req.operands[1];
    std::vector<Rule> found;
    // The temporary list from readRules lives until the loop ends, so the matching rules can be
    // moved out of it.
    for (Rule& rule : readRules(host.ctx))
        if (equalsIgnoringCase(rule.id, id) &&
            (!req.scopeGiven || !req.scope || rule.builtIn || rule.store == *req.scope))
            found.push_back(std::move(rule));
    if (found.empty()) {
        host.console.err("keelholdc: there is no rule \"" + id + "\".\n");
        return exit_code::NoSuchEntry;
    }
    if (found.size() > 1) {
        host.console.err("keelholdc: there are rules \"" + id +
                         "\" of your own and for all users: say which with --scope.\n");
        return exit_code::NoSuchEntry;
    }
    const Status removed = removeRule(host.ctx, found.front());
    if (removed.code == kErrorAccessDenied) {
        host.console.err("keelholdc: removing a rule for all users needs an elevated prompt. "
                         "Nothing was changed.\n");
        return exit_code::NeedsAdministrator;
    }
    if (!removed.ok()) {
        host.console.err("keelholdc: the rule was not removed (" + codeText(removed.code) + ").\n");
        return exit_code::Failed;
    }
    host.console.out("Removed " + found.front().id + ".\n");
    return exit_code::Done;
}

// "Allow updates signed by the same publisher": switching it off only lets less through;
// switching it on asks first.
int updatesCommand(CliHost& host, const Request& req) {
    // With no second operand the command reports the status. The operand is case-folded, so "ON"
    // works like "on".
    const std::string what = req.operands.size() > 1 ? foldCase(req.operands[1]) : "status";
    const bool on = allowsSignedUpdates(host.ctx.settings);
    if (what == "status") {
        host.console.out(std::string("Updates signed by the same publisher: ") +
                         (on ? "pass without an alert" : "told as a change") + "\n");
        return exit_code::Done;
    }
    if (what != "on" && what != "off") {
        host.console.err("keelholdc: rules updates takes on, off or status, not \"" +
                         req.operands[1] + "\".\n");
        return exit_code::Usage;
    }
    // The requested state is already in force, so nothing is written and the exit code is Done.
    if ((what == "on") == on) {
        host.console.out(std::string("Updates signed by the same publisher ") +
                         (on ? "pass already.\n" : "are told already.\n"));
        return exit_code::Done;
    }
    // Only switching on asks first; switching off goes straight to the write.
    if (what == "on") {
        host.ui.clear();
        host.ui.setAssumeYes(req.yes);
        if (!host.ui.yesNo("Let a changed allowed entry start without asking when its new "
                           "program is signed by the same publisher?",
                           "Keelhold")) {
            if (host.ui.unanswered())
                host.console.err("keelholdc: nothing was changed: confirm with --yes (there is no "
                                 "console to ask at).\n");
            return exit_code::Failed;
        }
    }
    // The setting is written only after the prompt, so a refusal at the prompt leaves it
    // untouched. A failed write also reports that nothing changed.
    if (!host.ctx.settings.write(std::string(setting::SectionSettings),
                                 std::string(setting::KeyAllowSignedUpdates),
                                 std::string(what == "on" ? setting::True : setting::False))) {
        host.console.err("keelholdc: the setting could not be written; nothing was changed.\n");
        return exit_code::Failed;
    }
    host.console.out(what == "on" ? "Updates signed by the same publisher now pass.\n"
                                  : "Updates signed by the same publisher are now told.\n");
    return exit_code::Done;
}

} // namespace

// req.operands must hold at least the subcommand. "list" and "add" take no further operand, so
// "list x" falls through to the usage error. "remove" and "updates" check their own operands.
int rulesCommand(CliHost& host, const Request& req) {
    const std::string what = foldCase(req.operands.front());
    if (what == "list" && req.operands.size() == 1)
        return listRules(host, req);
    if (what == "add" && req.operands.size() == 1)
        return addRuleCommand(host, req);
    if (what == "remove")
        return removeRuleCommand(host, req);
    if (what == "updates")
        return updatesCommand(host, req);
    host.console.err("keelholdc: rules takes list, add, remove ID or updates, not \"" +
                     req.operands.front() + "\".\n");
    return exit_code::Usage;
}

} // namespace keelhold::cli
