// The log-on instance's notification icon as logic: its tool tip, which counts the entries
// blocked this session, and its menu, which also answers the alert on show.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "ui/Alert.h"

namespace keelhold {

enum class TrayCommand { None, AllowAlert, HideAlert, OpenKeelhold, ResetHiddenAlerts, Exit };

struct TrayItem {
    int id = 0; // 0: separator
    std::string caption;
    TrayCommand command = TrayCommand::None;
    bool separator() const { return id == 0; }
};

// "Keelhold guard: 3 entries blocked this session".
std::string trayToolTip(size_t blocked);

class GuardTray {
  public:
    struct Actions {
        std::function<void()> openKeelhold; // starts an interactive Keelhold
        std::function<void()> exit;         // ends this log-on instance
        std::function<void()> changed;      // the tool tip's text changed
    };
    // Counts every entry the alert is told about.
    GuardTray(frmAlert& alert, Actions actions);
    ~GuardTray();
    GuardTray(const GuardTray&) = delete;
    GuardTray& operator=(const GuardTray&) = delete;

    void entryBlocked();
    size_t blocked() const { return blocked_; }
    std::string toolTip() const { return trayToolTip(blocked_); }
    // The menu as it stands now: Allow and Hide are there while the alert on show offers them.
    std::vector<TrayItem> menu() const;
    void run(int id);

  private:
    frmAlert& alert_;
    Actions actions_;
    size_t blocked_ = 0;
};

} // namespace keelhold
