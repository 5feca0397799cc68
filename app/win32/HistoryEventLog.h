// Passes each recorded history event on to the Windows Application event log, with the event
// ID, type and sentence its action has in guard/HistoryActions.def. Header-only, so that
// Keelhold.exe and keelholdc.exe both take it: the platform layer may not know the history
// (cmake/CheckFloors.cmake), and keelholdc does not link the windows' library.
#pragma once
#include <utility>

#include "guard/History.h"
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

} // namespace keelhold
