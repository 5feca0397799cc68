// One run of the check cycle.
#include "guard/road/CheckCycle.h"

#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include "guard/history/HistoryRecording.h"
#include "guard/Lister.h"
#include "guard/LocationNames.h"
#include "guard/Locations.h"
#include "guard/OwnCopy.h"
#include "guard/launcher/ProgramFile.h"
#include "guard/stores/Records.h"
#include "guard/Refusals.h"
#include "guard/sources/Sources.h"
#include "guard/road/Tamper.h"
#include "services/Text.h"

namespace keelhold {

CheckCycle::CheckCycle(Engine& engine, NewcomerSink& sink)
    : ctx_(engine), sink_(sink), road_(engine), logonValues_(engine), tasksGuard_(engine),
      servicesGuard_(engine) {}

bool CheckCycle::run() {
    // Pending events run inside the registry layer's store writes; a nested run would go
    // through the same keys that this run is working through.
    if (running_)
        return true;
    bool guarding = true;
    runGuarded([&] { guarding = runOnce(); });
    // The newcomers are told once every newcomer of this run is out of its key: an alert takes
    // a moment to show (it slides in), and no entry waits for that, also when the run stopped
    // early.
    const bool told = announce();
    if (!guarding)
        return false;
    // Then the single log-on values, the scheduled tasks and the services (asking the service
    // manager takes tens of milliseconds under Wine): no Run-key newcomer's alert waits for
    // them. A run that told newcomers took them out of their keys, which brings the next run at
    // once: the places of a value in each subkey (a read per subkey) wait for that one, so that
    // the alert is up first; never twice in a row, so that a stream of newcomers cannot keep
    // them unchecked. Tasks and services are the machine's, whoever made them.
    const bool withSubkeys = !told || subkeysDeferred_;
    subkeysDeferred_ = !withSubkeys;
    runGuarded([&] { logonValues_.check(newcomers_, withSubkeys); });
    if (ctx_.guards(Scope::Machine)) {
        runGuarded([&] { tasksGuard_.check(newcomers_); });
        runGuarded([&] { servicesGuard_.check(newcomers_); });
    }
    announce();
    return true;
}

void CheckCycle::runGuarded(const std::function<void()>& part) {
    running_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{running_};
    try {
        part();
    } catch (const std::exception& e) {
        reportStop(e);
    }
}

void CheckCycle::recordTampering(const Tampering& change) {
    EntryRow what = change.entry;
    switch (change.kind) {
    case Tampering::Kind::GuardSwitchedOff:
        what.name = "the guard switch";
        break;
    case Tampering::Kind::AllowedEntry:
        break;
    case Tampering::Kind::HiddenAlert:
        what.name = "a hidden alert";
        what.command = change.hidden;
        break;
    }
    recordEntryChange(ctx_, HistoryAction::TamperFound, what, HistoryActor::AnotherProgram);
}

void CheckCycle::noteFighter(const EntryRow& row) {
    Fighter fighter;
    fighter.entry = row;
    fighter.programPath = programPathOf(ctx_.env, ctx_.fs, row.rawData);
    if (!fighter.programPath.empty() && ctx_.running)
        fighter.programs = ctx_.running->withFile(fighter.programPath);
    fighters_.push_back(std::move(fighter));
}

bool CheckCycle::announce() {
    for (Fighter& fighter : std::exchange(fighters_, {})) {
        try {
            sink_.tellFighter(std::move(fighter));
        } catch (const std::exception& e) {
            reportStop(e);
        }
    }
    if (!tampering_.empty()) {
        std::vector<Tampering> changes;
        changes.swap(tampering_);
        try {
            sink_.tellTampering(std::move(changes));
        } catch (const std::exception& e) {
            reportStop(e);
        }
    }
    if (newcomers_.empty())
        return false;
    std::vector<Newcomer> newcomers;
    newcomers.swap(newcomers_);
    try {
        sink_.announce(std::move(newcomers));
    } catch (const std::exception& e) {
        reportStop(e);
    }
    return true;
}

void CheckCycle::reportStop(const std::exception& e) {
    // Never a box that waits in the log-on instance: the problem is told and the next trigger
    // runs again.
    ctx_.problems.report(std::string("Timer : ") + e.what(),
                         "Keelhold's check of the startup entries stopped early; it runs again at "
                         "the next change or within ten seconds.\n\nDetails: Timer : " +
                             std::string(e.what()));
}

bool CheckCycle::runOnce() {
    const std::string enabled =
        ctx_.settings.read(std::string(setting::SectionSettings), std::string(setting::KeyEnabled),
                           std::string(setting::False));
    ctx_.state.isGuardEnabled = enabled == setting::True;
    if (!ctx_.state.isGuardEnabled)
        return false;

    metRepeats_ = false;
    blockedBefore_ = std::move(blockedNow_);
    blockedNow_.clear();
    // What another program changed in Keelhold's own places (the switch it may have turned off
    // reads as on above, so the guard goes on meanwhile): the user's places, which the ledger
    // covers.
    const std::vector<Tampering> found =
        ctx_.guards(Scope::User) ? findTampering(ctx_) : std::vector<Tampering>{};
    for (Tampering change : found)
        if (toldTampering_.insert(tamperingKey(change)).second) {
            recordTampering(change);
            tampering_.push_back(std::move(change));
        }
    if (!oneUserCopy_)
        oneUserCopy_ = installedForOneUser(ctx_);
    const EntryRows rows = listEntries(ctx_, ListMode::RunKeys);
    std::map<std::string, std::pair<Bytes, uint32_t>> seen;
    for (const EntryRow& row : rows)
        if (!row.subkeyEntry || sectionSettled(row, seen))
            blockEntry(row);
    sections_ = std::move(seen);
    return true;
}

bool CheckCycle::sectionSettled(const EntryRow& row,
                                std::map<std::string, std::pair<Bytes, uint32_t>>& seen) {
    const std::string key = row.location.alias() + "\n" + foldCase(row.valueName);
    const uint32_t now = ctx_.clock.nowMs();
    const auto before = sections_.find(key);
    if (before != sections_.end() && before->second.first == row.data) {
        seen[key] = before->second;
        return now - before->second.second >= kSectionSettleMs;
    }
    seen[key] = {row.data, now};
    return false;
}

void CheckCycle::blockEntry(const EntryRow& row) {
    // Switched off in Task Manager, it would not have started: it goes with the disabled
    // entries, as when the guard is switched on, and needs no alert.
    const bool off = row.taskManagerOff;
    Arrival arrival{row, off ? StoreKind::Disabled : StoreKind::Appeared};
    arrival.forAdministratorOnly = *oneUserCopy_ && row.location.scope() == Scope::Machine;
    const std::string key = EntryId::of(row).text();
    const uint32_t now = ctx_.clock.nowMs();
    // A program that writes its value back again and again is recorded until it is named a
    // fighter, not at every removal: it must not push the rest of the history out.
    arrival.quiet = !off && streakIfMet(key, now) >= kFighterStreak;
    const Meeting met = road_.meet(arrival, newcomers_);
    // An allowed program that writes its own value again at each start is doing what the user
    // allowed: no fight.
    if (!met.held() || off || met.standing == Standing::Renewed)
        return;
    const auto [last, first] = blocked_.try_emplace(key, now);
    if (!first) {
        const bool fight = now - last->second < kFightWindowMs || blockedBefore_.count(key);
        metRepeats_ = metRepeats_ || fight;
        int& streak = fightStreak_[key];
        streak = fight ? streak + 1 : 0;
        if (streak >= kFighterStreak && toldFighters_.insert(key).second)
            noteFighter(row);
        last->second = now;
    }
    blockedNow_.insert(key);
}

int CheckCycle::streakIfMet(const std::string& key, uint32_t now) const {
    const auto last = blocked_.find(key);
    if (last == blocked_.end())
        return 0;
    const auto streak = fightStreak_.find(key);
    const int before = streak == fightStreak_.end() ? 0 : streak->second;
    const bool fight = now - last->second < kFightWindowMs || blockedBefore_.count(key);
    return fight ? before + 1 : 0;
}

} // namespace keelhold
