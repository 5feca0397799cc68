// Shell_NotifyIconW with a hidden owner window and the guard's pop-up menu.
#include "app/win32/NotifyIcon.h"

#include <shellapi.h>

#include "platform/win32/Utf.h"

namespace keelhold {

namespace {

constexpr wchar_t kClassName[] = L"KeelholdNotifyIcon";
constexpr UINT kIconId = 1;
// A burst of blocked entries refreshes the tip once: each refresh is a round trip to the
// shell's process.
constexpr UINT_PTR kTipTimer = 1;
constexpr UINT kTipDelayMs = 200;

} // namespace

NotifyIcon::NotifyIcon(GuardTray& tray) : tray_(tray) {
    createWindow(kClassName, WS_EX_TOOLWINDOW, WS_POPUP, L"Keelhold guard", 0, 0, 0, 0, nullptr,
                 nullptr);
    // Zero when registration fails; handleMessage checks for that so that WM_NULL, which is also
    // message zero and is posted after every menu, is not taken for a new task bar.
    taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
    // Resource 1 is loaded at the small-icon size and shared, so it is never destroyed; if that
    // load fails, the system shield icon stands in.
    icon_ = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1),
                                          IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                          GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    if (!icon_)
        icon_ = LoadIconW(nullptr, IDI_SHIELD);
}

NotifyIcon::~NotifyIcon() {
    if (shown_) {
        // A deletion needs only the window and icon id, so no flags are set.
        NOTIFYICONDATAW d = data(0);
        Shell_NotifyIconW(NIM_DELETE, &d);
    }
}

NOTIFYICONDATAW NotifyIcon::data(UINT flags) const {
    NOTIFYICONDATAW d{};
    d.cbSize = sizeof d;
    d.hWnd = hwnd();
    d.uID = kIconId;
    d.uFlags = flags;
    d.uCallbackMessage = kCallbackMessage;
    d.hIcon = icon_;
    const std::wstring tip = toWide(tray_.toolTip());
    // At most the array's length, terminator included, is copied, so a longer tip is cut short
    // rather than overrunning szTip.
    lstrcpynW(d.szTip, tip.c_str(), static_cast<int>(std::size(d.szTip)));
    return d;
}

bool NotifyIcon::show() {
    if (!hwnd())
        return false;
    NOTIFYICONDATAW d = data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
    // shown_ gates every later tip change, so a failed add leaves updateToolTip and refreshToolTip
    // doing nothing until the icon is added.
    shown_ = Shell_NotifyIconW(NIM_ADD, &d) != FALSE;
    return shown_;
}

void NotifyIcon::updateToolTip() {
    // While a timer is pending, further changes are dropped: three blocked entries within 50 ms
    // make one SetTimer and one refresh 200 ms later. If SetTimer fails, the tip is refreshed at
    // once instead.
    if (!shown_ || tipPending_)
        return;
    tipPending_ = SetTimer(hwnd(), kTipTimer, kTipDelayMs, nullptr) != 0;
    if (!tipPending_)
        refreshToolTip();
}

void NotifyIcon::refreshToolTip() {
    // A direct call cancels the pending timer so that the same change is not sent to the shell
    // twice.
    if (tipPending_)
        KillTimer(hwnd(), kTipTimer);
    tipPending_ = false;
    if (!shown_)
        return;
    NOTIFYICONDATAW d = data(NIF_TIP);
    Shell_NotifyIconW(NIM_MODIFY, &d);
}

void NotifyIcon::showMenu() {
    UniqueHmenu menu(CreatePopupMenu());
    for (const auto& item : tray_.menu()) {
        if (item.separator())
            AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
        else
            AppendMenuW(menu.get(), MF_STRING, static_cast<UINT_PTR>(item.id),
                        toWide(item.caption).c_str());
    }
    SetMenuDefaultItem(menu.get(), 303, FALSE); // Open Keelhold
    std::optional<int> chosen;
    if (presenter_) {
        chosen = presenter_(menu.get());
    } else {
        POINT at;
        GetCursorPos(&at);
        // The shell's rule for notification menus: the owner in front, and a message after,
        // so that the menu closes when the user clicks elsewhere.
        SetForegroundWindow(hwnd());
        // TPM_RETURNCMD makes the call return the chosen id instead of posting WM_COMMAND; 0 means
        // the menu was dismissed.
        const int id = static_cast<int>(
            TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x,
                           at.y, 0, hwnd(), nullptr));
        PostMessageW(hwnd(), WM_NULL, 0, 0);
        if (id != 0)
            chosen = id;
    }
    if (chosen)
        tray_.run(*chosen);
}

LRESULT NotifyIcon::handleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kCallbackMessage) {
        // The low word of lParam carries the mouse or keyboard event on the icon. A single click
        // or the context-menu key opens the menu, and a double click runs the same id the menu
        // makes its default.
        switch (LOWORD(lp)) {
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_CONTEXTMENU:
            showMenu();
            break;
        case WM_LBUTTONDBLCLK:
            tray_.run(303);
            break;
        default:
            break;
        }
        return 0;
    }
    if (msg == WM_TIMER && wp == kTipTimer) {
        refreshToolTip();
        return 0;
    }
    if (msg == taskbarCreated_ && taskbarCreated_ != 0) {
        // A new task bar starts without this icon, so shown_ is cleared and the icon is added
        // anew.
        shown_ = false;
        show();
        return 0;
    }
    return WindowBase::handleMessage(msg, wp, lp);
}

} // namespace keelhold
