// The log-on instance's notification icon in Wine's own tray window: it appears, its tool
// tip counts the blocked entries, a click on it brings the menu, and the menu answers the
// alert on show.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/win32/AlertWindow.h"
#include "app/win32/NotifyIcon.h"
#include "app/win32/Win32UserInterface.h"
#include "app/win32/WindowPump.h"
#include "platform/win32/Win32Clock.h"
#include "platform/win32/Win32Registry.h"
#include "platform/win32/Win32Timer.h"
#include "registry/RegistrySettings.h"
#include "tests/common/ScratchBackend.h"
#include "tests/win32/MainWindowTestSupport.h"
#include "ui/GuardTray.h"

namespace keelhold {
namespace {

using namespace test;

BOOL CALLBACK collectTrayIcons(HWND h, LPARAM lp) {
    wchar_t cls[64] = {};
    GetClassNameW(h, cls, 63);
    if (std::wstring(cls) == L"__winex11_tray_icon")
        reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
    EnumChildWindows(h, &collectTrayIcons, lp);
    return TRUE;
}

std::vector<HWND> trayIcons() {
    std::vector<HWND> icons;
    EnumWindows(&collectTrayIcons, reinterpret_cast<LPARAM>(&icons));
    return icons;
}

TEST(NotifyIcon, ShowsInTheTrayCountsAndAnswersTheAlert) {
    WindowPump pump;
    Win32Clock clock;
    Win32Registry real;
    ScratchBackend scratch{real};
    RegistrySettings settings{scratch};
    Win32UserInterface ui;
    WindowState state;
    AlertWindow alertWindow;
    Win32Timer timer;
    frmAlert alert{alertWindow, timer, settings, pump, clock, ui, state, AlertTimings{50, 0}};
    int opened = 0, exited = 0, changes = 0;
    GuardTray tray(alert, {[&] { ++opened; }, [&] { ++exited; }, [&] { ++changes; }});
    NotifyIcon icon(tray);
    std::vector<std::vector<std::string>> menus;
    std::optional<int> answer;
    icon.setMenuPresenter([&](HMENU menu) {
        std::vector<std::string> items;
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            wchar_t text[128] = {};
            GetMenuStringW(menu, static_cast<UINT>(i), text, 127, MF_BYPOSITION);
            items.push_back(text[0] ? toUtf8(text) : "-");
        }
        menus.push_back(items);
        return std::exchange(answer, std::nullopt);
    });
    // Icons of programs that earlier tests ended may still stand and go at any moment: the
    // icon is the tray window that was not there before, not one more in a count.
    const std::vector<HWND> before = trayIcons();
    ASSERT_TRUE(icon.show());
    HWND trayIcon = nullptr;
    ASSERT_TRUE(pumpUntil(pump, [&] {
        for (HWND h : trayIcons())
            if (std::find(before.begin(), before.end(), h) == before.end())
                trayIcon = h;
        return trayIcon != nullptr;
    }));
    EXPECT_EQ(tray.toolTip(), "Keelhold guard: no entries blocked this session");

    // Two blocked entries, their alerts hidden (so that none is up): each counted once.
    for (const char* name : {"Updater", "Syncer"}) {
        const std::string command = std::string("C:\\") + name + ".exe";
        settings.write("Hide", command, "1");
        AlertRequest request;
        request.blockedEntry = true;
        request.firstLine = name;
        request.secondLine = command;
        request.windowName = "Program Instance Blocked - Adding Startup Entry";
        request.hideBtn = request.allowBtn = true;
        request.entry = EntryRow{};
        request.entry->name = name;
        alert.post(std::move(request));
        settings.remove("Hide", command);
    }
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(tray.toolTip(), "Keelhold guard: 2 entries blocked this session");
    icon.updateToolTip();

    // A click on the icon in the tray window reaches the icon's owner: the menu comes.
    PostMessageW(trayIcon, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
    PostMessageW(trayIcon, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    ASSERT_TRUE(pumpUntil(pump, [&] { return !menus.empty(); }));
    EXPECT_EQ(menus.back(),
              (std::vector<std::string>{"Open Keelhold", "Reset Hidden Alerts", "-", "Exit"}));

    // With an alert up, the menu answers it without touching the alert.
    state.isAllowed = false;
    alert.Alert("Updater", "C:\\u.exe", "Program Instance Blocked - Adding Startup Entry",
                kAlertPaleYellow, 15, true, true);
    answer = 301;
    SendMessageW(icon.hwnd(), NotifyIcon::kCallbackMessage, 1, WM_RBUTTONUP);
    EXPECT_EQ(menus.back()[0], "Allow Updater");
    EXPECT_EQ(menus.back()[1], "Hide Updater");
    EXPECT_TRUE(state.isAllowed);
    EXPECT_FALSE(alert.isBusy());

    answer = 303;
    SendMessageW(icon.hwnd(), NotifyIcon::kCallbackMessage, 1, WM_RBUTTONUP);
    answer = 305;
    SendMessageW(icon.hwnd(), NotifyIcon::kCallbackMessage, 1, WM_RBUTTONUP);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(exited, 1);
}

} // namespace
} // namespace keelhold
