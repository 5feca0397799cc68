// What the history can undo: a removed entry put back where it was, and the action that takes
// back an entry's last change.
#pragma once
#include <optional>

#include "guard/Actions.h"
#include "guard/history/History.h"

namespace keelhold {

// Writes a removed entry back into the key or store it was removed from, by the move rule's
// care: another value of that name standing there now is a conflict, told and never written
// over. Only entries kept as values or sections can be put back; a task, a service or a file
// of a Startup folder cannot.
ActionOutcome putBack(Engine& engine, const HistoryEvent& removed);

// The action that takes back the event's change on the entry as it is listed now: a disabled
// entry enabled, an enabled or allowed one disabled, a blocked one allowed, an edit edited back
// (the old command), a removal put back (see putBack); nothing for what cannot be undone (a put
// back is taken back by removing the entry again, which asks its own question).
enum class UndoKind { None, Apply, PutBack };
struct Undo {
    UndoKind kind = UndoKind::None;
    Action action = Action::Allow;
    std::string command; // the command an edit goes back to
};
Undo undoOf(const HistoryEvent& event);

} // namespace keelhold
