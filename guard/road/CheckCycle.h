// The check cycle: the guard itself. Each run records whatever now stands in the watched Run
// keys in the Appeared store of its scope and takes it out of its key, and what changed in the
// single log-on values (Winlogon's Shell, ...), then checks the scheduled tasks and services; what
// it met it hands to a sink, which tells the user, and goes on without waiting for anyone.
#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "guard/Engine.h"
#include "guard/road/LogonValuesGuard.h"
#include "guard/Newcomers.h"
#include "services/Status.h"
#include "guard/road/ServicesGuard.h"
#include "guard/road/TasksGuard.h"
#include "guard/road/NewcomerRoad.h"

namespace keelhold {

// A RunOnceEx section is taken out once it has stayed the same for this long: installers write
// its values one by one after its key, and a section taken out halfway would come back as a
// second one. It starts only at the next log-on, so the wait costs nothing; the periodic
// check takes it at the latest.
inline constexpr uint32_t kSectionSettleMs = 2000;

// An entry blocked again within this long of its last block is being written back by a
// program that fights the guard; one that comes back later (a reinstall, a second attempt of
// an installer) is met at once like any other newcomer.
inline constexpr uint32_t kFightWindowMs = 2000;
// Met again this many times in a row, an entry is a fighter's: the user is told once, with the
// program that writes it where Keelhold finds it running.
inline constexpr int kFighterStreak = 3;

class CheckCycle {
  public:
    CheckCycle(Engine& engine, NewcomerSink& sink);
    // The timer handler and the direct call. Nothing in a run waits for a person; a run that
    // starts while another is still going (a nested call from pending events) does nothing,
    // and the next trigger runs normally. False when the guard is switched off: the log-on
    // instance ends.
    bool run();
    bool running() const { return running_; }
    // The last run blocked an entry (same place, name and command line) that the run before it
    // or a run within kFightWindowMs had blocked: a program writes its value back.
    bool metRepeats() const { return metRepeats_; }

  private:
    void reportStop(const std::exception& e);
    // The Run keys' part of a run; false when the guard is off.
    bool runOnce();
    void runGuarded(const std::function<void()>& part);
    // Tells what the run met; true when newcomers were among it.
    bool announce();
    void blockEntry(const EntryRow& row);
    // True when the section has looked the same since at least kSectionSettleMs ago; notes
    // what it looks like now in `seen`.
    bool sectionSettled(const EntryRow& row,
                        std::map<std::string, std::pair<Bytes, uint32_t>>& seen);
    // The fighter's streak an entry would reach if it were held again now.
    int streakIfMet(const std::string& key, uint32_t now) const;
    // An entry met again kFighterStreak times in a row: named with its running program.
    void recordTampering(const Tampering& change);
    void noteFighter(const EntryRow& row);

    Engine& ctx_;
    NewcomerSink& sink_;
    bool running_ = false;
    // The last run told newcomers and left the places of a value in each subkey to this one.
    bool subkeysDeferred_ = false;
    // The Run keys' newcomers, each held and told on the one road.
    NewcomerRoad road_;
    // When each entry was blocked last (the clock's milliseconds), and what the run before
    // this one blocked.
    std::map<std::string, uint32_t> blocked_;
    std::set<std::string> blockedBefore_;
    std::set<std::string> blockedNow_;
    // How often in a row each entry came back as a fighter's; those told about.
    std::map<std::string, int> fightStreak_;
    std::set<std::string> toldFighters_;
    std::vector<Fighter> fighters_;
    // The RunOnceEx sections met by the latest run: their packed values and since when.
    std::map<std::string, std::pair<Bytes, uint32_t>> sections_;
    // This run's newcomers, handed to the sink when each part ends.
    std::vector<Newcomer> newcomers_;
    // Changes another program made, each told once per instance.
    std::vector<Tampering> tampering_;
    std::set<std::string> toldTampering_;
    bool metRepeats_ = false;
    // This copy was set up for its user alone: entries of all users are told of, as to a
    // user without the rights, never taken into stores that only this user's log-on reads.
    // Read at the first check: any setup restarts the log-on instance.
    std::optional<bool> oneUserCopy_;
    // The single log-on values, checked with the Run keys; scheduled tasks and services, checked
    // in every run after them, each on its own so that one that fails stops neither the other.
    LogonValuesGuard logonValues_;
    TasksGuard tasksGuard_;
    ServicesGuard servicesGuard_;
};

} // namespace keelhold
