// The guard engine's context: the system services the engine works through and the guard's own
// state. It holds no window, list, caption or dialog: the engine's actions return what happened
// and the caller (the window, keelholdc, the log-on instance) decides what to show or ask.
#pragma once
#include <map>
#include <optional>

#include "guard/history/History.h"
#include "registry/basReg.h"
#include "services/Clock.h"
#include "services/Environment.h"
#include "services/ExecutableInfo.h"
#include "services/FileFacts.h"
#include "services/FileSystem.h"
#include "services/Problems.h"
#include "services/Place.h"
#include "services/Process.h"
#include "services/RunningPrograms.h"
#include "services/ServiceControl.h"
#include "services/Settings.h"
#include "services/StartupFolders.h"
#include "services/TaskScheduler.h"

namespace keelhold {

// The guard's program-wide state.
struct GuardState {
    bool isGuardEnabled = false; // the guard is switched on
    // Whether this instance may change the machine's store and Run keys; unknown until asked
    // (guard/Rights.h), and forgotten after a refused write.
    std::optional<bool> machineRights;
};

class ActionDelegate;

struct Engine {
    basReg& reg;
    Settings& settings;
    Environment& env;
    FileSystem& fs;
    ProcessStarter& processes;
    StartupFolders& startupFolders;
    // What the guard meets and nobody asked about, told without waiting for anyone.
    ProblemReporter& problems;
    Clock& clock;
    ExecutableInfo exe;
    GuardState& state;
    // The Task Scheduler and the service manager, where the platform has them; without them
    // the guard watches the Run keys and Startup folders alone.
    TaskScheduler* tasks = nullptr;
    ServiceControl* services = nullptr;
    // The running programs, where the platform lists them: a fighter's program is named.
    RunningPrograms* running = nullptr;
    // Program files' publishers and signatures, where the platform reads them: a changed
    // allowed entry's alert compares the program before and after.
    const FileFactsSource* files = nullptr;
    // The history of changes, where the program keeps one, and who this instance's changes are
    // by (the window's user, keelholdc's console, the log-on instance's guard).
    History* history = nullptr;
    HistoryActor actor = HistoryActor::User;
    // While a listing of several stores runs (ArrivalsOnce), when each record got there by the
    // history, read once for all of them.
    std::optional<std::map<std::string, int64_t>>* arrivals = nullptr;
    // The places this engine guards. The log-on instance guards its user's and the machine's;
    // the guard service runs one engine for the machine's places (with the scheduled tasks
    // and services) and one for each loaded user's.
    // Where another process keeps this user's state (the guard service), every action on an
    // entry is asked of it instead of done here; nullptr: done here.
    ActionDelegate* actionsBy = nullptr;
    bool guardsUser = true;
    bool guardsMachine = true;
    bool guards(Scope scope) const { return scope == Scope::User ? guardsUser : guardsMachine; }
};

} // namespace keelhold
