// The commands: list, status, guard, the entry actions, export and import.
#include "cli/RuleCommands.h"
#include "cli/Commands.h"
#include "cli/HistoryOutput.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "cli/Actions.h"
#include "cli/Arguments.h"
#include "cli/EntryCatalog.h"
#include "cli/EntryOutput.h"
#include "cli/ExitCodes.h"
#include "cli/Transfer.h"
#include "guard/GuardSwitch.h"
#include "services/Settings.h"
#include "services/Text.h"

namespace keelhold::cli {

namespace {

// An operand of "-" means standard output for export and standard input for import, instead of a
// file path.
constexpr std::string_view kStandardStream = "-";

// Joins major, minor and revision with dots, so 2, 1 and 0 give "2.1.0".
std::string versionText(const Version& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
           std::to_string(v.revision);
}

// Narrows the catalog by the requested states and scope (no states and no scope keep everything),
// adds file facts, then prints in the chosen format.
int listCommand(CliHost& host, const Request& req) {
    Engine& ctx = host.ctx;
    auto entries = filterEntries(gatherEntries(ctx), req.states, req.scope);
    const auto listed = withFileFacts(std::move(entries), ctx.env, ctx.fs, host.facts);
    switch (req.format) {
    case OutputFormat::Json:
        host.console.out(entriesAsJson(listed));
        break;
    case OutputFormat::Csv:
        host.console.out(entriesAsCsv(listed, req.raw));
        break;
    case OutputFormat::Text:
        host.console.out(entriesAsTable(listed));
        break;
    }
    // Messages kept by the UI while gathering mean some store could not be read: the listing
    // already printed stays, but they go to standard error and the exit code is Failed.
    if (!host.ui.messages().empty()) {
        tellKept(host);
        return exit_code::Failed;
    }
    return exit_code::Done;
}

int statusCommand(CliHost& host, const Request& req) {
    // Every state starts at zero so that each one is printed, even a state with no entries.
    std::map<EntryState, int> counts;
    for (EntryState state : kAllStates)
        counts[state] = 0;
    for (const CatalogEntry& e : gatherEntries(host.ctx))
        ++counts[e.state];
    const bool guard = host.ctx.state.isGuardEnabled;
    // The log-on check is optional on the host; without it the instance is reported as not
    // running.
    const bool logon = host.logonInstanceRunning && host.logonInstanceRunning();
    const int appeared = counts[EntryState::Appeared];
    if (req.format == OutputFormat::Json) {
        nlohmann::ordered_json status = nlohmann::ordered_json::object();
        status["guardEnabled"] = guard;
        status["logonInstanceRunning"] = logon;
        nlohmann::ordered_json byState = nlohmann::ordered_json::object();
        for (EntryState state : kAllStates)
            byState[std::string(stateName(state))] = counts[state];
        status["counts"] = std::move(byState);
        host.console.out(status.dump(2) + "\n");
    } else {
        std::string text = std::string("Guard: ") + (guard ? "on" : "off") + "\n" +
                           "Log-on instance: " +
                           (logon ? "runs in this session" : "does not run in this session") + "\n";
        for (EntryState state : kAllStates) {
            std::string label(stateName(state));
            // Capitalizes by ASCII arithmetic, which needs state names to begin with a lowercase
            // letter: "appeared" becomes "Appeared".
            label[0] = static_cast<char>(label[0] - 'a' + 'A');
            text += label + ": " + std::to_string(counts[state]) + "\n";
        }
        if (appeared > 0)
            text += std::to_string(appeared) + (appeared == 1 ? " entry waits" : " entries wait") +
                    " in Appeared: \"keelholdc list --state appeared\" shows "
                    "them.\n";
        host.console.out(text);
    }
    tellKept(host);
    // Entries waiting in Appeared give their own exit code, so a script can tell without reading
    // the output.
    return appeared > 0 ? exit_code::AppearedWaiting : exit_code::Done;
}

// The service's words for a part's switch, as a user reads them.
std::string partText(const std::string* word) {
    // A missing field or "none" means the user has no part yet; only "on" reads as guarded, and
    // any other word reads as off.
    if (!word || *word == "none")
        return "not met yet (the service takes a user's part when the user logs on)";
    return *word == "on" ? "guarded by the service" : "not guarded by the service (off)";
}

// With no operand it only reports the service's status. With "on", in any case, it first asks the
// service to take over this user's part, reports what moved and what stayed, and then still prints
// the status.
int serviceCommand(CliHost& host, const Request& req) {
    if (!host.service) {
        host.console.err("keelholdc: this system has no guard service.\n");
        return exit_code::Failed;
    }
    bool incomplete = false;
    // Any operand other than "on" is a usage error, and the service is never asked.
    if (!req.operands.empty()) {
        if (foldCase(req.operands.front()) != "on") {
            host.console.err("keelholdc: service takes on or nothing, not \"" +
                             req.operands.front() + "\".\n");
            return exit_code::Usage;
        }
        const ServiceAnswer on = host.service->ask(kServiceOpSwitchOn, {});
        const std::string* reason = on.field("reason");
        if (!on.status.ok()) {
            host.console.err("keelholdc: the guard service did not switch your part on: " +
                             (reason ? *reason : on.status.detail) + " (" +
                             codeText(on.status.code) + ").\n");
            return exit_code::Failed;
        }
        host.console.out("The guard service guards your entries now.\n");
        const auto count = [&on](const char* name) {
            const std::string* n = on.field(name);
            // Counts come back as decimal text; a missing field counts as zero, and so does text
            // that strtoul cannot parse.
            return n ? std::strtoul(n->c_str(), nullptr, 10) : 0ul;
        };
        if (const unsigned long moved = count("moved"))
            host.console.out(std::to_string(moved) +
                             (moved == 1 ? " record was" : " records were") +
                             " moved from your own store into the service's.\n");
        if (const unsigned long left = count("left"))
            host.console.err(
                "keelholdc: " + std::to_string(left) +
                (left == 1 ? " allowed entry, rule or known value stays"
                           : " allowed entries, rules or known values stay") +
                " in your own store, where any of your programs could have written them: they "
                "do not start until an administrator brings them over (run \"keelholdc service "
                "on\" as administrator).\n");
        // Conflicts and refused moves are reported together: 2 conflicts and 1 failure give "3
        // records could not be moved".
        const unsigned long kept = count("conflicts") + count("failed");
        if (kept)
            host.console.err("keelholdc: " + std::to_string(kept) +
                             (kept == 1 ? " record" : " records") +
                             " could not be moved and stay in your own store (one of the same "
                             "name differs in the service's store, or the move was refused).\n");
        // A reason that comes with a successful switch means the move was partial, so it is
        // reported as a note rather than ending the command.
        if (reason)
            host.console.err("keelholdc: not everything could be moved: " + *reason + ".\n");
        // Told, and the status below still says where the guard stands.
        incomplete = kept > 0 || reason != nullptr;
    }
    const ServiceAnswer answer = host.service->ask(kServiceOpStatus, {});
    if (!answer.status.ok()) {
        host.console.err("keelholdc: the guard service did not answer: " + answer.status.detail +
                         " (" + codeText(answer.status.code) + ").\n");
        return exit_code::Failed;
    }
    if (req.format == OutputFormat::Json) {
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        // The JSON form passes on every field the service answered, in its order; invalid UTF-8 in
        // a value is replaced instead of making dump throw.
        for (const auto& [name, value] : answer.fields)
            out[name] = value;
        host.console.out(out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
                         "\n");
        return incomplete ? exit_code::Failed : exit_code::Done;
    }
    const std::string* sid = answer.field("sid");
    const std::string* elevated = answer.field("elevated");
    const std::string* users = answer.field("users");
    std::string text = "The guard service runs.\n";
    // Only the exact value "1" counts as elevated; a missing field reads as not elevated.
    text += "You: " + (sid && !sid->empty() ? *sid : std::string("(not known)")) +
            (elevated && *elevated == "1" ? ", elevated" : ", not elevated") + "\n";
    text += "Your entries: " + partText(answer.field("user-guard")) + "\n";
    const std::string* machine = answer.field("machine-guard");
    // The all-users part has no "not met yet" case: anything but "on" reads as off.
    text += std::string("All users' entries: ") +
            (machine && *machine == "on" ? "guarded by the service"
                                         : "not guarded by the service (off)") +
            "\n";
    text += "Users with a part: " + (users ? *users : std::string("0")) + "\n";
    host.console.out(text);
    return incomplete ? exit_code::Failed : exit_code::Done;
}

std::string programsText(size_t n) {
    // 1 gives "1 startup program", 3 gives "3 startup programs".
    return n == 1 ? "1 startup program" : std::to_string(n) + " startup programs";
}

// Reads the history, passing the clock's current UTC seconds, and narrows it by --since, --scope
// and --name before printing it in the chosen format.
int historyCommand(CliHost& host, const Request& req) {
    if (!host.ctx.history) {
        host.console.err("keelholdc: this system keeps no history.\n");
        return exit_code::Failed;
    }
    const auto events = filtered(host.ctx.history->read(host.ctx.clock.utcSeconds()),
                                 HistoryFilter{req.since, req.scope, req.name});
    // Asked right after the read so that it reflects this read; a failed read still prints
    // whatever came back, but the exit code is Failed.
    const bool failed = host.ctx.history->lastReadFailed();
    switch (req.format) {
    case OutputFormat::Json:
        host.console.out(historyAsJson(events));
        break;
    case OutputFormat::Csv:
        host.console.out(historyAsCsv(events));
        break;
    case OutputFormat::Text:
        host.console.out(historyAsTable(events));
        break;
    }
    tellKept(host);
    return failed ? exit_code::Failed : exit_code::Done;
}

// The main window's switch, without its questions: --yes stands for "my programs only".
int guardCommand(CliHost& host, const Request& req) {
    // Relies on the parser having given guard at least one operand; the word is compared without
    // regard to case.
    const std::string what = foldCase(req.operands.front());
    const bool guard = host.ctx.state.isGuardEnabled;
    if (what == "status") {
        const bool logon = host.logonInstanceRunning && host.logonInstanceRunning();
        if (req.format == OutputFormat::Json) {
            nlohmann::ordered_json status = nlohmann::ordered_json::object();
            status["guardEnabled"] = guard;
            status["logonInstanceRunning"] = logon;
            host.console.out(status.dump(2) + "\n");
        } else {
            host.console.out(
                std::string("Guard: ") + (guard ? "on" : "off") + "\nLog-on instance: " +
                (logon ? "runs in this session" : "does not run in this session") + "\n");
        }
        tellKept(host);
        return exit_code::Done;
    }
    if (what != "on" && what != "off") {
        host.console.err("keelholdc: guard takes on, off or status, not \"" + req.operands.front() +
                         "\".\n");
        return exit_code::Usage;
    }
    const bool on = what == "on";
    // Switching to the state the guard is already in changes nothing and succeeds.
    if (on == guard) {
        host.console.out(std::string("The guard is ") + (on ? "on" : "off") + " already.\n");
        return exit_code::Done;
    }
    // When the switch would touch all-users entries that this process lacks the rights for, it
    // stops before changing anything, unless --yes accepts switching the user's own programs only.
    if (const size_t beyond = machineEntriesBeyondRights(host.ctx, on); beyond > 0 && !req.yes) {
        host.console.err("keelholdc: " + programsText(beyond) +
                         (on ? " on this computer start for all users; keeping them in "
                               "Keelhold's store needs an administrator."
                             : " in Keelhold's store start for all users; putting them back "
                               "into their Run keys needs an administrator.") +
                         " Nothing was changed. Run keelholdc from an elevated prompt, or give "
                         "--yes to switch for your own programs only.\n");
        return exit_code::NeedsAdministrator;
    }
    const SwitchOutcome outcome = on ? switchGuardOn(host.ctx) : switchGuardOff(host.ctx);
    // Not switching at all fails with the refusals. A switch that happened but left some refusals
    // prints the success line first and then still fails.
    if (!outcome.switched) {
        host.console.err("keelholdc: the guard was not switched " + what +
                         (outcome.refusals.empty() ? "." : ":\n" + outcome.refusals.text()) + "\n");
        return exit_code::Failed;
    }
    host.console.out(on ? "The guard is on. The log-on instance guards from the next log-on.\n"
                        : "The guard is off. A running log-on instance ends within ten "
                          "seconds.\n");
    if (!outcome.refusals.empty()) {
        host.console.err("keelholdc: not everything moved:\n" + outcome.refusals.text() + "\n");
        return exit_code::Failed;
    }
    tellKept(host);
    return exit_code::Done;
}

// Collects every entry and setting into one document, stamped with the host's time (empty when the
// host has no clock), and writes its JSON to the path or to standard output for "-".
int exportCommand(CliHost& host, const Request& req) {
    const std::string& path = req.operands.front();
    const ExportDocument doc =
        collectDocument(host.ctx, gatherEntries(host.ctx), host.now ? host.now() : "");
    std::vector<std::string> lossy;
    const std::string text = documentToJson(doc, &lossy);
    // Any UI message from the collection ends the command before anything is written, so no
    // partial export is produced.
    if (!host.ui.messages().empty()) {
        tellKept(host);
        host.console.err("keelholdc: not every store could be read; nothing was exported.\n");
        return exit_code::Failed;
    }
    // Names that are not valid Unicode are only warned about; the export still goes ahead.
    for (const std::string& name : lossy)
        host.console.err("keelholdc: note: the names of \"" + name +
                         "\" hold characters that are no Unicode text; the document carries them "
                         "as U+FFFD.\n");
    if (path == kStandardStream) {
        host.console.out(text);
        return exit_code::Done;
    }
    // A failed write reports the file layer's message and code and ends with Failed; the summary
    // is printed only after a write that succeeded.
    if (const FileResult written = host.files.replace(path, text); !written) {
        host.console.err("keelholdc: the export could not be written: " + written.message + " (" +
                         codeText(written.code) + ")\n");
        return exit_code::Failed;
    }
    // The summary counts keys across all settings sections: two sections with 3 and 4 keys give 7
    // settings.
    size_t settings = 0;
    for (const auto& [section, keys] : doc.settings)
        settings += keys.size();
    host.console.out("Exported " + std::to_string(doc.records.size()) + " records and " +
                     std::to_string(settings) + " settings to " + path + ".\n");
    return exit_code::Done;
}

// What the messages call the document.
std::string sourceName(const std::string& path) {
    return path == kStandardStream ? "standard input" : path;
}

// The file's first bytes, at most `most` of them, so that a file too large is refused without
// being read whole; the reason when it cannot be read, empty when it was.
std::string readFileHead(const std::string& path, size_t most, std::string& bytes) {
    // errno is cleared first so that a value left over from an earlier call is not reported as
    // this open's reason.
    bytes.clear();
    errno = 0;
    // Built from UTF-8, the path reaches the wide file calls on Windows unchanged.
    std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())),
                     std::ios::binary);
    if (!in)
        return errno ? std::generic_category().message(errno) : "it cannot be opened";
    // Reads in chunks of at most 64 KiB, each no larger than what is still allowed, so at most
    // `most` bytes are ever held.
    char buffer[65536];
    while (bytes.size() < most) {
        in.read(buffer, static_cast<std::streamsize>(std::min(sizeof buffer, most - bytes.size())));
        bytes.append(buffer, static_cast<size_t>(in.gcount()));
        // End of file ends the loop normally; reading past the end also sets failbit, so eof must
        // be tested before the general failure check.
        if (in.eof())
            break;
        if (!in)
            return errno ? std::generic_category().message(errno) : "it cannot be read";
    }
    return {};
}

// The document to import, or nothing once standard error has said why there is none.
std::optional<std::string> importText(CliHost& host, const std::string& path) {
    std::string text;
    if (path == kStandardStream) {
        // Asking for one byte past the limit shows an oversized input without reading all of it:
        // exactly kDocumentLimit bytes pass, and one more is refused.
        auto input = host.console.readAll(kDocumentLimit + 1);
        if (!input) {
            host.console.err("keelholdc: standard input could not be read; nothing was "
                             "imported.\n");
            return std::nullopt;
        }
        text = std::move(*input);
    } else if (const std::string error = readFileHead(path, kDocumentLimit + 1, text);
               !error.empty()) {
        host.console.err("keelholdc: " + path + " could not be read: " + error +
                         "; nothing was imported.\n");
        return std::nullopt;
    }
    // The shift gives the limit in whole MiB, so a limit of 16777216 bytes prints as 16 MB.
    if (text.size() > kDocumentLimit) {
        host.console.err("keelholdc: " + sourceName(path) + " is larger than " +
                         std::to_string(kDocumentLimit >> 20) +
                         " MB, the most an import reads; nothing was imported.\n");
        return std::nullopt;
    }
    return text;
}

// Reads and parses the document, then imports it against the entries present now; a dry run
// reports what would happen without changing anything.
int importCommand(CliHost& host, const Request& req) {
    const std::string& path = req.operands.front();
    const std::optional<std::string> text = importText(host, path);
    if (!text)
        return exit_code::Failed;
    const DocumentRead doc = documentFromJson(*text);
    if (!doc.doc) {
        host.console.err("keelholdc: " + sourceName(path) + ": " + doc.error +
                         ". Nothing was imported.\n");
        return exit_code::Failed;
    }
    // Only a real import holds interrupts, and the callback lets the import ask the console
    // whether one came.
    if (!req.dryRun)
        host.console.holdInterrupts();
    std::vector<CatalogEntry> here = gatherEntries(host.ctx);
    const ImportReport report = importDocument(host.ctx, *doc.doc, std::move(here), req.dryRun,
                                               [&] { return host.console.interrupted(); });
    std::string out;
    for (const std::string& line : report.lines)
        out += line + "\n";
    out += report.summary(req.dryRun) + "\n";
    host.console.out(out);
    int code = report.exitCode();
    // Stores that could not be read, kept as UI messages, turn a clean or conflict-only result
    // into Failed; other codes, such as NeedsAdministrator, stay as they are so that the advice
    // below still prints.
    if (!host.ui.messages().empty()) {
        tellKept(host);
        if (code == exit_code::Done || code == exit_code::Conflicts)
            code = exit_code::Failed;
    }
    if (code == exit_code::NeedsAdministrator)
        host.console.err("keelholdc: some records start for all users: run the import again from "
                         "a command prompt started with \"Run as administrator\" to bring them "
                         "in.\n");
    return code;
}

// Help for a command wins over running it. The five entry actions leave the switch and share
// runEntryCommand.
int run(CliHost& host, const Request& req) {
    if (req.help) {
        host.console.out(commandHelpText(req.command));
        return exit_code::Done;
    }
    switch (req.command) {
    case CommandName::Help:
        host.console.out(helpText());
        return exit_code::Done;
    case CommandName::Version:
        host.console.out("keelholdc " + versionText(host.ctx.exe.version) + "\n");
        return exit_code::Done;
    case CommandName::List:
        return listCommand(host, req);
    case CommandName::Status:
        return statusCommand(host, req);
    case CommandName::Guard:
        return guardCommand(host, req);
    case CommandName::History:
        return historyCommand(host, req);
    case CommandName::Rules:
        return rulesCommand(host, req);
    case CommandName::Service:
        return serviceCommand(host, req);
    case CommandName::Export:
        return exportCommand(host, req);
    case CommandName::Import:
        return importCommand(host, req);
    case CommandName::Allow:
    case CommandName::Block:
    case CommandName::Disable:
    case CommandName::Enable:
    case CommandName::Remove:
        break;
    }
    return runEntryCommand(host, req);
}

} // namespace

// Prints each kept UI message to standard error, then clears them so that a later call does not
// print them again.
void tellKept(CliHost& host) {
    for (const std::string& text : host.ui.messages())
        host.console.err(text + "\n");
    host.ui.clear();
}

// A parse error prints its reason and the short usage and returns Usage before any setting is
// read. Otherwise the guard's switch is loaded from settings first, because several commands read
// it; a missing setting counts as off, and only the exact True value turns it on.
int runCommandLine(CliHost& host, const std::vector<std::string>& args) {
    try {
        const ParseResult parsed = parseArguments(args);
        if (!parsed.request) {
            host.console.err("keelholdc: " + parsed.error + "\n\n" + usageText() +
                             "\"keelholdc help\" tells more.\n");
            return exit_code::Usage;
        }
        host.ctx.state.isGuardEnabled =
            host.ctx.settings.read(std::string(setting::SectionSettings),
                                   std::string(setting::KeyEnabled),
                                   std::string(setting::False)) == setting::True;
        return run(host, *parsed.request);
    } catch (const std::exception& e) {
        host.console.err(std::string("keelholdc: ") + e.what() + "\n");
    } catch (...) {
        host.console.err("keelholdc: an unexpected error ended the command.\n");
    }
    return exit_code::Failed;
}

} // namespace keelhold::cli
