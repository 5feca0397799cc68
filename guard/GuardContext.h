// Everything the guard engine and the entry actions work with, wired once by the
// application (or by a test) and passed by reference.
#pragma once
#include <optional>

#include "services/StartupFolders.h"
#include "services/Clock.h"
#include "services/Environment.h"
#include "services/EventPump.h"
#include "services/ExecutableInfo.h"
#include "services/FileSystem.h"
#include "services/Process.h"
#include "services/Settings.h"
#include "registry/basReg.h"
#include "services/AlertService.h"
#include "services/EntryList.h"
#include "services/Problems.h"
#include "services/UserInterface.h"
#include "services/ServiceControl.h"
#include "services/TaskScheduler.h"

namespace keelhold {

// Program-wide flags.
struct GuardState {
    bool isGuardEnabled = false; // the guard is switched on
    bool isAllowed = false;      // the last alert was answered with Allow
    // Whether this instance may change the machine's store and Run keys; unknown until asked
    // (guard/Rights.h), and forgotten after a refused write.
    std::optional<bool> machineRights;
    // The log-on instance, where nobody may be watching: nothing it does opens a box that
    // waits for a person; what it must tell goes to the problem reporter.
    bool noDialogs = false;
};

struct GuardContext {
    basReg& reg;
    Settings& settings;
    Environment& env;
    FileSystem& fs;
    ProcessStarter& processes;
    StartupFolders& startupFolders;
    UserInterface& ui;
    AlertService& alerts;
    ProblemReporter& problems;
    EventPump& pump;
    Clock& clock;
    ExecutableInfo exe;
    GuardState& state;
    EntryList& lstEntry;
    TextHolder& Label1;
    TextHolder& btnenable;
    // The Task Scheduler and the service manager, where the platform has them; without them
    // the guard watches the Run keys and Startup folders alone.
    TaskScheduler* tasks = nullptr;
    ServiceControl* services = nullptr;
};

} // namespace keelhold
