// Every kind of start point the guard holds, behind one interface: a value of a Run key (any of
// them, either registry view), a RunOnceEx section, an item of a Startup folder, a single value
// Windows reads at log-on (Winlogon's Shell, ...), a scheduled task and a service. And the one
// routine that holds an entry of any kind: its record is written first, then it is taken out of
// where it starts, and the record goes again when that is refused, so that nothing is ever held
// without a record or recorded without being held.
#pragma once
#include <optional>
#include <string>

#include "guard/Actions.h"
#include "guard/Engine.h"
#include "guard/stores/Records.h"
#include "services/EntryList.h"
#include "services/Status.h"

namespace keelhold {

// The record that keeps an entry in a store.
struct RecordPlan {
    Slot slot;
    StoredValue value;
    // The entry's full name, kept beside a record whose name had to be shortened.
    std::optional<std::string> fullName;
    // A record of that name with other data is the same entry as it stood before (a task or
    // service that changed its program): written over, not set beside.
    bool replaces = false;
};

// A change where the entry starts, and a lesser one that should have followed it (Task Manager's
// switch of a Run-key value); the first decides.
struct Change {
    Status status;
    Status followUp;
    bool ok() const { return status.ok(); }
};

class EntrySource {
  public:
    virtual ~EntrySource() = default;
    // Every current entry of this kind, as the current view lists it.
    virtual EntryRows list(Engine& engine) = 0;
    // The record that keeps the entry in the store of the kind for its scope.
    virtual RecordPlan recordOf(Engine& engine, const EntryRow& entry, StoreKind kind) = 0;
    // Where the store of the kind keeps this entry under its own name (never a " (2)" beside
    // it): the record a program's rewrite of the entry is compared with. Nothing for a kind
    // the stores keep no records of.
    virtual std::optional<Slot> ownRecord(const EntryRow& entry, StoreKind kind) const {
        (void)entry;
        (void)kind;
        return std::nullopt;
    }
    // Takes the entry out of where it starts: deletes its value or section, disables its task,
    // switches its service to start on demand.
    virtual Change takeOut(Engine& engine, const EntryRow& entry) = 0;
    // Puts the entry back where it starts (the reverse of takeOut); a value of its name with
    // other data standing there is a conflict (kErrorAlreadyExists), never overwritten.
    virtual Change putBack(Engine& engine, const EntryRow& entry) = 0;
    // The entry in words for what Keelhold tells: "\"Updater\"", "the scheduled task \"\\Sync\"".
    virtual std::string describe(const EntryRow& entry) const = 0;
    // Applies a user's action to the entry of this kind, as guard/Actions.h's apply() has
    // checked it (its flaws, its rights); a value's actions unless the kind has its own.
    virtual ActionOutcome act(Engine& engine, const EntryRow& entry, Action action,
                              const std::string& newCommand);
    // The entry as its store lists it once it is held there under `record`.
    virtual EntryRow asHeld(const EntryRow& entry, const Slot& record) const {
        EntryRow row = entry;
        row.held = record;
        return row;
    }
    // The refusal to take it out says that the entry is gone from where it starts (a service
    // being deleted): nothing starts it, so there is nothing to tell.
    virtual bool vanished(const Status& refusal) const {
        (void)refusal;
        return false;
    }
};

// The source of the entry's kind, by its location (and whether it is a RunOnceEx section);
// nothing for a location that names no place the guard holds (a damaged record's).
EntrySource* sourceFor(const EntryRow& entry);
// The sources of each kind, for those who list or hold one kind.
EntrySource& runValueSource();
EntrySource& sectionSource();
EntrySource& startupItemSource();
EntrySource& logonValueSource();
EntrySource& taskSource();
EntrySource& serviceSource();

// The code a conflict carries: another value of that name stands where it would go.
inline constexpr int32_t kErrorConflict = 183; // ERROR_ALREADY_EXISTS

enum class HoldResult {
    Held,               // recorded, and taken out of where it starts
    NotRecorded,        // the record was refused: nothing changed
    NotTakenOut,        // taking it out was refused: its record was taken out again
    Duplicated,         // taking it out and taking the record out again were both refused
    NeedsAdministrator, // it starts for all users and this instance has no rights: not tried
};

struct HoldOutcome {
    HoldResult result = HoldResult::Held;
    Status status;        // of the step that failed
    Slot record;          // where the entry is recorded (held) or would have been
    bool written = false; // the record was written now, not found there already
    Status followUp;      // a lesser change that did not follow (Task Manager's switch)
    // Refused for want of the rights at the machine's places (which this instance believed it
    // had, and has forgotten now): what an administrator could do.
    bool rightsRefused = false;
    bool held() const { return result == HoldResult::Held; }
    // Not held because administrator rights are missing, whether it was tried or not.
    bool needsAdministrator() const {
        return result == HoldResult::NeedsAdministrator || rightsRefused;
    }
};

// Holds a current entry of any kind in the store of the kind for its scope: the record first,
// then the change where it starts; a refused change takes the record out again. Without the
// rights for a machine-wide entry nothing is tried (unless askRights is false: the elevated run
// that was started to have them just tries); a refusal of access at the machine's places
// forgets the rights this instance believed it had and says so (rightsRefused).
HoldOutcome holdEntry(Engine& engine, const EntryRow& entry, StoreKind into, bool askRights = true);
// Takes out an entry whose record already stands at `record` (a program wrote a known entry
// again): only the change where it starts, with the same care for rights as a hold.
HoldOutcome takeOutKnown(Engine& engine, const EntryRow& entry, const Slot& record);

} // namespace keelhold
