// The check cycle: the guard itself. Each run records whatever now stands in the watched Run
// keys in the Appeared store of its scope, takes it out of its key and posts its alert
// without waiting for it; Allow on that alert moves that entry into the allowed store.
#pragma once
#include <exception>
#include <map>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "guard/GuardContext.h"
#include "guard/ServicesGuard.h"
#include "guard/TasksGuard.h"

namespace keelhold {

inline constexpr const char* kBlockedAlertTitle = "Program Instance Blocked - Adding Startup Entry";
inline constexpr int16_t kBlockedAlertSecs = 15;
// A newcomer for all users that this instance has no rights to block.
inline constexpr const char* kMachineNewcomerTitle = "Added For All Users - Administrator Needed";
// The alert that tells such a newcomer, before any button is added to it.
AlertRequest machineNewcomerAlert(const EntryRow& row);
// The alert of a blocked newcomer, with Allow and Hide, before its entry and Allow's action
// are set: the same for Run-key values, tasks and services.
AlertRequest blockedEntryAlert(const std::string& name, const std::string& command);
// The same with its "Block" button: an elevated Keelhold that blocks exactly this entry.
AlertRequest elevatedBlockAlert(GuardContext& ctx, const EntryRow& row);

// A RunOnceEx section is taken out once it has stayed the same for this long: installers write
// its values one by one after its key, and a section taken out halfway would come back as a
// second one. It starts only at the next log-on, so the wait costs nothing; the periodic
// check takes it at the latest.
inline constexpr uint32_t kSectionSettleMs = 2000;

// The arguments of the elevated run that blocks exactly one machine-wide entry:
// /block "<location alias>" "<value name>".
inline constexpr const char* kBlockArgument = "/block";
std::string blockArguments(const std::string& location, const std::string& valueName);

class CheckCycle {
  public:
    explicit CheckCycle(GuardContext& ctx);
    // The timer handler and the direct call. Nothing in a run waits for a person; a run
    // that starts while another is still going (a nested call from pending events) does
    // nothing, and the next trigger runs normally.
    void run();
    bool running() const { return running_; }
    // The last run blocked an entry (same place, name and command line) that an earlier run
    // of this instance had blocked already: a program writes its value back.
    bool metRepeats() const { return metRepeats_; }

  private:
    void reportStop(const std::exception& e);
    // The Run keys' part of a run; false when the guard is off (the program ends).
    bool runOnce();
    void runGuarded(const std::function<void()>& part);
    void postAlerts();
    void blockEntry(const EntryRow& row);
    // True when the section has looked the same since at least kSectionSettleMs ago; notes
    // what it looks like now in `seen`.
    bool sectionSettled(const EntryRow& row,
                        std::map<std::string, std::pair<Bytes, uint32_t>>& seen);
    // Told once per instance: a machine-wide newcomer that needs an administrator.
    void announceMachineNewcomer(const EntryRow& row);
    // Told once per instance and cause: an entry that could not be recorded or removed.
    void reportUnblocked(const EntryRow& row, const std::string& what, int32_t code,
                         const std::string& where);

    GuardContext& ctx_;
    bool running_ = false;
    std::set<std::string> announced_;
    std::set<std::string> blocked_;
    // The RunOnceEx sections met by the latest run: their packed values and since when.
    std::map<std::string, std::pair<Bytes, uint32_t>> sections_;
    // This run's alerts, posted when it ends.
    std::vector<AlertRequest> alerts_;
    bool metRepeats_ = false;
    // Scheduled tasks and services, checked in every run after the Run keys.
    TasksGuard tasksGuard_;
    ServicesGuard servicesGuard_;
};

} // namespace keelhold
