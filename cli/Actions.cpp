// Finding the one entry a command names, and acting on it through the guard engine's own
// actions, as the main window does.
#include "cli/Actions.h"

#include <algorithm>

#include "cli/ExitCodes.h"
#include "guard/Actions.h"
#include "guard/Lister.h"
#include "guard/LocationNames.h"
#include "guard/Locations.h"
#include "guard/stores/Records.h"
#include "guard/Refusals.h"
#include "guard/sources/ScheduledEntries.h"
#include "guard/stores/StartupBaseline.h"
#include "services/Text.h"
#include "ui/EntryActions.h"

namespace keelhold::cli {

namespace {

using States = std::set<EntryState>;

// The states a command acts on.
States sourceStates(CommandName command, bool guardEnabled) {
    // Remove falls through to the default at the end and acts on an entry in any of the four
    // states. Allow also takes Current entries when the guard is on: an entry still in its Run key
    // is moved into the store.
    switch (command) {
    case CommandName::Disable:
    case CommandName::Block:
        return {EntryState::Current, EntryState::Allowed};
    case CommandName::Enable:
        return {EntryState::Disabled, EntryState::Appeared};
    case CommandName::Allow:
        // With the guard on, a current entry still in its Run key is taken into the store.
        if (guardEnabled)
            return {EntryState::Appeared, EntryState::Disabled, EntryState::Current};
        return {EntryState::Appeared, EntryState::Disabled};
    default:
        break;
    }
    // Remove and any other command act on every state. Because of this, an entry that was found
    // always gives Remove a source, so the "nothing to do" branch of runEntryCommand never applies
    // to it.
    return {EntryState::Current, EntryState::Allowed, EntryState::Disabled, EntryState::Appeared};
}

// The states in which the command has nothing left to do.
States doneStates(CommandName command, bool guardEnabled) {
    // runEntryCommand consults this only when no found entry is in a source state. A done state
    // then turns the command into a success with nothing changed. Remove and the default get an
    // empty set, so no state counts as done for them.
    switch (command) {
    case CommandName::Disable:
        return {EntryState::Disabled};
    case CommandName::Block:
        return {EntryState::Appeared};
    case CommandName::Enable:
        return {EntryState::Current, EntryState::Allowed};
    case CommandName::Allow:
        // With the guard on, a Current entry is still a source for Allow (see sourceStates), so
        // only Allowed counts as done. With the guard off, an entry back in its Run key (Current)
        // is as allowed as it gets.
        if (guardEnabled)
            return {EntryState::Allowed};
        return {EntryState::Allowed, EntryState::Current};
    default:
        break;
    }
    return {};
}

// The names come in kAllStates order, whatever order the set holds them in. One state gives its
// name alone, two give "A and B", three give "A, B and C", and an empty set gives an empty string.
std::string joinStates(const States& states) {
    std::vector<std::string> names;
    for (EntryState s : kAllStates)
        if (states.count(s))
            names.emplace_back(stateName(s));
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            out += i + 1 == names.size() ? " and " : ", ";
        out += names[i];
    }
    return out;
}

// Duplicates collapse, so two records in the same state yield a single state. runEntryCommand
// relies on this to tell "several states" apart from "several records in one state".
States statesOf(const std::vector<const CatalogEntry*>& entries) {
    States states;
    for (const CatalogEntry* e : entries)
        states.insert(e->state);
    return states;
}

// A blank value name is shown as kNoDescription, so the quotes never enclose nothing. The location
// alias is turned into its readable name.
std::string describe(const std::string& name, const std::string& location) {
    return "\"" + (isBlank(name) ? std::string(kNoDescription) : name) + "\" (" +
           readableLocation(location) + ")";
}

std::string describe(const CatalogEntry& e) {
    return describe(e.row.valueName, e.row.location.alias());
}

// The action, as the main window runs it on the entry: the same question before a removal,
// the engine's action, and its refusals kept by the console's user interface.
void perform(CliHost& host, CommandName command, const CatalogEntry& entry) {
    // Remove keeps the default Action::Remove and the title kAppName. The title of Allow is the
    // same as that of Enable.
    const EntryRow& row = entry.row;
    Action action = Action::Remove;
    std::string title(kAppName);
    switch (command) {
    case CommandName::Disable:
        action = Action::Disable;
        title = "Disable Entry";
        break;
    case CommandName::Enable:
        action = Action::Enable;
        title = "Enable Entry";
        break;
    case CommandName::Allow:
        action = Action::Allow;
        title = "Enable Entry";
        break;
    case CommandName::Block:
        action = Action::Block;
        title = "Block Entry";
        break;
    case CommandName::Remove:
        // The question goes through host.ui, which runEntryCommand has set to assume yes when
        // --yes was given. On cancel nothing is applied, and the unanswered check afterwards picks
        // the exit code.
        if (!host.ui.okCancel("Do you really want to delete " + row.name + " ?", title))
            return;
        break;
    // The non-entry commands never reach apply.
    default:
        return;
    }
    // false is passed as tellOutcome's first flag. runEntryCommand reads host.ui after this
    // returns (elevation, unanswered, messages) to pick its exit code.
    tellOutcome(host.ctx, host.ui, false, row, apply(host.ctx, row, action), title);
}

// Allow and Enable share the default text, which depends on whether the guard is on.
std::string doneText(CommandName command, bool guardEnabled) {
    switch (command) {
    case CommandName::Disable:
        return "is disabled now.";
    case CommandName::Block:
        return "is blocked now; it waits under Appeared.";
    case CommandName::Remove:
        return "was removed.";
    default:
        break;
    }
    return guardEnabled ? "is allowed now; Keelhold starts it at log-on."
                        : "is back in its Run key and starts at log-on.";
}

} // namespace

// Two operands are always read as location and name, with no origin or composite. A single operand
// must parse as a composite name. Any other count yields nothing, although parseArguments already
// limits entry commands to one or two operands.
std::optional<EntryName> entryNameOf(const std::vector<std::string>& operands) {
    if (operands.size() == 2)
        return EntryName{operands[0], operands[1], std::nullopt, std::nullopt};
    if (operands.size() != 1)
        return std::nullopt;
    const auto parts = parseCompositeName(operands[0]);
    if (!parts)
        return std::nullopt;
    return EntryName{parts->location, parts->name, parts->origin, operands[0]};
}

// A composite name that equals a stored record's own held name (any case) counts as exact without
// any location check. Otherwise the location must match ignoring case, and the origin must match
// exactly when given. Example: entries "Tool" and "tool" in HCU\RUN. "Tool" matches only the first
// exactly; "TOOL" matches neither exactly, so both are returned as folded matches.
std::vector<const CatalogEntry*> matchingEntries(const std::vector<CatalogEntry>& entries,
                                                 const EntryName& name) {
    std::vector<const CatalogEntry*> exact;
    std::vector<const CatalogEntry*> folded;
    for (const CatalogEntry& e : entries) {
        if (name.composite && !e.store.empty() &&
            equalsIgnoringCase(e.row.held.name, *name.composite)) {
            exact.push_back(&e);
            continue;
        }
        if (!equalsIgnoringCase(e.row.location.alias(), name.location) ||
            (name.origin && *name.origin != e.row.origin))
            continue;
        if (e.row.valueName == name.name)
            exact.push_back(&e);
        else if (equalsIgnoringCase(e.row.valueName, name.name))
            folded.push_back(&e);
    }
    // Folded matches are used only when nothing matched exactly, just as the registry compares
    // names.
    return exact.empty() ? folded : exact;
}

int runEntryCommand(CliHost& host, const Request& request) {
    const auto name = entryNameOf(request.operands);
    if (!name) {
        // entryNameOf fails only for a single operand, so front() is that operand.
        host.console.err("keelholdc: \"" + request.operands.front() +
                         "\" is no composite name (NAME}{ORIGIN}{LOCATION); name the entry by "
                         "LOCATION NAME\n");
        return exit_code::Usage;
    }
    const std::vector<CatalogEntry> entries = gatherEntries(host.ctx);
    std::vector<const CatalogEntry*> found = matchingEntries(entries, *name);
    const std::string what = describe(name->name, name->location);
    // The name is searched in every location, ignoring case, and each location is collected once.
    // The hint then lists where such entries are; otherwise it points to "list".
    if (found.empty()) {
        // A 32-bit installer's entry lands in HLM\RUN32, not where one looks first.
        std::vector<std::string> elsewhere;
        for (const CatalogEntry& e : entries)
            if (equalsIgnoringCase(e.row.valueName, name->name) &&
                std::find(elsewhere.begin(), elsewhere.end(), e.row.location) == elsewhere.end())
                elsewhere.push_back(e.row.location.alias());
        std::string hint = "; \"keelholdc list\" shows every entry";
        if (!elsewhere.empty()) {
            hint = "; entries of that name are in:";
            for (const std::string& location : elsewhere)
                hint += " " + location + " (" + readableLocation(location) + ")";
        }
        host.console.err("keelholdc: there is no entry " + what + hint + ".\n");
        return exit_code::NoSuchEntry;
    }
    // These are taken before the --state filter, so the message can say which states the entry
    // really is in.
    const States foundStates = statesOf(found);
    if (!request.states.empty()) {
        // --state narrows the matches. An empty filter leaves every match in place.
        std::erase_if(found,
                      [&](const CatalogEntry* e) { return !request.states.count(e->state); });
        if (found.empty()) {
            host.console.err("keelholdc: " + what + " is not " + joinStates(request.states) +
                             "; it is " + joinStates(foundStates) + ".\n");
            return exit_code::NoSuchEntry;
        }
    }
    const CommandName command = request.command;
    const bool guard = host.ctx.state.isGuardEnabled;
    // Only entries in a state this command acts on become sources. This set is the one the "acts
    // on" message names.
    const States from = sourceStates(command, guard);
    std::vector<const CatalogEntry*> sources;
    for (const CatalogEntry* e : found)
        if (from.count(e->state))
            sources.push_back(e);
    const std::string verb(commandWord(command));
    // If no found entry is a source, one found entry in a done state makes the command a success
    // (exit Done) with nothing changed. Otherwise the state mismatch is reported as NoSuchEntry.
    if (sources.empty()) {
        const States done = doneStates(command, guard);
        for (const CatalogEntry* e : found)
            if (done.count(e->state)) {
                host.console.out(describe(*e) + " is " + std::string(stateName(e->state)) +
                                 " already; nothing to do.\n");
                return exit_code::Done;
            }
        host.console.err("keelholdc: " + what + " is " + joinStates(statesOf(found)) + "; \"" +
                         verb + "\" acts on " + joinStates(from) + " entries.\n");
        return exit_code::NoSuchEntry;
    }
    // The command acts on exactly one entry. Sources in differing states ask for --state. Several
    // sources in one state list their held record names, which the composite form of the operand
    // can name exactly.
    if (sources.size() > 1) {
        const States states = statesOf(sources);
        if (states.size() > 1) {
            host.console.err("keelholdc: " + what + " is " + joinStates(states) +
                             "; say which with --state.\n");
        } else {
            std::string records;
            for (const CatalogEntry* e : sources)
                records += "\n  " + e->row.held.name;
            host.console.err("keelholdc: there are " + std::to_string(sources.size()) + " " +
                             std::string(stateName(*states.begin())) + " records of " + what +
                             "; name one by its record name:" + records + "\n");
        }
        return exit_code::NoSuchEntry;
    }
    const CatalogEntry& entry = *sources.front();
    // Startup folder items and scheduled entries are refused with exit Failed before anything is
    // changed.
    if (entry.isStartupItem()) {
        host.console.err("keelholdc: " + describe(entry) + " is the item \"" + entry.startupFile +
                         "\" of a Startup folder. Keelhold takes such items into the Run key "
                         "of their scope when it lists its current entries (open Keelhold "
                         "once); then \"" +
                         verb + "\" acts on that entry. Nothing was changed.\n");
        return exit_code::Failed;
    }

    if (isScheduledEntry(entry.row)) {
        host.console.err("keelholdc: " + describe(entry) + " is a " +
                         (isTaskLocation(entry.row.location) ? "scheduled task" : "service") +
                         "; keelholdc lists it, and Keelhold's window switches it. Nothing was "
                         "changed.\n");
        return exit_code::Failed;
    }
    // Interrupts are held before the change starts. The ui is cleared so that its messages and
    // answers belong to this action only. --yes is handed to the ui to answer the removal
    // question.
    host.console.holdInterrupts();
    host.ui.clear();
    host.ui.setAssumeYes(request.yes);
    perform(host, command, entry);
    // The order of the checks sets the exit code: a needed elevation wins, then an unanswered
    // question, then any kept refusal message.
    if (host.ui.elevationNeeded()) {
        tellKept(host);
        host.console.err("keelholdc: this change needs an elevated prompt: run keelholdc from a "
                         "command prompt started with \"Run as administrator\". Nothing was "
                         "changed.\n");
        return exit_code::NeedsAdministrator;
    }
    if (host.ui.unanswered()) {
        host.console.err("keelholdc: " + describe(entry) +
                         " was not removed: confirm with --yes (there is no console to ask "
                         "at).\n");
        return exit_code::Failed;
    }
    if (!host.ui.messages().empty()) {
        tellKept(host);
        return exit_code::Failed;
    }
    // The registry says whether it happened: the entry has left where it was.
    const Slot was = listedSlot(entry.row);
    const ReadResult still = host.ctx.reg.aReadValue(was.where.alias(), was.name);
    if (still.value && sameStoredValue(*still.value, storedValueOf(entry.row))) {
        host.console.err("keelholdc: " + describe(entry) + " was not " +
                         (command == CommandName::Remove ? std::string("removed") : "changed") +
                         ".\n");
        return exit_code::Failed;
    }
    // Reached only when the value has left its slot. The text depends on the command and, for
    // Allow and Enable, on the guard.
    host.console.out(describe(entry) + " " + doneText(command, guard) + "\n");
    return exit_code::Done;
}

} // namespace keelhold::cli
