// The notification icon's menu and tool tip.
#include "ui/GuardTray.h"

namespace keelhold {

namespace {

// Keeps the tray's count of entries blocked this session and builds its menu from what the alert
// offers now, mapping each item's id back to an alert call or one of the given actions. The
// constructor subscribes to the alert's blocked-entry callback and the destructor clears it, so
// the alert stops calling into this tray once it is gone.
constexpr int kAllow = 301, kHide = 302, kOpen = 303, kReset = 304, kExit = 305;

// Menu captions take "&" as a mnemonic mark; a name may hold one.
std::string menuSafe(std::string text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '&')
            out += '&';
    }
    if (out.size() > 60)
        out = out.substr(0, 57) + "...";
    return out;
}

} // namespace

std::string trayToolTip(size_t blocked) {
    if (blocked == 0)
        return "Keelhold guard: no entries blocked this session";
    return "Keelhold guard: " + std::to_string(blocked) + (blocked == 1 ? " entry" : " entries") +
           " blocked this session";
}

GuardTray::GuardTray(frmAlert& alert, Actions actions)
    : alert_(alert), actions_(std::move(actions)) {
    alert_.onEntryBlocked([this](const EntryRow&) { entryBlocked(); });
}

GuardTray::~GuardTray() {
    alert_.onEntryBlocked({});
}

void GuardTray::entryBlocked() {
    ++blocked_;
    // The changed action is optional; when empty, the count still rises but no refresh is asked
    // for.
    if (actions_.changed)
        actions_.changed();
}

std::vector<TrayItem> GuardTray::menu() const {
    std::vector<TrayItem> items;
    if (alert_.offersAllow())
        items.push_back({kAllow, "Allow " + menuSafe(alert_.subject()), TrayCommand::AllowAlert});
    if (alert_.offersHide())
        items.push_back({kHide, "Hide " + menuSafe(alert_.subject()), TrayCommand::HideAlert});
    // The separator goes in only after Allow or Hide, so the menu never starts with one.
    if (!items.empty())
        items.push_back({});
    items.push_back({kOpen, "Open Keelhold", TrayCommand::OpenKeelhold});
    items.push_back({kReset, "Reset Hidden Alerts", TrayCommand::ResetHiddenAlerts});
    items.push_back({});
    items.push_back({kExit, "Exit", TrayCommand::Exit});
    return items;
}

// Ids not in the menu, including a separator's 0, do nothing.
void GuardTray::run(int id) {
    switch (id) {
    case kAllow:
        alert_.bAllowClick();
        break;
    case kHide:
        alert_.bHideClick();
        break;
    case kOpen:
        if (actions_.openKeelhold)
            actions_.openKeelhold();
        break;
    case kReset:
        alert_.resetHiddenAlerts();
        break;
    case kExit:
        if (actions_.exit)
            actions_.exit();
        break;
    default:
        break;
    }
}

} // namespace keelhold
