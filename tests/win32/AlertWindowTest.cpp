// The real alert window under Wine with a shortened second: texts, fitting, tool tips, the
// slide into the work area without taking the focus, the countdown, the buttons, the skip of
// a hidden alert, the wait and "Reset Hidden Alerts".
#include <gtest/gtest.h>

#include "app/win32/AlertWindow.h"
#include "platform/win32/Win32Clock.h"
#include "platform/win32/Win32Registry.h"
#include "platform/win32/Win32Timer.h"
#include "app/win32/Win32UserInterface.h"
#include "app/win32/WindowPump.h"
#include "registry/RegistrySettings.h"
#include "tests/common/ScratchBackend.h"
#include "tests/win32/MainWindowTestSupport.h"
#include "ui/Alert.h"

namespace keelhold {
namespace {

using namespace test;

const std::string kBlocked = "Program Instance Blocked - Adding Startup Entry";

// Members are built in declaration order, so `scratch` comes after `real`, `settings` after
// `scratch`, and `alert` last, because it holds references to `window`, `timer`, `settings`,
// `pump`, `clock`, `ui` and `state`. `AlertTimings{5, 0}` gives the 5 ms second the countdown test
// relies on.
struct AlertWindowFixture : ::testing::Test {
    WindowPump pump;
    Win32Clock clock;
    Win32Registry real;
    ScratchBackend scratch{real};
    RegistrySettings settings{scratch};
    Win32UserInterface ui;
    WindowState state;
    AlertWindow window;
    Win32Timer timer;
    frmAlert alert{window, timer, settings, pump, clock, ui, state, AlertTimings{5, 0}};

    // Both messages go through SendMessageW, so the window handles the whole click before press
    // returns, and a test can check the result at once without pumping.
    void press(AlertButton b) {
        const POINT p = window.buttonCenter(b);
        const LPARAM at = MAKELPARAM(p.x, p.y);
        SendMessageW(window.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(window.hwnd(), WM_LBUTTONUP, 0, at);
    }
};

TEST_F(AlertWindowFixture, ShowsTheFittedLinesInTheWorkAreaWithoutTheFocus) {
    // A visible window takes the foreground and activation first, so the later checks show that
    // the alert came up without taking either away from it.
    HWND focusOwner =
        CreateWindowExW(0, L"STATIC", L"user's work", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200,
                        100, nullptr, nullptr, nullptr, nullptr);
    SetForegroundWindow(focusOwner);
    SetActiveWindow(focusOwner);
    const std::string command = "C:\\Program Files\\A Very Long Vendor Name\\Some Product "
                                "Suite\\Bin\\updater-service.exe /background";
    // The two trailing true flags ask for the Allow and Hide buttons, which the notice further
    // down turns off with false.
    alert.Alert("Updater", command, kBlocked, kAlertPaleYellow, 15, true, true);

    ASSERT_TRUE(window.exists());
    EXPECT_EQ(window.shownTexts().title, kBlocked);
    EXPECT_EQ(window.shownTexts().firstLine, "Updater");
    // The command is too long for the line, so the fitted text must be shorter and a tail of it;
    // ends_with prints the fitted text when it fails.
    const std::string& fitted = window.shownTexts().secondLine;
    EXPECT_LT(fitted.size(), command.size());
    EXPECT_TRUE(command.ends_with(fitted)) << fitted;
    // The fitted line's width, offset by 60, must stay within the 4305 the window's width is
    // checked against below, less 150.
    EXPECT_LE(60 + window.textWidth(fitted), 4305 - 150);
    // The tool tips carry the full, unfitted texts: index 2 for the second line and 1 for the
    // first.
    EXPECT_EQ(toUtf8(window.toolTipText(2)), command);
    EXPECT_EQ(toUtf8(window.toolTipText(1)), "Updater");
    EXPECT_EQ(window.shownTexts().countdown, "Closing in 15 Seconds ...");
    EXPECT_EQ(window.background(), 0x0080FFFFu);
    EXPECT_TRUE(window.buttonShown(AlertButton::Allow));
    EXPECT_TRUE(window.buttonShown(AlertButton::Hide));

    // The window has no caption, border or sizing frame, and it is a topmost tool window.
    const LONG style = GetWindowLongW(window.hwnd(), GWL_STYLE);
    const LONG ex = GetWindowLongW(window.hwnd(), GWL_EXSTYLE);
    EXPECT_FALSE(style & (WS_CAPTION | WS_BORDER | WS_THICKFRAME));
    EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(ex & WS_EX_TOPMOST);
    EXPECT_TRUE(IsWindowVisible(window.hwnd()));
    EXPECT_NE(GetActiveWindow(), window.hwnd());
    EXPECT_NE(GetForegroundWindow(), window.hwnd());

    RECT rc, work;
    GetWindowRect(window.hwnd(), &rc);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const UINT dpi = windowDpi(window.hwnd());
    // Sizes are given in twips and converted at the window's own DPI. The right edge may be off by
    // 1 pixel from 50 twips before the screen's right edge, to allow for rounding.
    EXPECT_EQ(rc.right - rc.left, twipsToPixels(4305, dpi));
    EXPECT_EQ(rc.bottom - rc.top, twipsToPixels(825, dpi));
    EXPECT_GE(rc.left, work.left);
    EXPECT_LE(rc.right, work.right);
    EXPECT_GE(rc.top, work.top);
    EXPECT_LE(rc.bottom, work.bottom);
    EXPECT_NEAR(GetSystemMetrics(SM_CXSCREEN) - rc.right, twipsToPixels(50, dpi), 1);
    // This window was made outside the fixture, so nothing else destroys it.
    DestroyWindow(focusOwner);
}

TEST_F(AlertWindowFixture, CountsDownAndSlidesOutByItself) {
    // Set false first, so the final check shows that a countdown which simply runs out does not
    // allow.
    state.isAllowed = false;
    std::vector<std::string> seen;
    alert.Alert("A", "a.exe", kBlocked, kAlertPaleYellow, 4, true, true);
    // The lambda runs between pump rounds. It records a countdown text only when it differs from
    // the last one recorded, so each step appears once. It stops once the alert is no longer busy:
    // 4 seconds of 5 ms each.
    ASSERT_TRUE(pumpUntil(pump, [&] {
        if (window.exists() && (seen.empty() || seen.back() != window.shownTexts().countdown))
            seen.push_back(window.shownTexts().countdown);
        return !alert.isBusy();
    }));
    EXPECT_FALSE(window.exists());
    EXPECT_FALSE(state.isAllowed);
    // Counted down, a second at a time. (A second here is 5 ms: on a loaded machine the pump
    // may not look between two of them, so a step can pass unseen, never come back.)
    const std::vector<std::string> steps = {"Closing in 4 Seconds ...", "Closing in 3 Seconds ...",
                                            "Closing in 2 Seconds ...", "Closing in 1 Seconds ..."};
    ASSERT_FALSE(seen.empty());
    // The first look happens right after Alert returns, so the starting text must already be on
    // show.
    EXPECT_EQ(seen.front(), steps.front());
    // The index `at` only moves forward, so steps may be skipped but never repeated. Seen {4, 2,
    // 1} matches at 0, 2 and 3. For seen {4, 3, 4}, the last 4 searches from 1, runs `at` to 4 and
    // fails.
    size_t at = 0;
    for (const std::string& text : seen) {
        while (at < steps.size() && steps[at] != text)
            ++at;
        EXPECT_LT(at, steps.size()) << "out of order or unknown: " << text;
    }
}

TEST_F(AlertWindowFixture, ButtonsAnswerAndHideRemembersTheSecondLine) {
    struct Case {
        AlertButton button;
        bool allowed;
        bool hidden;
    } cases[] = {{AlertButton::Allow, true, false},
                 {AlertButton::Hide, false, true},
                 {AlertButton::Close, false, false}};
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own second line, so the Hide entry written by the Hide case is only
        // read by that case's check.
        const std::string second = "C:\\app" + std::to_string(++n) + ".exe";
        // Reset each round so the true left by Allow does not carry into the later cases.
        state.isAllowed = false;
        alert.Alert("App", second, kBlocked, kAlertPaleYellow, 15, true, true);
        ASSERT_TRUE(window.exists());
        press(c.button);
        // Because press is synchronous, the alert is already idle and its window gone here.
        EXPECT_FALSE(alert.isBusy());
        EXPECT_FALSE(window.exists());
        EXPECT_EQ(state.isAllowed, c.allowed);
        // With a default of "", an absent Hide entry compares equal to "".
        EXPECT_EQ(settings.read("Hide", second, ""), c.hidden ? "1" : "");
    }
    // A notice without Allow and Hide: clicks where they would be do nothing.
    alert.Alert("Notice", "", "Guard Disabled!", kAlertPaleGreen, 5, false, false);
    // With Allow and Hide turned off, a click where Allow would be leaves the alert busy; Close
    // still ends it.
    press(AlertButton::Allow);
    EXPECT_TRUE(alert.isBusy());
    press(AlertButton::Close);
    EXPECT_FALSE(alert.isBusy());
}

TEST_F(AlertWindowFixture, HiddenAlertIsSkippedAndTheWaitEndsAtOnce) {
    settings.write("Hide", "C:\\quiet.exe", "1");
    const DWORD t0 = GetTickCount();
    // The Hide entry is written before the call, so it returns without any window and within 1000
    // ms.
    alert.fnShowErrorAlertWindow("Quiet", "C:\\quiet.exe", kBlocked, kAlertPaleYellow, 15, true,
                                 true);
    EXPECT_FALSE(window.exists());
    EXPECT_LT(GetTickCount() - t0, 1000u);
}

TEST_F(AlertWindowFixture, WaitEndsWhenItsTimeIsUp) {
    // The call waits until the alert ends, so once it returns after 5 seconds of 5 ms the window
    // is gone and the alert idle.
    alert.fnShowErrorAlertWindow("Please Restart To Load Guard !",
                                 "Guard Will Be Loaded After Next Restart or Log Off",
                                 "Restart or Logoff Needed", kAlertPaleGreen, 5, false, false);
    EXPECT_FALSE(window.exists());
    EXPECT_FALSE(alert.isBusy());
}

TEST_F(AlertWindowFixture, ResetHiddenAlertsShowsBothMessages) {
    DialogAnswerer answers;
    // Each expect is set up before the call whose box it answers with IDOK. seen collects the
    // boxes' texts, two in all: the first for an empty Hide section, the second after three
    // entries.
    answers.expect({"Reset Hidden Alert", IDOK, ""});
    alert.resetHiddenAlerts();
    for (const char* k : {"a.exe", "b.exe", "c.exe"})
        settings.write("Hide", k, "1");
    answers.expect({"Reset Hidden Alert", IDOK, ""});
    alert.resetHiddenAlerts();
    ASSERT_EQ(answers.seen.size(), 2u);
    EXPECT_TRUE(answers.seen[0].text.starts_with("There are no hidden alerts at the moment"));
    EXPECT_TRUE(answers.seen[1].text.starts_with("Hidden Alert Deleted!"));
    // value_or gives a non-empty list when keys returns no result, so a missing answer fails
    // instead of passing as empty.
    EXPECT_TRUE(settings.keys("Hide").value_or(std::vector<std::string>{"x"}).empty());
}

} // namespace
} // namespace keelhold
