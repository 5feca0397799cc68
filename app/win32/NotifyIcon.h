// The log-on instance's icon in the notification area: a hidden window that owns it, shows
// the guard's menu on a click and keeps the tool tip current.
#pragma once
#include <windows.h>

#include <shellapi.h>

#include <functional>
#include <optional>

#include "app/win32/Window.h"
#include "ui/GuardTray.h"

namespace keelhold {

class NotifyIcon final : public WindowBase {
  public:
    explicit NotifyIcon(GuardTray& tray);
    ~NotifyIcon() override;

    // Shows the icon; false when the shell has no notification area now (it is added again
    // when the task bar comes back).
    bool show();
    // The tip follows the tray's text shortly after a change (changes close together make
    // one refresh); refreshToolTip sets it now.
    void updateToolTip();
    void refreshToolTip();
    bool shown() const { return shown_; }
    // Tests answer the menu themselves.
    using Presenter = std::function<std::optional<int>(HMENU menu)>;
    void setMenuPresenter(Presenter p) { presenter_ = std::move(p); }
    static constexpr UINT kCallbackMessage = WM_APP + 20;

  protected:
    LRESULT handleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

  private:
    NOTIFYICONDATAW data(UINT flags) const;
    void showMenu();

    GuardTray& tray_;
    Presenter presenter_;
    bool shown_ = false;
    bool tipPending_ = false;
    UINT taskbarCreated_ = 0;
    HICON icon_ = nullptr; // shared resource icon, not destroyed
};

} // namespace keelhold
