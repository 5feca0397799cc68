// The entry launcher and its helpers.
#include "guard/launcher/Launcher.h"

#include <exception>
#include <vector>

#include "guard/history/HistoryRecording.h"
#include "guard/launcher/LibraryHost.h"
#include "guard/Lister.h"
#include "guard/Locations.h"
#include "guard/stores/RecordFlaws.h"
#include "guard/stores/RecordNotes.h"
#include "guard/stores/Records.h"
#include "guard/Refusals.h"
#include "guard/Rights.h"
#include "guard/sources/RunOnceEx.h"
#include "services/Text.h"

namespace keelhold {

namespace {

bool fromRunOnce(const EntryRow& row) {
    const auto place = row.origin.place();
    return place && (place->kind() == PlaceKind::RunOnce || place->kind() == PlaceKind::RunOnceEx);
}

void reportKeptRecord(Engine& ctx, const EntryRow& row, int32_t code) {
    ctx.problems.report(
        Problem{ProblemKind::RunOnceKept, row,
                Status::failed(code, Step::Delete, row.held.where.alias(), row.held.name)});
}

// True when the entry's program file can be found.
bool programFileExists(Engine& ctx, const EntryRow& row) {
    const std::string programFile =
        fnGetProgramFile(ctx.env, ctx.fs, fnExpandEnvVar(ctx.env, fnCleanCommand(row.rawData)));
    try {
        return ctx.fs.findFirst(programFile).has_value();
    } catch (const std::exception&) {
        return false;
    }
}

// A flawed record is never started. One that another program allowed is asked about by the
// guard's check, which follows; the others are told here.
void reportNotStarted(Engine& ctx, const EntryRow& row) {
    ctx.problems.report(Problem{ProblemKind::FlawedRecord, row, {}});
}

// An allowed entry whose program was not found goes with the disabled entries, by the move
// rule, with a note of when and why, so that the Disabled view can say so.
MoveOutcome disableMissing(Engine& ctx, const EntryRow& row) {
    const StoredValue value = storedValueOf(row);
    const RecordTarget target = recordTarget(ctx.reg, StoreKind::Disabled, row, value);
    const MoveOutcome outcome =
        moveValue(ctx.reg, listedSlot(row), target.place, value, target.fullName);
    if (outcome.moved())
        writeRecordNote(ctx.reg, target.place.where.alias(), target.place.name,
                        {ctx.clock.utcSeconds(), std::string(kReasonMissingAtLogon)});
    return outcome;
}

// Starts a section's command lines in their order; a library's function through the rundll32
// of the library's machine type. What stood in the way is told once, for the whole section.
void runSection(Engine& ctx, const EntryRow& row, const std::vector<RawValue>& section) {
    std::string problems;
    for (const SectionCommand& command : sectionCommands(section)) {
        std::string line = command.commandLine;
        if (!command.library.empty()) {
            const LibraryHost host =
                libraryHost(ctx.env, ctx.fs, ctx.reg.wow64View(), command.library);
            line = "\"" + host.rundll32 + "\" " + command.call;
            if (!host.problem.empty())
                problems += "\n\xE2\x80\xA2 " + command.commandLine + ": " + host.problem +
                            "; it was called through " + host.rundll32 + ".";
        }
        if (!fnRunProgram(ctx, fnExpandEnvVar(ctx.env, line), WindowStyle::NormalFocus))
            problems += "\n\xE2\x80\xA2 " + command.commandLine + ": it could not be started.";
    }
    if (!problems.empty())
        ctx.problems.report("section:" + row.held.where.alias() + "\n" + row.held.name,
                            "The RunOnceEx section \"" + row.name +
                                "\" ran once at log-on, as Windows runs them, but not every "
                                "command may have done its work:" +
                                problems);
}

} // namespace

size_t fnRunAllowedEntries(Engine& ctx) {
    size_t disabled = 0;
    try {
        const EntryRows rows = listEntries(ctx, ListMode::Allowed);
        std::string moved;
        Refusals refusals;
        for (const EntryRow& row : rows) {
            if (row.flaw != RecordFlaw::None) {
                reportNotStarted(ctx, row);
                continue;
            }
            // A value of another type than text starts nothing at Windows' own log-on either:
            // it stays allowed as it is, and its bytes are never taken for a command line.
            if (!row.subkeyEntry && row.type != kRegSz && row.type != kRegExpandSz)
                continue;
            bool missing = false;
            try {
                const LaunchResult launched = launchEntry(ctx, row);
                // A RunOnce entry is gone once tried, started or not, as Windows runs them.
                if (launched != LaunchResult::NotStarted)
                    continue;
                missing = !programFileExists(ctx, row);
            } catch (const std::exception&) {
                missing = true;
            }
            if (!missing) {
                // There, but Windows would not start it: it stays allowed and is tried again.
                ctx.problems.report(Problem{ProblemKind::NotStarted, row, {}});
                continue;
            }
            // Only what this instance may change is moved; the rest is told.
            if (!mayChange(ctx, row.held.where.scope())) {
                ctx.problems.report(Problem{ProblemKind::MissingNeedsAdministrator, row, {}});
                continue;
            }
            const MoveOutcome outcome = disableMissing(ctx, row);
            if (!outcome.moved()) {
                refusals.add(row.name, "move it into Disabled Entries", outcome);
                continue;
            }
            ++disabled;
            recordEntryChange(ctx, HistoryAction::MissingAtLogon, row, HistoryActor::Guard);
            moved += "\n\xE2\x80\xA2 \"" + row.name + "\": " + fnCleanCommand(row.rawData);
        }
        if (!moved.empty())
            ctx.problems.report(
                "missing-at-logon",
                std::string(disabled == 1 ? "The program of this entry was"
                                          : "The programs of these entries were") +
                    " not found at log-on, so Keelhold did not start " +
                    (disabled == 1 ? "it" : "them") + " and moved " +
                    (disabled == 1 ? "it" : "them") + " to Disabled Entries:" + moved +
                    "\n\nOnce the program is back (a drive connected, a program reinstalled), "
                    "open Keelhold, show Disabled Entries and tick the entry to start it at "
                    "log-on again.");
        if (!refusals.empty())
            ctx.problems.report("missing-refused:" + refusals.text(),
                                "Keelhold did not find a program at log-on, and could not move "
                                "its entry to Disabled Entries:\n" +
                                    refusals.text());
    } catch (const std::exception& e) {
        // What was started stays started; what was not is tried at the next log-on.
        ctx.problems.report(std::string("launch:") + e.what(),
                            "Keelhold stopped starting the allowed entries at log-on early; "
                            "those not started yet start at the next log-on.\n\nDetails: "
                            "fnRunAllowedEntries : " +
                                std::string(e.what()));
    }
    return disabled;
}

std::string startableCommand(const std::string& data) {
    const size_t start = data.find_first_not_of("!*");
    return start == std::string::npos ? std::string() : data.substr(start);
}

LaunchResult launchEntry(Engine& ctx, const EntryRow& row) {
    if (row.subkeyEntry) {
        // A RunOnceEx section runs once, whole: its record goes first, then its command lines
        // start one after another in their order.
        const auto section = unpackSubkey(row.data);
        if (!section)
            return LaunchResult::NotStarted;
        if (!row.held.where.empty()) {
            const int32_t removed = deleteValue(ctx.reg, listedSlot(row));
            if (removed != kErrorSuccess)
                reportKeptRecord(ctx, row, removed);
        }
        runSection(ctx, row, *section);
        return LaunchResult::RanOnce;
    }
    const std::string command = fnExpandEnvVar(ctx.env, startableCommand(row.rawData));
    if (!fromRunOnce(row) || row.held.where.empty())
        return fnRunProgram(ctx, command, WindowStyle::NormalFocus) ? LaunchResult::Started
                                                                    : LaunchResult::NotStarted;
    // "!" (after any "*") defers the deletion: Windows reads it from the value's name; setup
    // information files put it before the command, and Keelhold has always honoured that too.
    const auto defers = [](const std::string& text) {
        const size_t at = text.find_first_not_of('*');
        return at != std::string::npos && text[at] == '!';
    };
    const bool deferred = defers(row.valueName) || defers(row.rawData);
    if (!deferred) {
        // Removed first: it runs once even when the program fails or the session ends.
        const int32_t removed = deleteValue(ctx.reg, listedSlot(row));
        if (removed != kErrorSuccess)
            reportKeptRecord(ctx, row, removed);
        fnRunProgram(ctx, command, WindowStyle::NormalFocus);
        return LaunchResult::RanOnce;
    }
    // "!": the record stays until the program has started.
    if (!fnRunProgram(ctx, command, WindowStyle::NormalFocus))
        return LaunchResult::NotStarted;
    const int32_t removed = deleteValue(ctx.reg, listedSlot(row));
    if (removed != kErrorSuccess)
        reportKeptRecord(ctx, row, removed);
    return LaunchResult::RanOnce;
}

bool fnRunProgram(Engine& ctx, const std::string& command, WindowStyle style) {
    try {
        return ctx.processes.start(command, style);
    } catch (const std::exception&) {
        return false;
    }
}

std::string fnExpandEnvVar(const Environment& env, const std::string& command) {
    try {
        return expandVariables(env, command);
    } catch (const std::exception&) {
        return command;
    }
}

std::string fnGetEnvVar(const Environment& env, const std::string& name) {
    return env.get(name).value_or(std::string());
}

std::string fnGetProgramFile(const Environment& env, const FileSystem& fs,
                             const std::string& command) {
    const std::string t = foldCase(command);
    try {
        for (const char* ext : {".exe", ".bat", ".pif", ".cmd", ".scr"}) {
            const size_t at = t.find(ext);
            if (at != std::string::npos)
                return t.substr(0, at) + ext;
        }
        const size_t blank = t.find(' ');
        if (blank == std::string::npos)
            return t;
        const size_t next = t.find(' ', blank + 1);
        std::string word =
            t.substr(blank + 1, next == std::string::npos ? std::string::npos : next - blank - 1);
        const bool comma = t.find(',') != std::string::npos;
        if (comma)
            word = word.substr(0, word.find(','));
        // An empty word would make the wildcard match any file.
        if (word.empty())
            return t;
        const std::string windir = fnGetEnvVar(env, "windir");
        const std::string tries[] = {
            windir + "\\system32\\" + word + ".*",
            windir + "\\system32\\" + word,
            windir + "\\" + word + ".*",
            windir + "\\" + word,
        };
        for (const std::string& path : tries) {
            if (auto found = fs.findFirst(path))
                return comma ? path : *found;
        }
        return t;
    } catch (const std::exception&) {
        return t;
    }
}

} // namespace keelhold
