// The actions on one entry, whatever its kind and wherever it is now: one entry point, a typed
// outcome that says what moved where and what was refused and why. Questions, input boxes and
// the offer to restart as administrator belong to the caller (the window, keelholdc, the
// log-on instance): nothing here asks anyone anything.
#pragma once
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "guard/Engine.h"
#include "guard/stores/Records.h"
#include "guard/Refusals.h"
#include "services/EntryList.h"

namespace keelhold {

enum class Action {
    Allow,   // into the allowed entries (guard on) or back into its Run key (guard off)
    Block,   // into Appeared, as the guard blocks it
    Disable, // into the disabled entries (a task: disabled where it is)
    Enable,  // as Allow; a value Task Manager switched off is switched on where it is
    Edit,    // a new command line, where the entry is kept
    Remove,  // deleted (a task: its definition kept with the disabled entries first)
};

// One move the action made: the entry left `from` for `to`.
struct Move {
    Slot from;
    Slot to;
};

struct ActionOutcome {
    enum class Result {
        Done,               // it happened; `moves` says where the entry went
        Already,            // the entry is where the action puts it: nothing to do
        Refused,            // something was refused; `refusals` or `message` say what
        NeedsAdministrator, // it touches what starts for all users, without the rights: not tried
        NotForThisKind,     // the entry's kind does not do that; `message` says what does
    };
    Result result = Result::Done;
    std::vector<Move> moves;
    Refusals refusals;
    // In a sentence, where the kind tells its own (tasks, services, sections).
    std::string message;
    // A lesser step that did not follow (Task Manager's switch), told beside a Done.
    bool done() const { return result == Result::Done || result == Result::Already; }
};

// The process that does the actions on an engine's entries in its place (the guard service,
// which alone writes a protected store). It records them in its own history.
class ActionDelegate {
  public:
    virtual ~ActionDelegate() = default;
    virtual ActionOutcome apply(const EntryRow& entry, Action action,
                                const std::string& newCommand) = 0;
};

// The action's name where it travels ("allow", "block", ...), and back.
const char* actionName(Action action);
std::optional<Action> actionNamed(std::string_view name);

// Applies the action to the entry as it was listed (its row names where it is now). Edit takes
// the new command line. Every move writes its target first and deletes its source only when
// that write succeeded; a record of the same entry with the same value left in another store
// goes with it.
ActionOutcome apply(Engine& engine, const EntryRow& entry, Action action,
                    const std::string& newCommand = {});

// Changing the entry needs administrator rights this instance does not have: it starts for all
// users, or an earlier version kept its record for all users.
bool needsAdministrator(Engine& engine, const EntryRow& entry);

// The action in the words of "Could not ..." ("move it into Disabled Programs").
std::string actionWords(Action action, bool guardEnabled);

} // namespace keelhold
