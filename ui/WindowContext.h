// What the windows' logic works with: the guard engine, the dialogs and alerts, and the main
// window's models, the entry list `lstEntry`, its title `Label1` and the guard switch
// `btnenable`, which exist for the life of the process, visible or not.
#pragma once
#include <optional>

#include "guard/Engine.h"
#include "guard/Lister.h"
#include "services/AlertService.h"
#include "services/EntryList.h"
#include "services/EventPump.h"
#include "services/UserInterface.h"

namespace keelhold {

// The windows' program-wide flags.
struct WindowState {
    bool isAllowed = false; // the last alert was answered with Allow
    // The log-on instance, where nobody may be watching: what it must tell goes to the problem
    // reporter and the alerts, never into a box that waits for a person.
    bool noDialogs = false;
    // The view the main list shows now; nothing before the first is listed.
    std::optional<EntryView> shown;
};

struct WindowContext {
    Engine& engine;
    UserInterface& ui;
    AlertService& alerts;
    EventPump& pump;
    WindowState& window;
    EntryList& lstEntry;
    TextHolder& Label1;
    TextHolder& btnenable;
    // Wherever the engine's context is wanted, the window's serves: it holds it.
    operator Engine&() const { return engine; }
};

} // namespace keelhold
