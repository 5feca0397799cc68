// The command table of keelholdc and the parser that reads arguments against it.
#include "cli/Arguments.h"

#include <algorithm>
#include <functional>

#include "services/Text.h"
#include "services/UtcTime.h"

namespace keelhold::cli {

namespace {

// Bit flags. Each CommandSpec ORs together the options it accepts, and readOption accepts an
// option only when its bit is set; anything else falls through to "unknown option". OptStates lets
// --state name several states or "all" as a filter. OptState, used by the entry commands, requires
// exactly one.
enum Option : unsigned {
    OptJson = 1u << 0,
    OptCsv = 1u << 1,
    OptScope = 1u << 2,
    OptStates = 1u << 3, // --state with several states (a filter)
    OptState = 1u << 4,  // --state with one state (a choice among entries)
    OptYes = 1u << 5,
    OptDryRun = 1u << 6,
    OptRaw = 1u << 7, // with --csv only
    OptSince = 1u << 8,
    OptName = 1u << 9,
    OptRule = 1u << 10, // --publisher, --path, --command, --place
};

// minOperands and maxOperands are checked after all options are read. word is matched without
// letter case. synopsis feeds usageText, summary feeds helpText, and details feeds
// commandHelpText.
struct CommandSpec {
    CommandName id;
    std::string_view word;
    unsigned options;
    size_t minOperands;
    size_t maxOperands;
    std::string_view synopsis; // after "keelholdc "
    std::string_view summary;  // one line for the overview
    std::string_view details;  // the command's own help, after its synopsis
};

// This text is appended both to the general help and to the help of each entry command.
constexpr std::string_view kEntryOperands =
    "LOCATION is a location alias as \"list\" shows it (HCU\\RUN, HLM\\RUN, HLM\\RUN32,\n"
    "HCU\\RUNONCE, ...) and NAME the value name there; the composite name\n"
    "NAME}{ORIGIN}{LOCATION, or a record name as \"list\" shows it, names one entry alone.\n"
    "When the entry is in more than one state, --state says which one is meant.\n";

// This text is appended only to the help of the five entry commands.
constexpr std::string_view kActionExitCodes =
    "Exit codes: 0 done (or nothing left to do), 1 refused (the message says what is left),\n"
    "2 bad arguments, 4 no such entry (or several: say which), 5 an elevated prompt is needed.\n";

// The function-local static is built once, on the first call. Its order is the order of the usage
// lines and of the help overview. Help and Version have no row; commandWord and parseArguments
// handle them.
const std::vector<CommandSpec>& commandTable() {
    static const std::vector<CommandSpec> table = {
        {CommandName::List, "list", OptJson | OptCsv | OptRaw | OptScope | OptStates, 0, 0,
         "list [--json|--csv [--raw]] [--scope user|machine|all] [--state STATES]",
         "every entry of the watched locations and of both stores",
         "Lists every entry of every watched location (the Run keys of both registry views and\n"
         "the Startup folders) and of Keelhold's stores, the user's and the machine's. Nothing\n"
         "is changed.\n\n"
         "  --json          one JSON array of objects\n"
         "  --csv           CSV with a header line (RFC 4180, lines end in CR LF); a cell\n"
         "                  that begins with =, +, -, @ or a tab gets a ' before it, so\n"
         "                  that a spreadsheet shows it as text and runs no formula\n"
         "  --raw           with --csv: every cell exactly as the entry holds it\n"
         "  --scope SCOPE   user, machine or all (the default)\n"
         "  --state STATES  current, allowed, disabled, appeared or all (the default);\n"
         "                  several joined by commas\n\n"
         "Fields: state, scope, location, locationName, origin, store, record, name, command,\n"
         "type, program, fileExists, publisher, signature, signer, file, taskManager,\n"
         "enabled, since, reason, problem, takenFrom.\n"
         "Exit codes: 0 listed, 1 a location could not be read, 2 bad arguments.\n"},
        {CommandName::Status, "status", OptJson, 0, 0, "status [--json]",
         "the guard, the log-on instance and the count of each state",
         "Tells whether the guard is on, whether a log-on instance of Keelhold runs in this\n"
         "Windows session, and how many entries are in each state.\n\n"
         "  --json          one JSON object\n\n"
         "Exit codes: 0, or 3 when entries wait in Appeared; 2 bad arguments.\n"},
        {CommandName::Guard, "guard", OptJson | OptYes, 1, 1,
         "guard on|off|status [--yes] [--json]",
         "switch the guard on or off, or tell whether it is on",
         "Switches the guard as the main window's switch does. \"on\" takes every current entry\n"
         "this account may change into Keelhold's allowed entries, writes Keelhold's own Run\n"
         "value and records the scheduled tasks and services that stand now; the log-on\n"
         "instance guards from the next log-on. \"off\" puts the allowed entries back into\n"
         "their Run keys; a running log-on instance ends within ten seconds. \"status\" tells\n"
         "whether the guard is on and whether a log-on instance runs.\n\n"
         "Entries that start for all users need an administrator: without one, \"on\" and\n"
         "\"off\" change nothing and end with exit code 5, unless --yes says to switch for\n"
         "this user's own entries only (the others stay as they are).\n\n"
         "  --yes           switch for this user's own entries when the others need an\n"
         "                  administrator\n"
         "  --json          status: one JSON object\n\n"
         "Exit codes: 0 switched (or already so), 1 refused (the message says what is left),\n"
         "2 bad arguments, 5 an elevated prompt is needed.\n"},
        {CommandName::History, "history", OptJson | OptCsv | OptScope | OptSince | OptName, 0, 0,
         "history [--json|--csv] [--since DATE] [--scope user|machine] [--name NAME]",
         "every change to what starts, newest first",
         "Lists the history of changes to what starts: what appeared, what the guard blocked,\n"
         "and what was allowed, hidden, disabled, enabled, edited, removed or put back, by\n"
         "whom (user, guard, console, setup, another program), newest first; also the guard\n"
         "switched on or off, a change another program made to Keelhold's own records, a\n"
         "program missing at log-on, and Keelhold installed, upgraded or uninstalled. The\n"
         "history keeps the newest 10,000 events of the last year of each scope.\n\n"
         "  --json          one JSON array of objects\n"
         "  --csv           CSV with a header line, as \"list\" writes it\n"
         "  --since DATE    events at or after DATE: 2026-12-01 or 2026-12-01T08:00:00Z (UTC)\n"
         "  --scope SCOPE   user, machine or all (the default)\n"
         "  --name NAME     events of entries of that name only (letter case ignored)\n\n"
         "Fields: time (ISO 8601 UTC), action, scope, location, name, command, by, and where\n"
         "known oldCommand, publisher and the rule that let a new entry through.\n"
         "Exit codes: 0 listed, 1 the history could not be read, 2 bad arguments.\n"},
        {CommandName::Allow, "allow", OptState, 1, 2, "allow [--state STATE] LOCATION NAME",
         "let an appeared or disabled entry start again",
         "Allows an entry that appeared (or was disabled): with the guard on it goes into\n"
         "Keelhold's allowed entries, with the guard off back into its Run key. With the guard\n"
         "on, an entry still in its Run key is taken into the allowed entries.\n"},
        {CommandName::Block, "block", OptState, 1, 2, "block [--state STATE] LOCATION NAME",
         "take a current or allowed entry out and record it as appeared",
         "Blocks a current or allowed entry as the guard does: it leaves its Run key (or the\n"
         "allowed entries) and is recorded under Appeared, from where \"allow\" brings it back.\n"},
        {CommandName::Disable, "disable", OptState, 1, 2, "disable [--state STATE] LOCATION NAME",
         "move a current or allowed entry into the disabled entries",
         "Disables a current or allowed entry: it moves into Keelhold's disabled entries and\n"
         "no longer starts; \"enable\" brings it back.\n"},
        {CommandName::Enable, "enable", OptState, 1, 2, "enable [--state STATE] LOCATION NAME",
         "let a disabled or appeared entry start again",
         "Enables a disabled (or appeared) entry: with the guard on it goes into Keelhold's\n"
         "allowed entries, with the guard off back into its Run key.\n"},
        {CommandName::Remove, "remove", OptState | OptYes, 1, 2,
         "remove [--yes] [--state STATE] LOCATION NAME", "delete an entry where it is",
         "Deletes an entry where it is, after a question that --yes answers (without a console\n"
         "to ask at, --yes is needed). Unlike \"disable\" it leaves nothing to enable: only\n"
         "the history keeps its value, from where Keelhold's window can put it back.\n"},
        {CommandName::Service, "service", OptJson, 0, 1, "service [--json] [on]",
         "what the guard service says of you and of all users' entries",
         "Asks the Keelhold Guard service (installed for all users) over its pipe: who you\n"
         "are as the service sees you (taken from the connection, not from anything sent),\n"
         "whether it guards your entries and all users' entries, and for how many users it\n"
         "holds a part. Only the service's own process is asked: a program that holds the\n"
         "pipe's name in its place is refused.\n\n"
         "  on              let the service guard your entries from now on (no administrator\n"
         "                  rights needed: switching the guard off needs them)\n"
         "  --json          one JSON object\n\n"
         "Exit codes: 0 answered, 1 the service does not run or did not answer, 2 bad\n"
         "arguments.\n"},
        {CommandName::Rules, "rules", OptJson | OptYes | OptScope | OptName | OptRule, 1, 2,
         "rules list [--json] | add [RULE OPTIONS] | remove ID | updates on|off|status",
         "the rules that let new entries through without an alert",
         "Lists, adds or removes the rules that let a new entry through without an alert: it\n"
         "goes straight into the allowed entries and the history says which rule let it.\n"
         "A rule matches a program signed by a publisher (a signature that verifies), a\n"
         "program path pattern, an entry-name pattern, or several of these together. A rule\n"
         "without a publisher lets any program at its path through and needs a path pattern;\n"
         "a program that runs other code (cmd, rundll32, powershell, ...) matches only a rule\n"
         "that names its exact command line. Patterns take * and ?; paths take environment\n"
         "variables such as %ProgramFiles% and %LOCALAPPDATA%. The defaults that ship are\n"
         "listed with the others and can be removed.\n\n"
         "  rules add [--publisher P] [--path PATTERN] [--name PATTERN] [--command LINE]\n"
         "            [--place ALIAS,...] [--scope user|machine|all] [--yes]\n"
         "  rules remove ID [--scope user|machine]\n"
         "  rules updates on|off|status [--yes]: whether a changed allowed entry whose new\n"
         "            program is signed by the same publisher passes (on by default)\n\n"
         "  --publisher P   the signer's name, as the signature names it\n"
         "  --path PATTERN  the program file (\"%ProgramFiles%\\Contoso\\*\")\n"
         "  --name PATTERN  the entry's name (\"Contoso_*\")\n"
         "  --command LINE  the exact command line\n"
         "  --place ALIAS   only these places (HCU\\RUN, HLM\\RUN32, ...); every Run key when\n"
         "                  not given\n"
         "  --scope SCOPE   user (the default): your own entries, kept with your settings;\n"
         "                  machine or all: entries for all users (all: and yours), kept\n"
         "                  where only administrators write\n"
         "  --yes           add without asking (a rule lets programs start unasked)\n"
         "  --json          list: one JSON array of objects\n\n"
         "Exit codes: 0 done, 1 refused, 2 bad arguments or a rule that would let too much\n"
         "through, 4 no such rule, 5 an elevated prompt is needed.\n"},
        {CommandName::Export, "export", 0, 1, 1, "export FILE",
         "write both stores and the settings to a JSON document",
         "Writes both stores (the user's and the machine's allowed, disabled and appeared\n"
         "entries, with their types and data) and this user's Keelhold settings into one\n"
         "versioned JSON document. FILE - writes it to standard output.\n\n"
         "Exit codes: 0 written, 1 the file could not be written, 2 bad arguments.\n"},
        {CommandName::Import, "import", OptDryRun, 1, 1, "import [--dry-run] FILE",
         "merge a document written by export",
         "Merges a document written by \"export\" into this computer, entry by entry: an entry\n"
         "not here is recorded in its state, one here in another state is moved into it (by\n"
         "the move rule: written first, deleted where it was only after), and one where\n"
         "another value of the same name stands is a conflict, reported and left as it is.\n"
         "Allowed entries go where this computer keeps them: Keelhold's allowed entries with\n"
         "the guard on, their Run keys with the guard off. Settings missing here are added;\n"
         "the guard switch itself is not imported. FILE - reads standard input.\n\n"
         "  --dry-run       show what would be done; change nothing\n\n"
         "Exit codes: 0 merged, 1 a change was refused or the document is not readable,\n"
         "2 bad arguments, 5 an elevated prompt is needed, 6 conflicts were left.\n"},
    };
    // A reference into the static table, so CommandSpec pointers and string_views taken from it
    // stay valid for the whole run.
    return table;
}

// Returns nullptr for Help and Version, which have no row. commandHelpText then falls back to the
// general help.
const CommandSpec* findCommand(CommandName id) {
    for (const CommandSpec& command : commandTable())
        if (command.id == id)
            return &command;
    return nullptr;
}

// Comparison ignores letter case, so "LIST" and "List" both find list.
const CommandSpec* findCommand(std::string_view word) {
    for (const CommandSpec& definition : commandTable())
        if (equalsIgnoringCase(definition.word, word))
            return &definition;
    return nullptr;
}

// The three help words are recognised both as the first argument and anywhere after the command.
bool isHelpWord(std::string_view arg) {
    return arg == "--help" || arg == "-h" || arg == "/?";
}

// These five commands get OptState, the composite-name synopsis line, the operand and exit-code
// help texts, and their own operand-count error.
bool isEntryCommand(CommandName id) {
    return id == CommandName::Allow || id == CommandName::Block || id == CommandName::Disable ||
           id == CommandName::Enable || id == CommandName::Remove;
}

// Splits "--name=value" into its two parts; a plain argument has no value part.
std::pair<std::string, std::optional<std::string>> splitOption(const std::string& arg) {
    // A value is split off only from an argument that starts with "--" and contains '=', at the
    // first '='. Example: "--path=C:\a=b" becomes ("--path", "C:\a=b"). "-y=1" stays whole, so it
    // is not the -y flag.
    const size_t eq = arg.find('=');
    if (!arg.starts_with("--") || eq == std::string::npos)
        return {arg, std::nullopt};
    return {arg.substr(0, eq), arg.substr(eq + 1)};
}

// Each part is trimmed. An empty text gives one empty part, and "a,,b" gives three parts, the
// middle one empty. Example: "current, allowed" gives {"current", "allowed"}.
std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        // When no comma is left, comma is npos, so the count is huge and substr takes the rest of
        // the text.
        parts.push_back(trim(text.substr(start, comma - start)));
        if (comma == std::string::npos)
            return parts;
        start = comma + 1;
    }
}

// Reads one option of the command into the request; the error text when it does not fit.
std::string readOption(const CommandSpec& definition, const std::string& name,
                       const std::function<std::optional<std::string>()>& value, Request& req) {
    // The value callback is invoked only by options that take a value. A plain flag therefore
    // never consumes the next argument.
    const auto allowed = [&](unsigned option) { return (definition.options & option) != 0; };
    const std::string where = " (\"" + std::string(definition.word) + "\")";
    // --json and --csv exclude each other, but repeating the same one is accepted.
    if ((name == "--json" && allowed(OptJson)) || (name == "--csv" && allowed(OptCsv))) {
        const OutputFormat format = name == "--json" ? OutputFormat::Json : OutputFormat::Csv;
        if (req.format != OutputFormat::Text && req.format != format)
            return "choose one of --json and --csv";
        req.format = format;
        return {};
    }
    // -y is the only short option. parseArguments hands it here because it starts with "-".
    if ((name == "--yes" || name == "-y") && allowed(OptYes)) {
        req.yes = true;
        return {};
    }
    if (name == "--dry-run" && allowed(OptDryRun)) {
        req.dryRun = true;
        return {};
    }
    if (name == "--raw" && allowed(OptRaw)) {
        req.raw = true;
        return {};
    }
    // The value is compared case-folded, so "USER" works. "all" clears the scope, and scopeGiven
    // still records that a scope was named.
    if (name == "--scope" && allowed(OptScope)) {
        const auto text = value();
        if (!text)
            return "--scope needs a value: user, machine or all";
        const std::string folded = foldCase(*text);
        req.scopeGiven = true;
        if (folded == "user")
            req.scope = Scope::User;
        else if (folded == "machine")
            req.scope = Scope::Machine;
        else if (folded == "all")
            req.scope.reset();
        else
            return "unknown scope \"" + *text + "\": user, machine or all";
        return {};
    }
    // Each --state replaces any earlier one. Where a filter is allowed, "all" among the parts
    // clears the set and ends reading, so "current,all" means every state. For OptState the set
    // must hold one state: "current,allowed" fails, while "current,current" collapses to one and
    // passes.
    if (name == "--state" && (allowed(OptStates) || allowed(OptState))) {
        const auto text = value();
        if (!text)
            return "--state needs a value: current, allowed, disabled, appeared" +
                   std::string(allowed(OptStates) ? " or all" : "");
        req.states.clear();
        for (const std::string& part : splitCommas(*text)) {
            if (allowed(OptStates) && equalsIgnoringCase(part, "all")) {
                req.states.clear();
                return {};
            }
            const auto state = parseStateName(foldCase(part));
            if (!state)
                return "unknown state \"" + part + "\": current, allowed, disabled, appeared" +
                       std::string(allowed(OptStates) ? " or all" : "");
            req.states.insert(*state);
        }
        if (allowed(OptState) && req.states.size() != 1)
            return "--state names one state here" + where;
        return {};
    }
    // The full ISO form is tried first. A ten-character text that fails is retried with
    // "T00:00:00Z" appended, which reads a bare date as midnight UTC of that day.
    if (name == "--since" && allowed(OptSince)) {
        const auto text = value();
        if (!text)
            return "--since needs a date: 2026-12-01 or 2026-12-01T08:00:00Z";
        auto since = parseIsoUtc(*text);
        if (!since && text->size() == 10)
            since = parseIsoUtc(*text + "T00:00:00Z");
        if (!since)
            return "not a date \"" + *text + "\": 2026-12-01 or 2026-12-01T08:00:00Z (UTC)";
        req.since = *since;
        return {};
    }
    // Repeating --publisher, --path or --command keeps the last value. Each --place adds its
    // comma-separated aliases to those already given.
    if (allowed(OptRule) &&
        (name == "--publisher" || name == "--path" || name == "--command" || name == "--place")) {
        const auto text = value();
        if (!text)
            return name + " needs a value";
        if (name == "--publisher")
            req.publisher = *text;
        else if (name == "--path")
            req.path = *text;
        else if (name == "--command")
            req.commandLine = *text;
        else
            for (const std::string& place : splitCommas(*text))
                req.places.push_back(place);
        return {};
    }
    // --name is accepted only by the commands whose spec has OptName; the value is stored as
    // given.
    if (name == "--name" && allowed(OptName)) {
        const auto text = value();
        if (!text)
            return "--name needs an entry's name";
        req.name = *text;
        return {};
    }
    // The command word is named because the same option may be valid for another command.
    return "unknown option " + name + where;
}

} // namespace

// Help and Version have no table row, so their words are supplied here. An id with no row gives an
// empty view.
std::string_view commandWord(CommandName command) {
    if (command == CommandName::Help)
        return "help";
    if (command == CommandName::Version)
        return "--version";
    const CommandSpec* definition = findCommand(command);
    return definition ? definition->word : std::string_view();
}

// The steps run in a fixed order: a help word first, then --version, the command word, a help word
// anywhere later, options and operands, the --raw check, and the operand count. The first error
// ends parsing, with no request.
ParseResult parseArguments(const std::vector<std::string>& args) {
    ParseResult result;
    if (args.empty()) {
        result.error = "no command given";
        return result;
    }
    const std::string& first = args.front();
    // "help" alone gives the Help request with help unset. "help list" gives command List with
    // help set, which asks for that command's own text.
    if (isHelpWord(first) || equalsIgnoringCase(first, "help")) {
        Request req;
        req.command = CommandName::Help;
        if (args.size() > 2) {
            result.error = "\"help\" takes at most one command";
            return result;
        }
        if (args.size() == 2) {
            const CommandSpec* definition = findCommand(args[1]);
            if (!definition) {
                result.error = "unknown command \"" + args[1] + "\"";
                return result;
            }
            req.command = definition->id;
            req.help = true;
        }
        result.request = req;
        return result;
    }
    if (first == "--version") {
        if (args.size() > 1) {
            result.error = "--version takes nothing after it";
            return result;
        }
        // Only the command is set; every other field keeps its default.
        result.request = Request{CommandName::Version};
        return result;
    }
    const CommandSpec* definition = findCommand(first);
    if (!definition) {
        result.error = "unknown command \"" + first + "\"";
        return result;
    }
    Request req;
    req.command = definition->id;
    // Help wins over every other argument: "list --jsn --help" explains list.
    if (std::any_of(args.begin() + 1, args.end(),
                    [](const std::string& a) { return isHelpWord(a); })) {
        req.help = true;
        result.request = req;
        return result;
    }
    // After "--", every argument is an operand, even if it starts with "-".
    bool operandsOnly = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is an operand, which export and import take as standard output and input.
        // Options and operands may come in any order.
        if (operandsOnly || arg == "-" || !arg.starts_with("-")) {
            req.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            operandsOnly = true;
            continue;
        }
        auto [name, inlineValue] = splitOption(arg);
        // An inline value is used first. Otherwise the next argument is taken unless it starts
        // with "--". Taking it advances i, so the outer loop skips it. Example: "--name -x" takes
        // "-x" as the name, while "--scope --json" leaves --scope without a value.
        const auto value = [&, inlineValue = inlineValue]() -> std::optional<std::string> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 < args.size() && !args[i + 1].starts_with("--"))
                return args[++i];
            return std::nullopt;
        };
        // readOption returns an empty string on success. Any text is the error, and it stops
        // parsing.
        const std::string error = readOption(*definition, name, value, req);
        if (!error.empty()) {
            result.error = error;
            return result;
        }
    }
    // Only CSV guards its cells, so only CSV can be asked not to.
    if (req.raw && req.format != OutputFormat::Csv) {
        result.error = "--raw goes with --csv only";
        return result;
    }
    const std::string word(definition->word);
    // For the commands with maxOperands 0, minOperands is also 0, so only too many operands reach
    // that branch and front() always exists there. The last branch covers every command not
    // handled above.
    if (req.operands.size() < definition->minOperands ||
        req.operands.size() > definition->maxOperands) {
        if (isEntryCommand(definition->id))
            result.error = "\"" + word +
                           "\" names one entry: LOCATION NAME, or the composite name "
                           "NAME}{ORIGIN}{LOCATION";
        else if (definition->maxOperands == 0)
            result.error = "\"" + word + "\" takes no operand (\"" + req.operands.front() + "\")";
        else if (definition->id == CommandName::Rules)
            result.error = "\"rules\" takes list, add or remove ID";
        else
            result.error = "\"" + word + "\" takes one FILE";
        return result;
    }
    result.request = req;
    return result;
}

// One synopsis line per table row, in table order, then the line for help and --version.
std::string usageText() {
    std::string text = "Usage: keelholdc COMMAND [OPTIONS]\n";
    for (const CommandSpec& definition : commandTable())
        text += "  keelholdc " + std::string(definition.synopsis) + "\n";
    text += "  keelholdc help [COMMAND] | --version\n";
    return text;
}

// Each command word is padded to the widest word plus two spaces, so the summaries line up. The
// widest words have seven letters, so "list" gets five spaces.
std::string helpText() {
    std::string text =
        "keelholdc: Keelhold's command line. It lists what starts when a user logs on to\n"
        "Windows and acts on it, as the main window does, with texts scripts can read.\n\n"
        "Usage: keelholdc COMMAND [OPTIONS]\n\nCommands:\n";
    size_t width = 0;
    for (const CommandSpec& definition : commandTable())
        width = std::max(width, definition.word.size());
    for (const CommandSpec& definition : commandTable())
        text += "  " + std::string(definition.word) +
                std::string(width + 2 - definition.word.size(), ' ') +
                std::string(definition.summary) + "\n";
    text += "\n" + std::string(kEntryOperands) +
            "\nOutput is UTF-8. \"keelholdc help COMMAND\" or \"keelholdc COMMAND --help\" "
            "explains one command.\n\n"
            "Exit codes: 0 done, 1 refused or failed, 2 bad arguments, 3 entries wait in\n"
            "Appeared (status), 4 no such entry, 5 an elevated prompt is needed, 6 conflicts\n"
            "were left (import).\n";
    return text;
}

// Help, Version and any id without a row get the general help. The entry commands add the
// composite synopsis, the operand text, the --yes line (remove only), the --state line and their
// exit codes.
std::string commandHelpText(CommandName command) {
    const CommandSpec* definition = findCommand(command);
    if (!definition)
        return helpText();
    std::string text = "Usage: keelholdc " + std::string(definition->synopsis) + "\n";
    if (isEntryCommand(command))
        text += "       keelholdc " + std::string(definition->word) +
                " [OPTIONS] NAME}{ORIGIN}{LOCATION\n";
    text += "\n" + std::string(definition->details);
    if (isEntryCommand(command)) {
        text += "\n" + std::string(kEntryOperands);
        if (command == CommandName::Remove)
            text += "\n  --yes           answer the question with yes\n";
        text += "\n  --state STATE   current, allowed, disabled or appeared\n\n" +
                std::string(kActionExitCodes);
    }
    return text;
}

} // namespace keelhold::cli
