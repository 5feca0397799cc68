// The History view's rows, its menu's choices and the Put Back and Undo they lead to.
#include "ui/HistoryView.h"

#include <array>
#include <cctype>
#include <exception>

#include "guard/history/HistoryUndo.h"
#include "guard/Lister.h"
#include "guard/LocationNames.h"
#include "services/Text.h"
#include "ui/EntryActions.h"

namespace keelhold {

namespace {

// Turns stored history events into the History view's cells and tool tips, and decides which Put
// Back or Undo a row offers. An Undo is offered only when no lower-indexed event concerns the same
// entry; running it looks the entry up again in the listed views and applies the undo's action
// through the engine. HistoryView keeps the events last read with a notice for a missing, empty or
// unreadable history, and reads them again after each choice it runs, finished or thrown, before
// anything is told.
bool isSetup(const HistoryEvent& e) {
    return e.unknownAction.empty() &&
           (e.action == HistoryAction::Installed || e.action == HistoryAction::Upgraded ||
            e.action == HistoryAction::Uninstalled);
}

// "guard-on" as a sentence starts: "Guard on".
std::string wordAsText(std::string word) {
    // Only the first character is capitalised; an empty word comes back empty.
    for (char& c : word)
        if (c == '-')
            c = ' ';
    if (!word.empty())
        word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    return word;
}

std::string actionText(const HistoryEvent& e) {
    // An action word with no case here is kept in unknownAction and shown as stored, so such
    // events still read.
    if (!e.unknownAction.empty())
        return wordAsText(e.unknownAction);
    switch (e.action) {
    case HistoryAction::Hidden:
        return "Alerts hidden";
    case HistoryAction::Edited:
        return "Command changed";
    case HistoryAction::Changed:
        return "New command allowed";
    case HistoryAction::Updated:
        return "Updated by its publisher";
    case HistoryAction::Renewed:
        return "Written again by its program";
    case HistoryAction::CameBack:
        return "Put back by its program";
    case HistoryAction::GuardOn:
        return "Guard switched on";
    case HistoryAction::GuardOff:
        return "Guard switched off";
    case HistoryAction::TamperFound:
        return "Changed by another program";
    case HistoryAction::MissingAtLogon:
        return "Disabled: file missing at log-on";
    case HistoryAction::Installed:
        return "Keelhold installed";
    case HistoryAction::Upgraded:
        return "Keelhold upgraded";
    case HistoryAction::Uninstalled:
        return "Keelhold uninstalled";
    default:
        // The rest read well as they are stored; an action added later at least shows.
        return wordAsText(historyActionWord(e));
    }
}

// Setup and the guard switch name no entry: the row names Keelhold (and its version).
std::string entryText(const HistoryEvent& e) {
    // A burst or named event uses historyEntryText; a setup event with a version shows the
    // application title and that version; other events without a location name Keelhold, and those
    // with a location but no name show blank.
    if (!e.name.empty() || e.burst)
        return historyEntryText(e);
    if (isSetup(e) && !e.command.empty())
        return std::string(kAppName) + " " + e.command;
    return e.location.empty() ? std::string(kAppName) : std::string();
}

} // namespace

std::string historyEntryText(const HistoryEvent& e) {
    // A burst stands for entries folded into one row: count 3 gives "3 more entries"; a named
    // event with count 4 gives "name (4 times)".
    if (e.burst)
        return std::to_string(e.count) + (e.count == 1 ? " more entry" : " more entries");
    if (e.count > 1)
        return e.name + " (" + std::to_string(e.count) + " times)";
    return e.name;
}

namespace {

std::string locationText(const HistoryEvent& e) {
    // Without a location only the scope tells whom the event concerns.
    if (e.location.empty())
        return e.scope == Scope::Machine ? "All users" : "Current user";
    return readableLocation(e.location);
}

std::string byText(HistoryActor actor) {
    switch (actor) {
    case HistoryActor::User:
        return "User";
    case HistoryActor::Guard:
        return "Guard";
    case HistoryActor::Console:
        return "Command line";
    case HistoryActor::Setup:
        return "Setup";
    case HistoryActor::AnotherProgram:
        return "Another program";
    }
    // Reached only for an actor value outside the listed cases.
    return wordAsText(historyActorWord(actor));
}

bool sameEntry(const HistoryEvent& a, const HistoryEvent& b) {
    // An event without a location matches nothing, so setup and guard-switch events never keep an
    // older change from being undone. Location and value name compare without case, subkey
    // exactly.
    return !a.location.empty() && equalsIgnoringCase(a.location, b.location) &&
           equalsIgnoringCase(a.valueName, b.valueName) && a.subkey == b.subkey;
}

// The view the event's change left the entry in; the others follow, since a later change that
// went unrecorded (an older version's, another program's) may have moved it.
std::array<EntryView, 3> viewsToSearch(const HistoryEvent& e) {
    switch (e.action) {
    case HistoryAction::Disabled:
    case HistoryAction::MissingAtLogon:
        return {EntryView::Disabled, EntryView::Current, EntryView::Appeared};
    case HistoryAction::Blocked:
        return {EntryView::Appeared, EntryView::Current, EntryView::Disabled};
    default:
        return {EntryView::Current, EntryView::Disabled, EntryView::Appeared};
    }
}

ActionOutcome said(ActionOutcome::Result result, std::string message) {
    ActionOutcome out;
    out.result = result;
    out.message = std::move(message);
    return out;
}

std::string quoted(const HistoryEvent& e) {
    return "\"" + entryText(e) + "\"";
}

} // namespace

const std::vector<HistoryColumnSpec>& historyColumns() {
    // Built once on first call and shared afterwards; this order is the columns' order.
    static const std::vector<HistoryColumnSpec> columns = {
        {HistoryColumn::Time, "Time", 1700},   {HistoryColumn::Action, "Action", 1900},
        {HistoryColumn::Entry, "Entry", 1900}, {HistoryColumn::Location, "Location", 2600},
        {HistoryColumn::By, "By", 1300},
    };
    return columns;
}

std::string historyCellText(const HistoryEvent& event, HistoryColumn column,
                            const DateText& dates) {
    switch (column) {
    case HistoryColumn::Time:
        return dateText(dates, event.time);
    case HistoryColumn::Action:
        return actionText(event);
    case HistoryColumn::Entry:
        return entryText(event);
    case HistoryColumn::Location:
        return locationText(event);
    case HistoryColumn::By:
        return byText(event.by);
    }
    return {};
}

std::string historyToolTip(const HistoryEvent& event) {
    std::string tip;
    // Empty texts add no line, and newlines go only between lines, so the tip has no trailing
    // break.
    const auto line = [&tip](const std::string& label, const std::string& text) {
        if (text.empty())
            return;
        if (!tip.empty())
            tip += "\n";
        tip += label + text;
    };
    // Setup events keep versions in command and oldCommand, so they get only the version lines.
    if (isSetup(event)) {
        line("Version ", event.command);
        line("Earlier version ", event.oldCommand);
        return tip;
    }
    // With an old command present the command is labelled new, so the pair reads as before and
    // after.
    line(event.oldCommand.empty() ? "Command: " : "New command: ", event.command);
    line("Old command: ", event.oldCommand);
    line("Publisher: ", event.publisher);
    line("Location: ", event.location);
    return tip;
}

std::vector<HistoryChoice> historyChoices(const std::vector<HistoryEvent>& events, size_t index) {
    // An index out of range offers nothing.
    if (index >= events.size())
        return {};
    const HistoryEvent& event = events[index];
    const Undo undo = undoOf(event);
    // Put Back is offered whatever the other events say about the entry; only Undo is checked
    // against them.
    if (undo.kind == UndoKind::PutBack)
        return {HistoryChoice::PutBack};
    if (undo.kind == UndoKind::None)
        return {};
    // Events at lower indices count as newer; if any of them concerns the same entry no Undo is
    // offered, so only an entry's latest change can be undone.
    for (size_t newer = 0; newer < index; ++newer)
        if (sameEntry(events[newer], event))
            return {};
    return {HistoryChoice::Undo};
}

std::string historyChoiceCaption(HistoryChoice choice, const HistoryEvent& event) {
    if (choice == HistoryChoice::PutBack)
        return "Put Back";
    // As Windows names its undo: by the change it takes back.
    switch (event.action) {
    case HistoryAction::Disabled:
    case HistoryAction::MissingAtLogon:
        return "Undo Disable";
    case HistoryAction::Enabled:
        return "Undo Enable";
    case HistoryAction::Allowed:
        return "Undo Allow";
    case HistoryAction::Blocked:
        return "Undo Block";
    case HistoryAction::Edited:
        return "Undo Edit";
    case HistoryAction::Changed:
    case HistoryAction::Updated:
        return "Undo Change";
    case HistoryAction::PutBack:
        return "Undo Put Back";
    default:
        return "Undo";
    }
}

std::optional<EntryRow> listedEntryOf(Engine& engine, const HistoryEvent& event) {
    // Views go in viewsToSearch's order; within one, a row at the same location, value name and
    // subkey that is also held as the event says wins at once, else the first such row is returned
    // before the next view is tried. E.g. a Blocked event whose entry now sits only in Current
    // returns that Current row.
    for (const EntryView view : viewsToSearch(event)) {
        std::optional<EntryRow> byName;
        for (EntryRow& row : viewRows(engine, view)) {
            if (!equalsIgnoringCase(row.location.alias(), event.location) ||
                !equalsIgnoringCase(row.valueName, event.valueName) ||
                row.subkeyEntry != event.subkey)
                continue;
            // Where the event says it is held, when the view has it there.
            if (row.held == event.held)
                return std::move(row);
            if (!byName)
                byName = std::move(row);
        }
        if (byName)
            return byName;
    }
    return std::nullopt;
}

ActionOutcome runHistoryChoice(Engine& engine, const HistoryEvent& event, HistoryChoice choice) {
    const Undo undo = undoOf(event);
    ActionOutcome out;
    // Put Back runs for an explicit choice or when the event's undo is itself a put back, without
    // looking the entry up.
    if (choice == HistoryChoice::PutBack || undo.kind == UndoKind::PutBack) {
        out = putBack(engine, event);
    } else if (undo.kind == UndoKind::None) {
        return said(ActionOutcome::Result::NotForThisKind,
                    "This change of " + quoted(event) + " cannot be undone.");
    } else if (const auto entry = listedEntryOf(engine, event)) {
        // The undo acts on the row as listed now, with the action and command undoOf derived from
        // the event.
        out = apply(engine, *entry, undo.action, undo.command);
    } else {
        return said(ActionOutcome::Result::Refused,
                    quoted(event) +
                        " is no longer listed anywhere, so its change cannot be undone. "
                        "Nothing was changed.");
    }
    // An Already outcome without a message of its own gets one naming the entry, so the telling
    // always has text.
    if (out.result == ActionOutcome::Result::Already && out.message.empty())
        out.message = quoted(event) + " is already as that would leave it. Nothing was changed.";
    return out;
}

void HistoryView::refresh() {
    // Both are cleared first, so a read that throws or finds nothing leaves no earlier rows
    // behind.
    events_.clear();
    notice_.clear();
    History* history = ctx_.engine.history;
    // No history object at all gets its own notice, apart from an empty or unreadable history.
    if (!history) {
        notice_ = kNoHistory;
    } else {
        try {
            events_ = history->read(ctx_.engine.clock.utcSeconds());
            // An empty read is told apart by lastReadFailed: a failed read shows unreadable, not
            // empty.
            if (events_.empty())
                notice_ = history->lastReadFailed() ? kHistoryUnreadable : kHistoryEmpty;
        } catch (const std::exception&) {
            events_.clear();
            notice_ = kHistoryUnreadable;
        }
    }
    // The callback runs after every refresh, whichever notice was set.
    if (onRefresh_)
        onRefresh_();
}

std::vector<HistoryChoice> HistoryView::choices(size_t index) const {
    return historyChoices(events_, index);
}

void HistoryView::run(const HistoryEvent& event, HistoryChoice choice) {
    const std::string title = historyChoiceCaption(choice, event);
    // The entry as the telling names it: by the event's name, where the event left it.
    EntryRow entry;
    entry.name = entryText(event);
    entry.valueName = event.valueName;
    entry.location = event.location;
    entry.held = event.held;
    ActionOutcome outcome;
    try {
        outcome = runHistoryChoice(ctx_.engine, event, choice);
    } catch (const std::exception& e) {
        // The view is read again before the message, so the history behind it already shows what
        // is there now.
        refresh();
        ctx_.ui.messageBox("Keelhold could not finish that. The history and the lists show what "
                           "is there now.\n\nDetails: " +
                               std::string(e.what()),
                           title);
        return;
    }
    // The list behind the telling already shows what the change did.
    refresh();
    // noDialogs is passed on so tellOutcome can tell the outcome without a dialog when the window
    // asks for none.
    tellOutcome(ctx_.engine, ctx_.ui, ctx_.window.noDialogs, entry, outcome, title);
}

} // namespace keelhold
