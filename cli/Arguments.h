// The command line of keelholdc: its commands, their options and operands, parsed from the
// arguments (UTF-8) into one request, or into the reason they do not make one.
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/EntryState.h"
#include "guard/Scopes.h"

namespace keelhold::cli {

enum class CommandName {
    Help,
    Version,
    List,
    Status,
    Allow,
    Block,
    Disable,
    Enable,
    Remove,
    Export,
    Import,
    Guard,
    History,
    Rules,
    Service
};

enum class OutputFormat { Text, Json, Csv };

struct Request {
    CommandName command = CommandName::Help;
    // Help for the command itself (--help after it, or "help <command>").
    bool help = false;
    OutputFormat format = OutputFormat::Text;
    std::optional<Scope> scope;        // nothing: both
    std::set<EntryState> states;       // empty: every state
    std::vector<std::string> operands; // in the order given
    bool yes = false;                  // questions are answered yes
    bool dryRun = false;
    bool raw = false; // list --csv: cells as they are, formulas too
    // history: events at or after this time (UTC seconds), and of this entry name only.
    std::optional<int64_t> since;
    std::optional<std::string> name;
    bool scopeGiven = false; // --scope was given (rules: whose rule it is)
    // rules add: what the rule matches.
    std::optional<std::string> publisher;
    std::optional<std::string> path;
    std::optional<std::string> commandLine;
    std::vector<std::string> places;
};

struct ParseResult {
    std::optional<Request> request;
    std::string error; // why the arguments make no request; empty when they do
};

// The arguments after the program's name.
ParseResult parseArguments(const std::vector<std::string>& args);

// The command's name as typed ("list").
std::string_view commandWord(CommandName command);
// The short usage shown with every argument error: one line per command.
std::string usageText();
// The whole help: what the program does, every command, the exit codes.
std::string helpText();
// One command's help: synopsis, what it does, its options and exit codes.
std::string commandHelpText(CommandName command);

} // namespace keelhold::cli
