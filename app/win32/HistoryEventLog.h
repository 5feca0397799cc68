// Passes each recorded history event on to the Windows Application event log, with the event
// ID, type and sentence its action has in guard/history/HistoryActions.def, and keeps the history
// as the Windows programs wire it. Header-only, so that Keelhold.exe and keelholdc.exe both take
// it: the platform layer may not know the history (cmake/CheckFloors.cmake), and keelholdc does not
// link the windows' library.
#pragma once
#include <memory>
#include <utility>

#include "guard/Engine.h"
#include "guard/history/History.h"
#include "platform/win32/Win32EventLog.h"

namespace keelhold {

class HistoryEventLog final : public HistorySink {
  public:
    explicit HistoryEventLog(Win32EventLog log = Win32EventLog()) : log_(std::move(log)) {}

    void recorded(const HistoryEvent& event) noexcept override {
        // A newer version's action has no ID in this program's table: Event Viewer would show
        // another action's sentence, or none.
        if (!event.unknownAction.empty())
            return;
        try {
            const HistoryActionInfo& info = historyActionInfo(event.action);
            log_.write(info.eventId, info.warning, historyInserts(event));
        } catch (...) {
            // The history file holds the event; the event log only repeats it.
        }
    }

  private:
    Win32EventLog log_;
};

// The history of both scopes in their files beside the stores, each event also told to the
// event log; attached to an engine, its changes are recorded as the given actor's.
class WindowsHistory {
  public:
    // serviceFolder, serviceSid: the guard service's folder and the user whose history it keeps
    // there (which the user may read); empty where the user's own folder holds it.
    WindowsHistory(const Environment& env, ProblemReporter& problems,
                   const std::string& serviceFolder = {}, const std::string& serviceSid = {})
        : files_(makeDurableFileSystem()), at_(pathsFor(env, serviceFolder, serviceSid)),
          history_(*files_, at_.user, at_.machine) {
        history_.setProblems(&problems);
        history_.addSink(&eventLog_);
    }
    WindowsHistory(const WindowsHistory&) = delete;
    WindowsHistory& operator=(const WindowsHistory&) = delete;

    void attach(Engine& engine, HistoryActor actor) {
        engine.history = &history_;
        engine.actor = actor;
    }
    DurableFileSystem& files() { return *files_; }

  private:
    static HistoryPaths pathsFor(const Environment& env, const std::string& serviceFolder,
                                 const std::string& serviceSid) {
        HistoryPaths paths = historyPaths(env, true);
        if (!serviceSid.empty() && !serviceFolder.empty()) {
            paths.user = serviceFolder + "\\Users\\" + serviceSid + "\\History.log";
            paths.machine = serviceFolder + "\\History.log";
        }
        return paths;
    }

    std::unique_ptr<DurableFileSystem> files_;
    HistoryPaths at_;
    HistoryEventLog eventLog_;
    History history_;
};

} // namespace keelhold
