// The history events of the engine's changes, built from the rows and outcomes it already has.
#include "guard/history/HistoryRecording.h"

#include "services/Text.h"

namespace keelhold {

namespace {

// Copies the row's location, name, command, value name, subkey flag and held slot into a new
// event; the actor is the caller's `by`, and `time` is left for the history to stamp.
HistoryEvent eventOf(HistoryAction action, const EntryRow& entry, HistoryActor by) {
    HistoryEvent e;
    e.action = action;
    e.scope = entry.location.scope();
    e.location = entry.location.alias();
    e.name = entry.name;
    e.command = entry.command;
    e.by = by;
    e.valueName = entry.valueName;
    // Only a removal needs the value itself to put it back; the others keep the file small.
    if (action == HistoryAction::Removed) {
        e.type = entry.type;
        e.data = entry.data;
    }
    e.subkey = entry.subkeyEntry;
    e.held = entry.held;
    return e;
}

// A no-op when the engine has no history; otherwise the event is stamped with the engine clock's
// UTC seconds at the moment of writing.
void write(Engine& engine, HistoryEvent event) {
    if (engine.history)
        engine.history->record(std::move(event), engine.clock.utcSeconds());
}

// Maps each of the six listed actions to its history action; any Action value the switch does not
// name gives nullopt, and recordAction then writes nothing.
std::optional<HistoryAction> historyActionOf(Action action) {
    switch (action) {
    case Action::Allow:
        return HistoryAction::Allowed;
    case Action::Block:
        return HistoryAction::Blocked;
    case Action::Disable:
        return HistoryAction::Disabled;
    case Action::Enable:
        return HistoryAction::Enabled;
    case Action::Edit:
        return HistoryAction::Edited;
    case Action::Remove:
        return HistoryAction::Removed;
    }
    return std::nullopt;
}

} // namespace

void recordEntryChange(Engine& engine, HistoryAction action, const EntryRow& entry, HistoryActor by,
                       const std::string& oldCommand) {
    HistoryEvent e = eventOf(action, entry, by);
    e.oldCommand = oldCommand;
    write(engine, std::move(e));
}

void recordUpdate(Engine& engine, const EntryRow& now, const std::string& oldCommand,
                  const std::string& publisher) {
    HistoryEvent e = eventOf(HistoryAction::Updated, now, HistoryActor::Guard);
    e.oldCommand = oldCommand;
    e.publisher = publisher;
    write(engine, std::move(e));
}

void recordAllowedByRule(Engine& engine, const EntryRow& entry, const Slot& record,
                         const std::string& ruleId) {
    HistoryEvent e = eventOf(HistoryAction::AllowedByRule, entry, HistoryActor::Guard);
    e.held = record;
    e.rule = ruleId;
    write(engine, std::move(e));
}

// Checks for a history first, so no events are built when there is none. Both events go in one
// `record` call, so they share one timestamp: "appeared" by another program first, then the
// guard's block or disable.
void recordNewcomerHeld(Engine& engine, const EntryRow& entry, const Slot& record, StoreKind into) {
    if (!engine.history)
        return;
    std::vector<HistoryEvent> events;
    events.push_back(eventOf(HistoryAction::Appeared, entry, HistoryActor::AnotherProgram));
    events.push_back(
        eventOf(into == StoreKind::Disabled ? HistoryAction::Disabled : HistoryAction::Blocked,
                entry, HistoryActor::Guard));
    // Only the guard's event gets `record` as its held slot; the "appeared" event keeps the row's
    // own held slot from eventOf.
    events.back().held = record;
    engine.history->record(std::move(events), engine.clock.utcSeconds());
}

void recordAction(Engine& engine, Action action, const EntryRow& entry,
                  const ActionOutcome& outcome, const std::string& newCommand) {
    // Refused, already-done or failed outcomes leave no trace. The actor is `engine.actor`, so
    // changes made inside an ActingAs scope are written as that actor's.
    if (outcome.result != ActionOutcome::Result::Done || !engine.history)
        return;
    const auto historyAction = historyActionOf(action);
    if (!historyAction)
        return;
    HistoryEvent e = eventOf(*historyAction, entry, engine.actor);
    // Where it went, for "since when" beside its record; a removal keeps where it was.
    if (action != Action::Remove && !outcome.moves.empty() &&
        !outcome.moves.back().to.where.empty())
        e.held = outcome.moves.back().to;
    if (action == Action::Edit) {
        // As stored, quotes and all: Undo writes it back.
        e.oldCommand = entry.rawData;
        e.command = newCommand;
    }
    write(engine, std::move(e));
}

// The folded alias, a newline, then the folded name; two slots that differ only in letter case
// give the same key.
std::string arrivalKey(const Slot& slot) {
    return foldCase(slot.where.alias()) + "\n" + foldCase(slot.name);
}

// `try_emplace` never overwrites, so each key keeps the time of the first event read for it.
// Events with no held place, removals and "appeared" events are skipped.
std::map<std::string, int64_t> arrivalTimes(History& history, int64_t now) {
    std::map<std::string, int64_t> times;
    // Newest first: the first event naming a slot is the one that left the record there.
    for (const HistoryEvent& e : history.read(now))
        if (!e.held.where.empty() && e.action != HistoryAction::Removed &&
            e.action != HistoryAction::Appeared)
            times.try_emplace(arrivalKey(e.held), e.time);
    return times;
}

// Names no entry; the scope is always User, whichever instance switches the guard.
void recordGuardSwitch(Engine& engine, bool on) {
    HistoryEvent e;
    e.action = on ? HistoryAction::GuardOn : HistoryAction::GuardOff;
    e.scope = Scope::User;
    e.by = engine.actor;
    write(engine, std::move(e));
}

// The versions travel in the command fields: `version` in `command`, `oldVersion` in `oldCommand`;
// the actor is always Setup.
void recordSetup(Engine& engine, HistoryAction action, Scope scope, const std::string& version,
                 const std::string& oldVersion) {
    HistoryEvent e;
    e.action = action;
    e.scope = scope;
    e.command = version;
    e.oldCommand = oldVersion;
    e.by = HistoryActor::Setup;
    write(engine, std::move(e));
}

} // namespace keelhold
