// Putting a removed entry back and choosing the action that undoes a change.
#include "guard/history/HistoryUndo.h"

#include "guard/history/HistoryRecording.h"
#include "guard/stores/Records.h"
#include "guard/Rights.h"

namespace keelhold {

namespace {

// An outcome carrying only a result and an optional message; no moves and no refusals.
ActionOutcome outcome(ActionOutcome::Result result, std::string message = {}) {
    ActionOutcome out;
    out.result = result;
    out.message = std::move(message);
    return out;
}

} // namespace

// The checks run in order: a plain removal event, then a place with a key, then the right to
// change its scope, and only then the write. An event with an `unknownAction` is refused like any
// other kind.
ActionOutcome putBack(Engine& engine, const HistoryEvent& removed) {
    if (removed.action != HistoryAction::Removed || !removed.unknownAction.empty())
        return outcome(ActionOutcome::Result::NotForThisKind,
                       "Only a removed entry can be put back.");
    const auto place = removed.held.where.place();
    if (!place || !place->key())
        return outcome(ActionOutcome::Result::NotForThisKind,
                       "\"" + removed.name +
                           "\" cannot be put back from the history: only entries kept as "
                           "registry values can. A removed task, service or Startup-folder "
                           "file is gone with its definition.");
    // Refused without a message; nothing has been written at this point.
    if (!mayChange(engine, place->scope()))
        return outcome(ActionOutcome::Result::NeedsAdministrator);
    std::optional<std::string> fullName;
    // A record whose name was shortened keeps its full name beside it.
    if (place->storeKind() && removed.held.name.rfind(removed.valueName + "}{", 0) != 0)
        fullName = removed.valueName;
    const MoveOutcome written =
        writeValue(engine.reg, removed.held, {removed.type, removed.data}, fullName);
    ActionOutcome out;
    if (written.result == MoveResult::Conflict) {
        out.result = ActionOutcome::Result::Refused;
        out.message = "\"" + removed.name +
                      "\" was not put back: another value of that name stands in its place now. "
                      "Nothing was written over.";
        return out;
    }
    // The write's refusal is noted before the checks below, so a refused write carries its reason.
    out.refusals.add(removed.name, "put it back", written);
    if (!written.moved()) {
        out.result = ActionOutcome::Result::Refused;
        return out;
    }
    // Moved but not written means the same value already stands there: nothing changed and no
    // event is recorded.
    if (!written.written) {
        out.result = ActionOutcome::Result::Already;
        return out;
    }
    out.moves.push_back({Slot{}, removed.held});
    // The put-back event repeats the removed one, type and data included, under the current actor;
    // the old command is cleared.
    HistoryEvent back = removed;
    back.action = HistoryAction::PutBack;
    back.by = engine.actor;
    back.oldCommand.clear();
    if (engine.history)
        engine.history->record(std::move(back), engine.clock.utcSeconds());
    return out;
}

// Actions not listed, such as a put-back or an appearance, fall to the default and give
// UndoKind::None.
Undo undoOf(const HistoryEvent& event) {
    // A burst's counted rest names no entry: there is nothing it could take back.
    if (!event.unknownAction.empty() || event.burst)
        return {};
    switch (event.action) {
    case HistoryAction::Disabled:
    case HistoryAction::MissingAtLogon:
        return {UndoKind::Apply, Action::Enable, {}};
    case HistoryAction::Enabled:
    case HistoryAction::Allowed:
        return {UndoKind::Apply, Action::Disable, {}};
    case HistoryAction::Blocked:
        return {UndoKind::Apply, Action::Allow, {}};
    case HistoryAction::Edited:
    case HistoryAction::Changed:
    case HistoryAction::Updated:
        return {UndoKind::Apply, Action::Edit, event.oldCommand};
    case HistoryAction::Removed:
        return {UndoKind::PutBack, Action::Allow, {}};
    default:
        return {};
    }
}

} // namespace keelhold
