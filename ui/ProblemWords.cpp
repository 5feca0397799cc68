// Problems in plain words, by the kind of start point they were met at.
#include "ui/ProblemWords.h"

#include "registry/Ledger.h"

#include "guard/Lister.h"
#include "guard/LocationNames.h"
#include "guard/Refusals.h"
#include "guard/stores/RecordFlaws.h"
#include "services/Text.h"

namespace keelhold {

namespace {

// Gives every message the same rendering of a status code, through codeText, for the "(code)"
// parts and the Details lines.
std::string code(const Status& status) {
    return codeText(status.code);
}

// Wraps the text in straight double quotes with no escaping, so a name that holds a quote is shown
// as it stands.
std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Words for an entry the guard could not hold. A failing step of Step::Record means the entry
// could not be recorded, so it was left in place; any other step means the take-out itself failed.
std::string notHeld(const Problem& problem) {
    const EntryRow& entry = problem.entry;
    const Status& status = problem.status;
    const bool unrecorded = status.step == Step::Record;
    const std::string where = readableLocation(entry.location);
    // An entry whose location has no kind is worded as a Run entry and ends in the shared Run-key
    // text below the switch.
    switch (entry.location.kind().value_or(PlaceKind::Run)) {
    case PlaceKind::Tasks:
        return unrecorded ? "The new scheduled task " + quoted(entry.name) +
                                " could not be recorded (" + code(status) +
                                "), so Keelhold left it enabled. It will run at the next log-on."
                          : "The new scheduled task " + quoted(entry.name) +
                                " could not be disabled: " + status.detail + " (" + code(status) +
                                "). It will run at the next log-on.";
    case PlaceKind::Services:
        // Services are named by entry.valueName, not entry.name as the other kinds are.
        return unrecorded
                   ? "The new service " + quoted(entry.valueName) + " could not be recorded (" +
                         code(status) + "), so Keelhold left it starting with Windows."
                   : "The new service " + quoted(entry.valueName) +
                         " could not be switched to start on demand (" + code(status) +
                         "). It starts with Windows.";
    case PlaceKind::LogonValue:
        // The value's data goes through visibleText before it is quoted, and a Details line gives
        // the place and the code.
        return quoted(entry.name) + " (" + where + ") holds " + quoted(visibleText(entry.rawData)) +
               ", which Keelhold could not take out: " + statusText(status) +
               ". Windows starts it at the next log-on.\n\nDetails: " + status.where + ", " +
               code(status);
    // These kinds leave the switch and share the Run-key wording below it.
    case PlaceKind::Run:
    case PlaceKind::RunOnce:
    case PlaceKind::RunOnceEx:
    case PlaceKind::StartupFolder:
    case PlaceKind::Store:
        break;
    }
    // For example, a Run entry "Updater" whose removal failed reads "\"Updater\" (place) could not
    // be removed from its Run key: reason. It stays in its Run key …", followed by a Details line
    // with status.where and the code.
    return quoted(entry.name) + " (" + where + ") " +
           (unrecorded ? "could not be recorded" : "could not be removed from its Run key") + ": " +
           statusText(status) +
           ". It stays in its Run key and will start at the next log-on.\n\nDetails: " +
           status.where + ", " + code(status);
}

// What a kind's list or baseline is, in words: "the scheduled tasks", "the services".
std::string whatIsListed(const EntryRow& of) {
    // A location without a kind counts as Run here too, so it gets the default wording.
    switch (of.location.kind().value_or(PlaceKind::Run)) {
    case PlaceKind::Tasks:
        return "the scheduled tasks that exist now";
    case PlaceKind::Services:
        return "the services that exist now";
    case PlaceKind::LogonValue:
        return "the log-on values that stand now";
    default:
        return "the entries that stand now";
    }
}

} // namespace

// Picks the wording by problem.kind; each case returns its own text. Only a kind that no case
// matches reaches statusText at the end.
std::string describe(const Problem& problem) {
    const Status& status = problem.status;
    switch (problem.kind) {
    case ProblemKind::NotHeld:
        return notHeld(problem);
    case ProblemKind::SwitchStayed:
        // The Details line names StartupApproved and the entry's valueName, the switch that stayed
        // behind.
        return quoted(problem.entry.name) + " (" + readableLocation(problem.entry.location) +
               ") was blocked, but Task Manager's switch for it could not be removed: " +
               statusText(status) +
               ". Should a value of that name come back, Task Manager may show it switched "
               "off.\n\nDetails: StartupApproved, " +
               problem.entry.valueName + ", " + code(status);
    case ProblemKind::PlaceUnreadable:
        // With a nonzero code, the message names the failing call (when status.where is set) and
        // the code. With code 0 there is no code to show, so status.detail goes into a Details
        // line instead.
        if (status.code != 0)
            return "Keelhold could not read " + quoted(readableLocation(problem.entry.location)) +
                   " (" + (status.where.empty() ? std::string() : status.where + ": ") +
                   code(status) +
                   "), so what it holds is neither listed nor started now. Another program may "
                   "have changed the key's permissions.";
        return "Keelhold could not read " + quoted(readableLocation(problem.entry.location)) +
               ", so what it holds is not listed now.\n\nDetails: " + status.detail;
    case ProblemKind::ListUnreadable:
        // Only a Tasks location gets the Task Scheduler wording with its retry note; any other
        // location, including one without a kind, gets the services wording.
        if (problem.entry.location.kind() == PlaceKind::Tasks)
            return "Keelhold could not read the Task Scheduler, so new scheduled tasks are not "
                   "guarded for now: " +
                   status.detail + " (" + code(status) + "). It tries again every few minutes.";
        return "Keelhold could not read the list of services, so new services are not guarded "
               "for now: " +
               status.detail + " (" + code(status) + ").";
    case ProblemKind::PartUnreadable:
        // status.detail here names the unreadable part itself.
        return "Keelhold could not read " + status.detail + " (" + code(status) +
               "); what it holds is not guarded while it cannot be read.";
    case ProblemKind::KnownNotWritten:
        // whatIsListed supplies the noun, for example "the services that exist now" for a Services
        // entry.
        return "Keelhold could not record " + whatIsListed(problem.entry) +
               "; it records them again at its next check.";
    case ProblemKind::NotStarted:
        // The command is shown after fnCleanCommand has cleaned the raw data, not as the raw data
        // itself.
        return quoted(problem.entry.name) +
               " was not started at log-on: Windows could not start its program (" +
               fnCleanCommand(problem.entry.rawData) +
               "). It stays allowed and is tried again at the next log-on.";
    case ProblemKind::FlawedRecord: {
        // flawSentence supplies the clause after "but". The invitation to open Keelhold is added
        // only when forTheLogOnly says the problem is not for the log alone.
        std::string text = quoted(problem.entry.name) + " (" +
                           fnCleanCommand(problem.entry.rawData) +
                           ") is in Keelhold's allowed entries, but " +
                           flawSentence(problem.entry) + ". Keelhold did not start it.";
        if (!forTheLogOnly(problem))
            text += " Open Keelhold to look at it or remove it.";
        return text;
    }
    case ProblemKind::MissingNeedsAdministrator:
        // Worded for an entry that starts for all users, where only an administrator may move it.
        return "The program of " + quoted(problem.entry.name) +
               " was not found at log-on, so it did not start. It starts for all users; moving "
               "it into Disabled Entries needs an administrator.";
    case ProblemKind::RunOnceKept:
        // The reason comes from refusalReason, from the status code and the entry's listed slot,
        // not from statusText.
        return quoted(problem.entry.name) +
               " came from a RunOnce key and should start only once, but its record could not "
               "be removed: " +
               refusalReason(status.code, listedSlot(problem.entry)) +
               ". It will start again at the next log-on.";
    }
    // The fallback: the bare status text, with no wording of its own.
    return statusText(status);
}

// The key is shown in full, "HKEY_CURRENT_USER\\" followed by kLedgerPath. kLedgerMissing gets the
// deleted-or-closed text; any other code gets the could-not-start text with that code.
std::string ledgerProblemText(int32_t code) {
    const std::string key = "HKEY_CURRENT_USER\\" + std::string(kLedgerPath);
    if (code == kLedgerMissing)
        return "Keelhold's record of its own writes (" + key +
               ") was deleted, or another program closed it. Keelhold does not rebuild it from "
               "what stands now: the allowed entries, hidden alerts and guard switch it finds "
               "are told as changed by another program, and an allowed entry does not start "
               "until you allow it again.";
    return "Keelhold could not start the record of its own writes (" + key + ": " + codeText(code) +
           "); until it can, it does not tell changes other programs make to its allowed "
           "entries, hidden alerts and guard switch.";
}

} // namespace keelhold
