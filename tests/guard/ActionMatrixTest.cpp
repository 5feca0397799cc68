// The engine's actions over every kind of start point: one table of kinds by actions, each case
// starting the entry where it says, applying the action through the one entry point and
// reading where the entry is afterwards; and the hold routine's refusals for every kind.
#include <gtest/gtest.h>

#include <functional>

#include "guard/Actions.h"
#include "guard/Lister.h"
#include "guard/Locations.h"
#include "guard/sources/RunOnceEx.h"
#include "guard/sources/ScheduledEntries.h"
#include "guard/sources/ServiceEntries.h"
#include "guard/sources/Sources.h"
#include "guard/stores/StartupBaseline.h"
#include "guard/sources/TaskEntries.h"
#include "registry/LocationAliases.h"
#include "tests/common/Fakes.h"
#include "tests/common/StartupFakes.h"

namespace keelhold {
namespace {

using test::GuardRig;
using Result = ActionOutcome::Result;

// The seven kinds of start point the tables run over. Each kind maps to a registry alias through
// placeOf, and Task and Service also get their own fakes in Entries.
enum class Kind { Run, Run32, RunOnce, PolicyRun, Section, Task, Service };
// Where an entry stands: starting as it did (current), switched off where it is (a task
// disabled, a service on demand start), kept as a record in a store, or gone.
enum class Where { Current, Off, Allowed, Disabled, Appeared, Gone };

// Gives the label used in every failure message. A value outside the enum falls out of the switch
// and returns an empty string.
std::string kindName(Kind k) {
    switch (k) {
    case Kind::Run:
        return "Run";
    case Kind::Run32:
        return "Run32";
    case Kind::RunOnce:
        return "RunOnce";
    case Kind::PolicyRun:
        return "PolicyRun";
    case Kind::Section:
        return "Section";
    case Kind::Task:
        return "Task";
    case Kind::Service:
        return "Service";
    }
    return {};
}

// Service breaks out of the switch, so the final return serves both it and any value outside the
// enum.
std::string_view placeOf(Kind k) {
    switch (k) {
    case Kind::Run:
        return alias::HcuRun;
    case Kind::Run32:
        return alias::HlmRun32;
    case Kind::RunOnce:
        return alias::HcuRunOnce;
    case Kind::PolicyRun:
        return alias::HcuPolRun;
    case Kind::Section:
        return alias::HlmRunOnceEx;
    case Kind::Task:
        return alias::HcuTasks;
    case Kind::Service:
        break;
    }
    return alias::HlmServices;
}

// One name and command are shared by every kind: the value name in a Run key, the task path
// "\Tool", the service name and the section's default value. Edit cases pass a different command,
// so an edit can be told apart from the original.
const std::string kName = "Tool";
const std::string kCommand = "C:\\Tools\\tool.exe /q";

// One kind of entry in the rig: made to stand somewhere, found wherever it stands.
class Entries {
  public:
    // Wires the fake scheduler and service control into the rig's engine. Actions on tasks and
    // services then change these fakes, and whereNow reads the same fakes afterwards.
    explicit Entries(Kind kind) : kind_(kind) {
        rig_.engine.tasks = &scheduler_;
        rig_.engine.services = &services_;
    }

    GuardRig& rig() { return rig_; }

    // Puts the entry where it starts (on, or switched off), or into a store as its record, and
    // gives the row that lists it there.
    EntryRow place(Where where) {
        const Scope scope = scopeOf(placeOf(kind_));
        rig_.state.machineRights = true;
        // A task is left enabled for every Where except Off. Allowed and Disabled records keep it
        // enabled, while an Appeared record also switches it off in the scheduler, so whereNow
        // reads {Off, Appeared} and collapses it to Appeared.
        if (kind_ == Kind::Task) {
            TaskFacts task = test::logonTask("\\" + kName, "C:\\Tools\\tool.exe", "/q");
            task.enabled = where != Where::Off;
            scheduler_.tasks = {task};
            EntryRow row = taskRow(task, scheduler_.user);
            if (where == Where::Current || where == Where::Off)
                return row;
            // The record holds the row's own raw data under the task's record name, in the store
            // of the task's scope.
            const Slot slot{std::string(storeAlias(storeKind(where), scope)), taskRecordName(row)};
            rig_.put(slot.where.alias(), slot.name, row.rawData);
            if (where == Where::Appeared)
                scheduler_.find(task.path)->enabled = false;
            return recorded(row, slot);
        }
        // Any Where other than Current puts the service on demand start. Its record always goes to
        // the machine-scope store, whatever scopeOf gives for the services alias.
        if (kind_ == Kind::Service) {
            ServiceFacts service = test::autoService(kName, "C:\\Tools\\tool.exe /q");
            if (where != Where::Current)
                service.startType = kServiceDemandStart;
            services_.services = {service};
            EntryRow row = serviceRow(service);
            if (where == Where::Current || where == Where::Off)
                return row;
            const Slot slot{std::string(storeAlias(storeKind(where), Scope::Machine)),
                            serviceAppearedName(kName)};
            rig_.put(slot.where.alias(), slot.name, row.rawData);
            row.origin = std::string(kAutoStartOrigin);
            return recorded(row, slot);
        }
        // A current section is written as subkey 0001 under RunOnceEx and then read back through
        // the section lister. This gives the row the same shape the engine lists in use.
        if (where == Where::Current) {
            if (kind_ == Kind::Section) {
                writeSection(alias::HlmRunOnceEx);
                EntryRows rows;
                aGetRunOnceExEntries(rig_.engine, alias::HlmRunOnceEx, rows, true);
                return rows.at(0);
            }
            rig_.put(placeOf(kind_), kName, kCommand);
            EntryRows rows;
            aGetSubKeys(rig_.engine, placeOf(kind_), rows, true, false);
            return rows.at(0);
        }
        // A record's name joins the value name, or "0001" for a section, with the place given
        // twice. A section is stored as one binary value packing all of its values.
        const std::string store(storeAlias(storeKind(where), scope));
        // A section's record is named by its subkey.
        const std::string record = buildCompositeName(kind_ == Kind::Section ? "0001" : kName,
                                                      placeOf(kind_), placeOf(kind_));
        if (kind_ == Kind::Section)
            rig_.reg.aSetTypedValue(store, record, kRegBinary, packSubkey(section()));
        else
            rig_.put(store, record, kCommand);
        EntryRows rows;
        aGetSubKeys(rig_.engine, store, rows, where == Where::Allowed, true);
        return rows.at(0);
    }

    // Where the entry stands now; several places (a record and a current value) are a fault.
    std::vector<Where> whereNow() {
        std::vector<Where> found;
        // Services use the machine scope here to match the store place() wrote to.
        const Scope scope = kind_ == Kind::Service ? Scope::Machine : scopeOf(placeOf(kind_));
        if (kind_ == Kind::Task) {
            if (const TaskFacts* task = scheduler_.find("\\" + kName))
                found.push_back(task->enabled ? Where::Current : Where::Off);
        } else if (kind_ == Kind::Service) {
            if (const ServiceFacts* s = services_.find(kName))
                found.push_back(s->startType == kServiceAutoStart ? Where::Current : Where::Off);
        } else if (kind_ == Kind::Section) {
            if (readSubkey(rig_.reg, alias::HlmRunOnceEx, "0001").code == kErrorSuccess)
                found.push_back(Where::Current);
        } else if (rig_.values(placeOf(kind_)).count(kName)) {
            found.push_back(Where::Current);
        }
        for (Where w : {Where::Allowed, Where::Disabled, Where::Appeared})
            if (!rig_.names(storeAlias(storeKind(w), scope)).empty())
                found.push_back(w);
        // A task or service held by a record is switched off where it is: the record says it.
        if (found.size() == 2 && found[0] == Where::Off)
            found.erase(found.begin());
        // Nothing in the place and no store names means the entry was removed.
        if (found.empty())
            found.push_back(Where::Gone);
        return found;
    }

    // Public, so the hold test can set refusals on the fakes directly.
    test::FakeTaskScheduler scheduler_;
    test::FakeServiceControl services_;

  private:
    // Allowed maps to the safe store and Disabled to the disabled store; every other Where falls
    // to the appeared store. place() returns before this for Current and Off.
    static StoreKind storeKind(Where where) {
        return where == Where::Allowed    ? StoreKind::Safe
               : where == Where::Disabled ? StoreKind::Disabled
                                          : StoreKind::Appeared;
    }
    // Marks the row as held by that slot and not checked, which is how the row looks when listed
    // from a store.
    static EntryRow recorded(EntryRow row, const Slot& slot) {
        row.held = slot;
        row.checked = false;
        return row;
    }
    // A section as two string values: the default value holds the name and value "1" holds the
    // command.
    static std::vector<RawValue> section() {
        return {{"", kRegSz, stringData(kName)}, {"1", kRegSz, stringData(kCommand)}};
    }
    // Writes straight through the backend under the resolved key plus "\0001". This makes a
    // subkey, which rig_.put, used elsewhere for plain values, does not do here.
    void writeSection(std::string_view key) {
        auto ref = *rig_.reg.resolve(key);
        ref.path += "\\0001";
        for (const RawValue& v : section())
            rig_.backend.setValue(ref, v.name, v.type, v.data);
    }

    Kind kind_;
    GuardRig rig_{test::Backend::Memory, true};
};

// One matrix cell: the action, where the entry starts, whether the guard is on, the result
// expected, and the single place the entry must end in.
struct Case {
    Action action;
    Where from;
    bool guard;
    Result result;
    Where to;
};

// Indexed by the enum's value, so the array must keep the order of Where.
std::string whereName(Where w) {
    const char* names[] = {"Current", "Off", "Allowed", "Disabled", "Appeared", "Gone"};
    return names[static_cast<int>(w)];
}

// Each case builds a fresh Entries, so no case sees another's stores or fakes. The guard flag is
// set before place(), and the edited command is passed with every action, not only Edit.
void runCases(Kind kind, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        Entries entries(kind);
        entries.rig().state.isGuardEnabled = c.guard;
        const EntryRow row = entries.place(c.from);
        const ActionOutcome outcome =
            apply(entries.rig().engine, row, c.action, "C:\\Edited\\tool.exe");
        const std::string what = kindName(kind) + ": " + actionName(c.action) + " from " +
                                 whereName(c.from) + (c.guard ? ", guard on" : ", guard off");
        // The message carries the outcome's message and refusal text, so a wrong result shows why
        // the engine stopped.
        EXPECT_EQ(outcome.result, c.result)
            << what << ": " << outcome.message << outcome.refusals.text();
        EXPECT_EQ(entries.whereNow(), std::vector<Where>{c.to}) << what;
    }
}

// Values of every Run key, and RunOnceEx sections: moved between their key and the stores by
// the move rule, in their own scope and view.
const std::vector<Case> kRegistryCases = {
    {Action::Disable, Where::Current, false, Result::Done, Where::Disabled},
    {Action::Disable, Where::Allowed, true, Result::Done, Where::Disabled},
    {Action::Disable, Where::Disabled, true, Result::Already, Where::Disabled},
    {Action::Block, Where::Current, false, Result::Done, Where::Appeared},
    {Action::Block, Where::Allowed, true, Result::Done, Where::Appeared},
    {Action::Allow, Where::Appeared, true, Result::Done, Where::Allowed},
    {Action::Allow, Where::Appeared, false, Result::Done, Where::Current},
    {Action::Allow, Where::Current, true, Result::Done, Where::Allowed},
    {Action::Allow, Where::Current, false, Result::Already, Where::Current},
    {Action::Enable, Where::Disabled, true, Result::Done, Where::Allowed},
    {Action::Enable, Where::Disabled, false, Result::Done, Where::Current},
    {Action::Remove, Where::Current, false, Result::Done, Where::Gone},
    {Action::Remove, Where::Disabled, true, Result::Done, Where::Gone},
};

// The same thirteen cases run for all four Run kinds, covering both the user and machine scopes
// and the 32-bit view.
TEST(ActionMatrix, RunKeyValuesOfEveryKindAndView) {
    for (Kind kind : {Kind::Run, Kind::Run32, Kind::RunOnce, Kind::PolicyRun})
        runCases(kind, kRegistryCases);
    // A value is edited where it stands.
    runCases(Kind::Run, {{Action::Edit, Where::Current, false, Result::Done, Where::Current},
                         {Action::Edit, Where::Disabled, true, Result::Done, Where::Disabled}});
}

TEST(ActionMatrix, RunOnceExSectionsMoveWholeAndAreNotEdited) {
    // Sections go through the same registry table, so they move as whole subkeys. Edit alone is
    // refused for them.
    runCases(Kind::Section, kRegistryCases);
    runCases(Kind::Section,
             {{Action::Edit, Where::Current, false, Result::NotForThisKind, Where::Current}});
}

TEST(ActionMatrix, TasksAreSwitchedWhereTheyAreAndSavedBeforeTheyGo) {
    // Each task case runs with the guard off and on, and must give the same result and place both
    // times.
    for (bool guard : {false, true})
        runCases(Kind::Task,
                 {
                     {Action::Disable, Where::Current, guard, Result::Done, Where::Off},
                     {Action::Enable, Where::Off, guard, Result::Done, Where::Current},
                     {Action::Block, Where::Current, guard, Result::Done, Where::Appeared},
                     {Action::Allow, Where::Appeared, guard, Result::Done, Where::Current},
                     // Removed, its definition waits with the disabled entries.
                     {Action::Remove, Where::Current, guard, Result::Done, Where::Disabled},
                     {Action::Edit, Where::Current, guard, Result::NotForThisKind, Where::Current},
                 });
}

TEST(ActionMatrix, ServicesAreSwitchedBetweenAutomaticAndDemandStartNeverDeleted) {
    // Remove is refused for services, so a service only switches between automatic and demand
    // start or is held by a record.
    runCases(Kind::Service,
             {
                 {Action::Disable, Where::Current, false, Result::Done, Where::Disabled},
                 {Action::Enable, Where::Disabled, false, Result::Done, Where::Current},
                 {Action::Block, Where::Current, true, Result::Done, Where::Appeared},
                 {Action::Allow, Where::Appeared, true, Result::Done, Where::Current},
                 {Action::Remove, Where::Current, false, Result::NotForThisKind, Where::Current},
                 {Action::Edit, Where::Current, false, Result::NotForThisKind, Where::Current},
             });
}

// Held for all users without the rights: nothing is tried, whatever the kind.
TEST(ActionMatrix, MachineEntriesWithoutTheRightsAreNotTouched) {
    // One machine-scope kind of each sort: a value in the 32-bit view, a section and a service.
    for (Kind kind : {Kind::Run32, Kind::Section, Kind::Service}) {
        Entries entries(kind);
        const EntryRow row = entries.place(Where::Current);
        // Rights are taken away only after place(), which needs them to write the entry.
        entries.rig().state.machineRights = false;
        for (Action action : {Action::Disable, Action::Block, Action::Remove}) {
            const ActionOutcome outcome = apply(entries.rig().engine, row, action);
            // Removing a service is refused as not for its kind even without rights; every other
            // pair needs an administrator.
            EXPECT_EQ(outcome.result, kind == Kind::Service && action == Action::Remove
                                          ? Result::NotForThisKind
                                          : Result::NeedsAdministrator)
                << kindName(kind) << " " << actionName(action) << ": " << outcome.message;
            EXPECT_EQ(entries.whereNow(), std::vector<Where>{Where::Current}) << kindName(kind);
        }
    }
}

// The one hold routine, for every kind it holds: a refused record changes nothing, a refused
// change takes the record out again, and both refused leave it in two places, said as such.
TEST(HoldRoutine, RefusalsOfEveryKindLeaveTheEntryInOnePlace) {
    // Each kind gets two fresh rigs. In the first the record write fails; in the second the record
    // is written but the change at the entry's own place is refused.
    for (Kind kind : {Kind::Run, Kind::Section, Kind::Task, Kind::Service}) {
        const std::string name = kindName(kind);
        {
            Entries entries(kind);
            const EntryRow row = entries.place(Where::Current);
            // Services use the machine scope, as place() did, so the failing store is the one the
            // hold writes.
            const Scope scope = kind == Kind::Service ? Scope::Machine : row.location.scope();
            // Failing writes to the appeared store makes the hold stop at its record step, before
            // the entry is touched.
            entries.rig().memory->failWrites(
                *resolveAlias(storeAlias(StoreKind::Appeared, scope), true), kErrorRegistryCorrupt);
            const HoldOutcome held = holdEntry(entries.rig().engine, row, StoreKind::Appeared);
            EXPECT_EQ(held.result, HoldResult::NotRecorded) << name;
            EXPECT_EQ(held.status.step, Step::Record) << name;
            EXPECT_EQ(entries.whereNow(), std::vector<Where>{Where::Current}) << name;
        }
        {
            Entries entries(kind);
            const EntryRow row = entries.place(Where::Current);
            // Each kind is refused where its change lands: the task in the scheduler, the service
            // in service control, a section at its 0001 subkey under the local machine, and a Run
            // value at its key.
            if (kind == Kind::Task)
                entries.scheduler_.refuse["\\" + kName] = {kErrorRegistryCorrupt, "refused"};
            else if (kind == Kind::Service)
                entries.services_.refuse[kName] = kErrorRegistryCorrupt;
            else if (kind == Kind::Section)
                entries.rig().memory->failWrites(
                    {kHkeyLocalMachine, resolveAlias(row.location.alias(), true)->path + "\\0001"},
                    kErrorRegistryCorrupt);
            else
                entries.rig().memory->failWrites(*resolveAlias(row.location.alias(), true),
                                                 kErrorRegistryCorrupt);
            const HoldOutcome held = holdEntry(entries.rig().engine, row, StoreKind::Appeared);
            EXPECT_EQ(held.result, HoldResult::NotTakenOut) << name;
            // NotTakenOut must also remove the record just written, or whereNow would list both
            // Current and Appeared.
            EXPECT_EQ(entries.whereNow(), std::vector<Where>{Where::Current})
                << name << ": the record went again";
        }
    }
}

} // namespace
} // namespace keelhold
