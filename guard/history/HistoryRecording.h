// What the engine's changes write into the history: one call per kind of change, each a no-op
// where the engine has no history.
#pragma once
#include <map>
#include <string>

#include "guard/Actions.h"
#include "guard/Engine.h"
#include "guard/history/History.h"

namespace keelhold {

// An entry's change, by whom, as it is now (the row as listed before the change).
void recordEntryChange(Engine& engine, HistoryAction action, const EntryRow& entry, HistoryActor by,
                       const std::string& oldCommand = {});
// An allowed entry's update by its own signer, let through: the entry as it is now, the command
// it had, and the signer both programs name.
void recordUpdate(Engine& engine, const EntryRow& now, const std::string& oldCommand,
                  const std::string& publisher);
// A new entry a rule let through: held in the allowed entries at `record`, by the rule `ruleId`.
void recordAllowedByRule(Engine& engine, const EntryRow& entry, const Slot& record,
                         const std::string& ruleId);
// The guard took out a newcomer another program wrote: it appeared, and it was blocked (held in
// Appeared) or disabled (held in Disabled); `record` is where it is held now.
void recordNewcomerHeld(Engine& engine, const EntryRow& entry, const Slot& record,
                        StoreKind into = StoreKind::Appeared);
// An action that was done, as apply() returned it.
void recordAction(Engine& engine, Action action, const EntryRow& entry,
                  const ActionOutcome& outcome, const std::string& newCommand);
void recordGuardSwitch(Engine& engine, bool on);
// An install, upgrade or uninstall of the scope; `version` and `oldVersion` as the setup knows.
void recordSetup(Engine& engine, HistoryAction action, Scope scope, const std::string& version,
                 const std::string& oldVersion = {});

// When each record got where it is now, from the history: by `arrivalKey` of its slot, the time
// of the newest event that left it there.
std::map<std::string, int64_t> arrivalTimes(History& history, int64_t now);
std::string arrivalKey(const Slot& slot);

// Changes made while it lives are the actor's: the user's answer to an alert of the log-on
// instance, whose own changes are the guard's.
class ActingAs {
  public:
    ActingAs(Engine& engine, HistoryActor actor) : engine_(engine), before_(engine.actor) {
        engine.actor = actor;
    }
    ~ActingAs() { engine_.actor = before_; }
    ActingAs(const ActingAs&) = delete;
    ActingAs& operator=(const ActingAs&) = delete;

  private:
    Engine& engine_;
    HistoryActor before_;
};

} // namespace keelhold
