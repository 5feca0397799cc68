// The one road every newcomer takes, whatever start point it stands in: it is held (its record
// first, then taken out of where it starts), its arrival goes into the history, and it is told
// once: as a newcomer the user may allow, as one only an administrator can hold, or as a
// problem when it could not be held. A value the stores already know (a program that writes its
// own entry again) is taken out without a second record or alert. A start point's guard
// decides only what is new.
#pragma once
#include <set>
#include <string>
#include <vector>

#include "guard/Engine.h"
#include "guard/Newcomers.h"
#include "guard/road/KnownEntries.h"
#include "guard/stores/Rules.h"
#include "guard/sources/Sources.h"
#include "services/EntryList.h"
#include "services/Problems.h"

namespace keelhold {

// One newcomer as its guard met it, and how the road is to meet it.
struct Arrival {
    EntryRow entry;
    // Appeared: held and told. Disabled: switched off in Task Manager, so it would not have
    // started; held with the disabled entries and told to nobody.
    StoreKind into = StoreKind::Appeared;
    // Its arrival stays out of the history: a value that a program writes back again and again
    // must not push the rest of the history out.
    bool quiet = false;
    // Never tried here: this copy keeps no entries of all users (it was set up for one user),
    // so it is told as one for an administrator.
    bool forAdministratorOnly = false;
};

// What the road did with one arrival.
struct Meeting {
    HoldOutcome hold;
    Standing standing = Standing::New;
    // A changed allowed entry let through as its own signer's update.
    bool updated = false;
    // The id of the rule that let a new entry through; empty when none did.
    std::string rule;
    bool held() const { return hold.held(); }
};

class NewcomerRoad {
  public:
    explicit NewcomerRoad(Engine& engine) : engine_(engine) {}

    // Meets one newcomer: holds it, records its arrival, and adds what is to be told to
    // `told`; a failure is reported once. The hold's outcome, for a guard that counts returns.
    Meeting meet(const Arrival& arrival, std::vector<Newcomer>& told);
    // A problem of the guard's own (a list it could not read): told once for this road's life.
    void reportOnce(const Problem& problem);

  private:
    Meeting meetKnown(const Arrival& arrival, const Known& known, std::vector<Newcomer>& told);
    // A new entry a rule lets through: held in the allowed entries, counted, recorded.
    Meeting meetByRule(const Arrival& arrival, const Rule& rule, std::vector<Newcomer>& told);
    std::optional<Rule> ruleFor(const EntryRow& entry) const;
    Meeting meetUpdate(const Arrival& arrival, const Newcomer::Change& change,
                       std::vector<Newcomer>& told);
    // What follows any change the road made: missing rights told to an administrator (when
    // asked to), a refusal reported once (unless the entry vanished meanwhile), a lesser step
    // that did not follow. True when the entry is out of where it starts.
    bool settled(const HoldOutcome& out, const EntryRow& entry, bool askAdministrator,
                 std::vector<Newcomer>& told);
    void forAdministrator(const EntryRow& entry, std::vector<Newcomer>& told);
    ProgramSigner signerOf(const std::string& command) const;
    // True the first time the key is met in this road's life (one log-on).
    bool firstTime(const std::string& key) { return told_.insert(key).second; }

    Engine& engine_;
    std::set<std::string> told_;
};

} // namespace keelhold
