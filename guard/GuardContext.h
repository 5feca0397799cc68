// Everything the guard engine and the entry actions work with, wired once by the
// application (or by a test) and passed by reference.
#pragma once
#include "guard/StartupFolders.h"
#include "platform/Clock.h"
#include "platform/Environment.h"
#include "platform/EventPump.h"
#include "platform/ExecutableInfo.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/Settings.h"
#include "registry/basReg.h"
#include "ui/AlertService.h"
#include "ui/EntryList.h"
#include "ui/UserInterface.h"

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
