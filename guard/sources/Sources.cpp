// The start points of each kind and the one routine that holds them.
#include "guard/sources/Sources.h"

#include "guard/KindActions.h"
#include "guard/Lister.h"
#include "guard/LocationNames.h"
#include "guard/Locations.h"
#include "guard/sources/LogonValues.h"
#include "guard/Rights.h"
#include "guard/sources/RunOnceEx.h"
#include "guard/sources/ScheduledEntries.h"
#include "guard/sources/ServiceEntries.h"
#include "guard/stores/StartupBaseline.h"
#include "guard/sources/StartupItems.h"
#include "guard/sources/TaskEntries.h"

namespace keelhold {

namespace {

// Every registry step of these sources reports through this, naming the place by its alias and the
// value by its name.
Status registryStatus(int32_t code, Step step, const Slot& at) {
    return Status::failed(code, step, at.where.alias(), at.name);
}

// A value of a Run key, of any kind and either registry view.
class RunValueSource : public EntrySource {
  public:
    EntryRows list(Engine& engine) override {
        EntryRows rows;
        // The set of Run keys read depends on the engine's registry view setting.
        for (std::string_view runKey : watchedRunKeys(engine.reg.wow64View()))
            aGetSubKeys(engine, runKey, rows, true, false);
        return rows;
    }
    RecordPlan recordOf(Engine& engine, const EntryRow& entry, StoreKind kind) override {
        // replaces is false, so holdEntry writes this record through writeValue, which reports a
        // Conflict instead of writing over a record of that name holding other data.
        const StoredValue value = storedValueOf(entry);
        RecordTarget target = recordTarget(engine.reg, kind, entry, value);
        return {std::move(target.place), value, std::move(target.fullName), false};
    }
    std::optional<Slot> ownRecord(const EntryRow& entry, StoreKind kind) const override {
        // Unlike recordOf's target, this is the store's slot under the entry's own record name.
        return Slot{std::string(recordStore(kind, entry)), recordName(entry)};
    }
    Change takeOut(Engine& engine, const EntryRow& entry) override {
        // The Task Manager switch's code comes back through `switched` and becomes only the
        // follow-up, so its failure alone does not make the change fail.
        const Slot at = runKeySlot(entry);
        int32_t switched = kErrorSuccess;
        const int32_t code = deleteValue(engine.reg, at, &switched);
        return {registryStatus(code, Step::TakeOut, at),
                registryStatus(switched, Step::TaskManager, at)};
    }
    Change putBack(Engine& engine, const EntryRow& entry) override {
        const Slot at = runKeySlot(entry);
        const MoveOutcome written = writeValue(engine.reg, at, storedValueOf(entry));
        // A value of that name with other data standing there is a conflict with no follow-up; any
        // other write that did not move reports its own code.
        if (written.result == MoveResult::Conflict)
            return {registryStatus(kErrorConflict, Step::PutBack, at), {}};
        return {registryStatus(written.moved() ? kErrorSuccess : written.code, Step::PutBack, at),
                registryStatus(written.switchCode, Step::TaskManager, at)};
    }
    std::string describe(const EntryRow& entry) const override { return "\"" + entry.name + "\""; }
};

// A section (numbered subkey) of a RunOnceEx key: it moves whole, by the same move rule as a
// value (its slot is the subkey).
class SectionSource final : public RunValueSource {
  public:
    // A section is recorded, taken out and put back exactly as a Run value; only its listing, from
    // every RunOnceEx alias, and its wording differ.
    EntryRows list(Engine& engine) override {
        EntryRows rows;
        for (std::string_view key : runOnceExAliases())
            aGetRunOnceExEntries(engine, key, rows, true);
        return rows;
    }
    std::string describe(const EntryRow& entry) const override {
        return "the RunOnceEx section \"" + entry.name + "\"";
    }
};

// A single value Windows reads at log-on: recorded as a Run value is, held by putting the
// place's default back.
class LogonValueSource final : public RunValueSource {
  public:
    // A log-on value has its own actions, but recordOf is inherited, so its record is made as a
    // Run value's is.
    ActionOutcome act(Engine& engine, const EntryRow& entry, Action action,
                      const std::string& newCommand) override {
        return onLogonValue(engine, entry, action, newCommand);
    }
    EntryRows list(Engine& engine) override { return logonValueRows(engine); }
    Change takeOut(Engine& engine, const EntryRow& entry) override {
        return takeOutLogonValue(engine, entry);
    }
    Change putBack(Engine& engine, const EntryRow& entry) override {
        return putBackLogonValue(engine, entry);
    }
    std::string describe(const EntryRow& entry) const override {
        return "\"" + entry.name + "\" (" + readableLocation(entry.location) + ")";
    }
};

// A change a kind without the operation cannot make.
Change unsupported(const EntryRow& entry, const std::string& words) {
    // The step is always TakeOut, also when putBack calls this; the words carry the reason, and
    // there is no follow-up.
    return {Status::failed(kErrorInvalidFunction, Step::TakeOut, entry.location.alias(),
                           entry.valueName, words),
            {}};
}

// An item still in a Startup folder: the intake takes it into the Run key of its scope, where
// it is held as a Run value; as an item it is only listed.
class StartupItemSource final : public EntrySource {
  public:
    EntryRows list(Engine& engine) override { return startupItemRows(engine); }
    // The record sits at the item's listed slot with no full name and does not replace.
    RecordPlan recordOf(Engine&, const EntryRow& entry, StoreKind) override {
        return {listedSlot(entry), storedValueOf(entry), std::nullopt, false};
    }
    // holdEntry on an item therefore writes its record, meets this refusal and deletes the record
    // again: NotTakenOut, or Duplicated if that delete fails.
    Change takeOut(Engine&, const EntryRow& entry) override {
        return unsupported(entry, "a Startup-folder item is taken into its Run key first");
    }
    Change putBack(Engine&, const EntryRow& entry) override {
        return unsupported(entry, "a Startup-folder item is taken into its Run key first");
    }
    std::string describe(const EntryRow& entry) const override {
        return "the Startup-folder item \"" + entry.name + "\"";
    }
};

// A scheduled task that starts at log-on or boot: disabled, never deleted, to hold it.
class TaskSource final : public EntrySource {
  public:
    ActionOutcome act(Engine& engine, const EntryRow& entry, Action action,
                      const std::string&) override {
        return onTask(engine, entry, action);
    }
    EntryRows list(Engine& engine) override { return startupTaskRows(engine); }
    RecordPlan recordOf(Engine&, const EntryRow& entry, StoreKind kind) override {
        // The store is the one for the task's scope, and the data is the task's command line as
        // REG_SZ. replaces is true because a task keeps its path when its program changes.
        return {{std::string(storeAlias(kind, entry.location.scope())), taskRecordName(entry)},
                {kRegSz, stringData(entry.rawData)},
                std::nullopt,
                true};
    }
    std::optional<Slot> ownRecord(const EntryRow& entry, StoreKind kind) const override {
        return Slot{std::string(storeAlias(kind, entry.location.scope())), taskRecordName(entry)};
    }
    Change takeOut(Engine& engine, const EntryRow& entry) override {
        // Taking a task out only disables it; there is no follow-up for tasks.
        return {switchTask(engine, entry, false), {}};
    }
    Change putBack(Engine& engine, const EntryRow& entry) override {
        // Known before it runs again, so that the next check does not take it for a newcomer.
        const Scope scope = entry.location.scope();
        // A nonzero code from writeKnown returns before switchTask, so this path never enables a
        // task that has no KNOWN record.
        if (const int32_t code =
                writeKnown(engine.reg, scope, taskRecordName(entry), entry.rawData))
            return {Status::failed(code, Step::Record, std::string(knownStore(scope)),
                                   taskRecordName(entry)),
                    {}};
        return {switchTask(engine, entry, true), {}};
    }
    std::string describe(const EntryRow& entry) const override {
        return "the scheduled task \"" + entry.name + "\"";
    }
    // Held, a task is disabled.
    EntryRow asHeld(const EntryRow& entry, const Slot& record) const override {
        // checked is cleared to match the task's disabled state in the scheduler.
        EntryRow row = EntrySource::asHeld(entry, record);
        row.checked = false;
        return row;
    }

  private:
    static Status switchTask(Engine& engine, const EntryRow& entry, bool enabled) {
        // Without a scheduler the status fails with kErrorInvalidFunction. Otherwise the
        // scheduler's own code and error text become the status, with the task path standing as
        // the place and no value name.
        if (!engine.tasks)
            return Status::failed(kErrorInvalidFunction, Step::SwitchTask, entry.valueName, {},
                                  "the Task Scheduler is not available here");
        const TaskResult result = engine.tasks->setEnabled(entry.valueName, enabled);
        return Status::failed(result.code, Step::SwitchTask, entry.valueName, {}, result.error);
    }
};

// A service that starts with Windows and is not Windows' own: switched to start on demand,
// never deleted, to hold it; its record keeps the start type it gets back.
class ServiceSource final : public EntrySource {
  public:
    ActionOutcome act(Engine& engine, const EntryRow& entry, Action action,
                      const std::string&) override {
        return onService(engine, entry, action);
    }
    EntryRows list(Engine& engine) override { return guardedServiceRows(engine); }
    RecordPlan recordOf(Engine&, const EntryRow& entry, StoreKind kind) override {
        // A service record always goes to the machine's store, whatever scope the row gives. Its
        // name carries kAutoStartOrigin through serviceAppearedName, and its data is the service's
        // program path.
        return {
            {std::string(storeAlias(kind, Scope::Machine)), serviceAppearedName(entry.valueName)},
            {kRegSz, stringData(entry.rawData)},
            std::nullopt,
            true};
    }
    std::optional<Slot> ownRecord(const EntryRow& entry, StoreKind kind) const override {
        return Slot{std::string(storeAlias(kind, Scope::Machine)),
                    serviceAppearedName(entry.valueName)};
    }
    Change takeOut(Engine& engine, const EntryRow& entry) override {
        // Holding switches the start type to demand start; the service is not stopped or deleted
        // here.
        return {startType(engine, entry, kServiceDemandStart), {}};
    }
    Change putBack(Engine& engine, const EntryRow& entry) override {
        // Known before it starts by itself again, so that the next check leaves it alone.
        if (const int32_t code = writeKnown(engine.reg, Scope::Machine,
                                            serviceKnownName(entry.valueName), entry.rawData))
            return {Status::failed(code, Step::Record, std::string(knownStore(Scope::Machine)),
                                   serviceKnownName(entry.valueName)),
                    {}};
        // Reached only once the KNOWN record is written. Putting back always sets auto start.
        return {startType(engine, entry, kServiceAutoStart), {}};
    }
    std::string describe(const EntryRow& entry) const override {
        return "the service \"" + entry.name + "\"";
    }
    // Held, a service starts on demand; its record remembers that it started with Windows.
    EntryRow asHeld(const EntryRow& entry, const Slot& record) const override {
        EntryRow row = EntrySource::asHeld(entry, record);
        // The origin becomes kAutoStartOrigin, so the held row names the same Appeared record that
        // serviceAppearedName builds for the service.
        row.origin = std::string(kAutoStartOrigin);
        row.checked = false;
        return row;
    }
    bool vanished(const Status& refusal) const override {
        // Only these two codes, a service that does not exist or is marked for deletion, count as
        // the service being gone.
        return refusal.code == kErrorServiceDoesNotExist ||
               refusal.code == kErrorServiceMarkedForDelete;
    }

  private:
    static Status startType(Engine& engine, const EntryRow& entry, uint32_t type) {
        if (!engine.services)
            return Status::failed(kErrorInvalidFunction, Step::SwitchService, entry.valueName, {},
                                  "the service manager is not available here");
        // The service manager's return code is taken as it is; a success code goes through the
        // same Status::failed call.
        return Status::failed(engine.services->setStartType(entry.valueName, type),
                              Step::SwitchService, entry.valueName);
    }
};

bool deniedAccess(const Status& status) {
    // Both the registry's access-denied code and the Task Scheduler's are taken as a refusal of
    // rights.
    return status.code == kErrorAccessDenied || status.code == kTaskAccessDenied;
}

// Forgetting happens only for a denial at machine scope; a user-scope denial only sets the result.
// For example, a denied disable of a machine task leaves result NotTakenOut but rightsRefused
// true, so needsAdministrator() is true.
HoldOutcome refused(Engine& engine, HoldOutcome out, HoldResult result, Scope scope) {
    if (deniedAccess(out.status) && scope == Scope::Machine) {
        // The rights were not what this instance believed: asked again at the next need.
        forgetRights(engine);
        out.rightsRefused = true;
    }
    out.result = result;
    return out;
}

} // namespace

ActionOutcome EntrySource::act(Engine& engine, const EntryRow& entry, Action action,
                               const std::string& newCommand) {
    // The base action routine is the Run value one; tasks, services and log-on values override it.
    return onValue(engine, entry, action, newCommand);
}

// Each source is a function-local static, built on the first call and shared by every caller
// after. None of these classes has data members.
EntrySource& runValueSource() {
    static RunValueSource source;
    return source;
}

EntrySource& sectionSource() {
    static SectionSource source;
    return source;
}

EntrySource& startupItemSource() {
    static StartupItemSource source;
    return source;
}

EntrySource& logonValueSource() {
    static LogonValueSource source;
    return source;
}

EntrySource& taskSource() {
    static TaskSource source;
    return source;
}

EntrySource& serviceSource() {
    static ServiceSource source;
    return source;
}

EntrySource* sourceFor(const EntryRow& entry) {
    // A location that resolves to no place gives nullptr. So does a Store place, since a store's
    // own record is not a start point.
    const auto place = entry.location.place();
    if (!place)
        return nullptr;
    switch (place->kind()) {
    case PlaceKind::Run:
    case PlaceKind::RunOnce:
        return &runValueSource();
    case PlaceKind::RunOnceEx:
        // Within a RunOnceEx key, a section (subkey entry) and a plain value go to different
        // sources.
        return entry.subkeyEntry ? &sectionSource() : &runValueSource();
    case PlaceKind::StartupFolder:
        return &startupItemSource();
    case PlaceKind::Tasks:
        return &taskSource();
    case PlaceKind::Services:
        return &serviceSource();
    case PlaceKind::LogonValue:
        return &logonValueSource();
    case PlaceKind::Store:
        break;
    }
    return nullptr;
}

// The steps run in order: find the source, check rights, write the record, take the entry out. Any
// failing step returns at once with the status of that step.
HoldOutcome holdEntry(Engine& engine, const EntryRow& entry, StoreKind into, bool askRights) {
    HoldOutcome out;
    const Scope scope = entry.location.scope();
    EntrySource* source = sourceFor(entry);
    if (!source) {
        out.status = Status::failed(kErrorInvalidData, Step::Record, entry.location.alias(),
                                    entry.valueName, "Keelhold does not know this location");
        out.result = HoldResult::NotRecorded;
        return out;
    }
    // With askRights false the rights check is skipped entirely. When it runs, it comes before any
    // write, so NeedsAdministrator leaves nothing changed.
    if (askRights && !mayChange(engine, scope)) {
        out.result = HoldResult::NeedsAdministrator;
        return out;
    }
    // Record first: an entry whose record could not be written stays where it starts.
    const RecordPlan plan = source->recordOf(engine, entry, into);
    out.record = plan.slot;
    if (plan.replaces) {
        // A replacing record is written over whatever stands at the slot, and written is set even
        // when the same data already stood there.
        const int32_t code = engine.reg.aSetTypedValue(plan.slot.where.alias(), plan.slot.name,
                                                       plan.value.type, plan.value.data);
        if (code != kErrorSuccess) {
            out.status = registryStatus(code, Step::Record, plan.slot);
            return refused(engine, out, HoldResult::NotRecorded, scope);
        }
        out.written = true;
    } else {
        const MoveOutcome written = writeValue(engine.reg, plan.slot, plan.value, plan.fullName);
        if (!written.moved()) {
            // A conflict is reported as kErrorConflict; otherwise the write's own code is
            // reported. written then says whether the record was written now or was found already
            // standing.
            out.status = registryStatus(written.result == MoveResult::Conflict ? kErrorConflict
                                                                               : written.code,
                                        Step::Record, plan.slot);
            return refused(engine, out, HoldResult::NotRecorded, scope);
        }
        out.written = written.written;
    }
    // Then the change; refused, the record goes again, so that the entry is in one place only.
    const Change change = source->takeOut(engine, entry);
    out.followUp = change.followUp;
    if (!change.ok()) {
        out.status = change.status;
        // Only a record written by this call is deleted again; one that stood before stays. If
        // that delete fails, Duplicated is returned directly.
        if (out.written && deleteValue(engine.reg, plan.slot) != kErrorSuccess) {
            out.result = HoldResult::Duplicated;
            return out;
        }
        return refused(engine, out, HoldResult::NotTakenOut, scope);
    }
    return out;
}

// The record at `record` is never touched here, even when the change is refused. Rights are always
// checked, since there is no askRights.
HoldOutcome takeOutKnown(Engine& engine, const EntryRow& entry, const Slot& record) {
    HoldOutcome out;
    out.record = record;
    out.written = false;
    const Scope scope = entry.location.scope();
    EntrySource* source = sourceFor(entry);
    if (!source) {
        out.status = Status::failed(kErrorInvalidData, Step::TakeOut, entry.location.alias(),
                                    entry.valueName, "Keelhold does not know this location");
        out.result = HoldResult::NotTakenOut;
        return out;
    }
    if (!mayChange(engine, scope)) {
        out.result = HoldResult::NeedsAdministrator;
        return out;
    }
    // Only the source's takeOut runs; no record step comes before it.
    const Change change = source->takeOut(engine, entry);
    out.followUp = change.followUp;
    if (!change.ok()) {
        out.status = change.status;
        return refused(engine, out, HoldResult::NotTakenOut, scope);
    }
    return out;
}

} // namespace keelhold
