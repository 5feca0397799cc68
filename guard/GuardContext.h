// Everything the guard engine and the entry actions work with, wired once by the
// application (or by a test) and passed by reference.
#pragma once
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
#include "services/UserInterface.h"

namespace keelhold {

// Program-wide flags.
struct GuardState {
    bool isGuardEnabled = false; // the guard is switched on
    bool isAllowed = false;      // the last alert was answered with Allow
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
    EventPump& pump;
    Clock& clock;
    ExecutableInfo exe;
    GuardState& state;
    EntryList& lstEntry;
    TextHolder& Label1;
    TextHolder& btnenable;
};

} // namespace keelhold
