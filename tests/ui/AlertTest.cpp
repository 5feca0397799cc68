// The alert logic over a fake window, timer and clock: texts, fitting, countdown, placement,
// buttons, hidden alerts, the wait and "Reset Hidden Alerts".
#include <gtest/gtest.h>

#include "tests/common/UiFakes.h"
#include "ui/Alert.h"
#include "ui/AlertText.h"

namespace keelhold {
namespace {

using test::FakeAlertView;
using test::ManualClock;
using test::ManualTimer;
using test::MemorySettings;
using test::ScriptedUi;

const std::string kBlocked = "Program Instance Blocked - Adding Startup Entry";

// Shared rig: every alert test drives one frmAlert built over these fakes, so a test can fire the
// manual timer, move the manual clock, click the view's buttons and read what went into settings
// or the scripted UI. The alert is declared last because members are built in declaration order
// and it takes references to all the others.
struct AlertFixture : ::testing::Test {
    FakeAlertView view;
    ManualTimer timer;
    MemorySettings settings;
    ManualClock clock;
    ScriptedUi ui;
    WindowState state;
    std::function<void()> onPump;
    int pumps = 0;
    // The pump counts its calls and runs onPump when one is set. This lets a test act in the
    // middle of a slide or a blocking wait, for example by clicking a button once the clock
    // reaches a given point.
    FunctionEventPump pump{[this] {
        ++pumps;
        if (onPump)
            onPump();
    }};
    frmAlert alert{view, timer, settings, pump, clock, ui, state, AlertTimings{1000, 0}};

    // Posts a blocked-entry alert with the blocked title, pale yellow and both booleans true,
    // which the show test confirms makes Allow and Hide visible. secs defaults to 15.
    void blocked(const std::string& name, const std::string& command, int16_t secs = 15) {
        alert.Alert(name, command, kBlocked, kAlertPaleYellow, secs, true, true);
    }
};

// fnFitLine drops bytes from the left until the text measures within the room. At ten per byte
// with 4095 of room, 409 bytes (4090) fit and 410 (4100) do not. A 417-byte text therefore keeps
// its last 409 bytes: 402 letters and then "end.exe". Empty and short texts come back unchanged.
TEST(AlertFit, CutsFromTheLeftUntilTheTextFits) {
    auto tenPerByte = [](const std::string& s) { return static_cast<int32_t>(s.size()) * 10; };
    // Window 4305 less 150, from the measuring label's left edge 60: 4095 twips, 409 bytes.
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"short.exe", "short.exe"},
        {std::string(409, 'a'), std::string(409, 'a')},
        {std::string(410, 'a') + "end.exe", std::string(402, 'a') + "end.exe"},
    };
    // Streaming the length names the failing case, since the long texts themselves would be
    // unreadable in the output.
    for (const auto& c : cases)
        EXPECT_EQ(fnFitLine(c.text, tenPerByte), c.expected) << c.text.size();

    // A multi-byte character is dropped whole, never split.
    auto perChar = [](const std::string& s) {
        // Measures by character rather than by byte: continuation bytes (top bits 10) add nothing,
        // so each encoded character costs 1000 whatever its byte count.
        int32_t n = 0;
        for (unsigned char ch : s)
            n += (ch & 0xC0) != 0x80;
        return n * 1000;
    };
    // The four plain letters cost 4000, inside 4095. Keeping one more character from the left
    // would reach 5000, so every leading character goes, and each takes all of its bytes with it.
    EXPECT_EQ(fnFitLine("\xC3\xA9\xE2\x82\xAC"
                        "abcd",
                        perChar),
              "abcd");
}

// A 500-letter folder makes the command far too wide, so the shown second line is cut from the
// left while both tool tips keep the full texts.
TEST_F(AlertFixture, FillsTextsColourButtonsAndCountdown) {
    const std::string command = "C:\\Program Files\\" + std::string(500, 'x') + "\\updater.exe";
    blocked("Updater", command);

    EXPECT_TRUE(alert.isBusy());
    EXPECT_EQ(view.texts.title, kBlocked);
    EXPECT_EQ(view.texts.firstLine, "Updater");
    EXPECT_EQ(view.texts.firstTip, "Updater");
    EXPECT_EQ(view.texts.secondTip, command);
    EXPECT_LT(view.texts.secondLine.size(), command.size());
    EXPECT_TRUE(command.ends_with(view.texts.secondLine));
    // The shown tail fits the room from the label's left edge (60 + width <= 4155), and the tail
    // one byte longer does not, so the cut keeps as much as fits.
    EXPECT_LE(60 + view.textWidth(view.texts.secondLine), 4305 - 150);
    EXPECT_GT(60 +
                  view.textWidth(command.substr(command.size() - view.texts.secondLine.size() - 1)),
              4305 - 150);
    EXPECT_EQ(view.texts.countdown, "Closing in 15 Seconds ...");
    EXPECT_EQ(view.color, 0x0080FFFFu);
    EXPECT_TRUE(view.allowShown);
    EXPECT_TRUE(view.hideShown);
    EXPECT_TRUE(timer.running());
    EXPECT_EQ(timer.interval, 1000u);

    // A second alert while the first is up replaces the texts, colour, buttons and countdown. With
    // both booleans false, neither Allow nor Hide is shown.
    alert.Alert("Guard Will Unload in Next Ten Seconds !", "", "Guard Disabled!", kAlertPaleGreen,
                5, false, false);
    EXPECT_EQ(view.texts.countdown, "Closing in 5 Seconds ...");
    EXPECT_EQ(view.color, 0x0080FF80u);
    EXPECT_FALSE(view.allowShown);
    EXPECT_FALSE(view.hideShown);
    EXPECT_EQ(view.creations, 1) << "a new alert takes over the window on show";
}

// post takes a whole AlertRequest, and its details fill the two detail lines in order. The first
// is short and kept as it is. The second, over 600 letters, is cut at its end and finished with
// the ellipsis, unlike the second line, which loses its start.
TEST_F(AlertFixture, AnAlertsOwnDetailLinesStandInPlaceOfWhereTheEntryWasWritten) {
    AlertRequest request;
    request.firstLine = "Chatty";
    request.secondLine = "C:\\Chatty\\2.0\\chatty.exe";
    request.windowName = "Allowed Entry Changed Its Command";
    request.allowBtn = true;
    request.allowCaption = "Allow the change";
    request.entry = EntryRow{};
    request.details = {"Was: C:\\Chatty\\1.0\\chatty.exe",
                       "Program file: " + std::string(600, 'x') + " end"};
    alert.post(request);
    EXPECT_EQ(view.texts.detail, "Was: C:\\Chatty\\1.0\\chatty.exe");
    EXPECT_TRUE(view.texts.moreDetail.starts_with("Program file"));
    EXPECT_TRUE(view.texts.moreDetail.ends_with(kEllipsis)) << "cut to the alert's width";
    EXPECT_EQ(view.texts.detailLines(), 2);
}

// Zero and negative durations both fall back to the 15-second default, in the stored total as well
// as in the countdown text.
TEST_F(AlertFixture, NonPositiveSecondsCountFifteen) {
    for (int16_t secs : {0, -3}) {
        blocked("A", "a.exe", secs);
        EXPECT_EQ(alert.totalSecs(), 15);
        EXPECT_EQ(view.texts.countdown, "Closing in 15 Seconds ...");
    }
}

// With 15 seconds, ticks one to fourteen show 14 down to 1 and leave the alert up. The fifteenth
// tick ends it: the window slides fully past the right screen edge, is destroyed, and the timer
// stops. Running out is not an answer, so isAllowed stays false.
TEST_F(AlertFixture, CountsDownToOneThenSlidesOutOnTheLastTick) {
    state.isAllowed = false;
    blocked("A", "a.exe", 15);
    for (int i = 0; i < 14; ++i)
        timer.fire();
    ASSERT_EQ(view.countdowns.size(), 14u);
    EXPECT_EQ(view.countdowns.front(), "Closing in 14 Seconds ...");
    EXPECT_EQ(view.countdowns.back(), "Closing in 1 Seconds ...");
    EXPECT_TRUE(alert.isBusy());
    EXPECT_TRUE(view.exists());

    timer.fire();
    EXPECT_FALSE(alert.isBusy());
    EXPECT_FALSE(view.exists());
    EXPECT_FALSE(timer.running());
    EXPECT_GE(view.left, view.screen.screenWidth + alertgeo::kWidth);
    EXPECT_FALSE(state.isAllowed);
}

// The alert starts at the screen's bottom edge. It stops where its 825-high body ends at least 400
// above that edge and inside the work area. Its right side sits 50 in from the nearer of the
// screen edge and the work area's right edge. For the tall task bar, workBottom 10800 caps the top
// at 9975, lower than the 10775 the screen gap alone would allow.
TEST(AlertPlacement, RestsFullyInsideTheWorkArea) {
    struct Case {
        const char* name;
        ScreenMetrics m;
    } cases[] = {
        {"no task bar", {19200, 12000, 0, 0, 19200, 12000}},
        {"design task bar", {19200, 12000, 0, 0, 19200, 11550}},
        {"tall task bar", {19200, 12000, 0, 0, 19200, 10800}},
        {"task bar on the right", {19200, 12000, 0, 0, 17700, 12000}},
        {"small screen", {9600, 7200, 0, 0, 9600, 6600}},
    };
    for (const auto& c : cases) {
        const AlertPlacement p = fnPlaceAlertGeometry(c.m);
        EXPECT_EQ(p.startTop, c.m.screenHeight) << c.name;
        EXPECT_EQ(p.left, std::min(c.m.screenWidth, c.m.workRight) - 4305 - 50) << c.name;
        EXPECT_LE(p.slideTop, c.m.screenHeight - 400 - 825) << c.name;
        EXPECT_LE(p.slideTop + 825, c.m.workBottom) << c.name;
        EXPECT_GE(p.slideTop, c.m.workTop) << c.name;
    }
}

// With a 600-high task bar, the resting line is min(12000 - 400 - 825, 11400 - 825) = 10575. Each
// step raises the window by exactly 100 from its start at 12000. The last step lands in (10475,
// 10575], the first position at or above the line.
TEST_F(AlertFixture, SlidesInStepByStepAndStopsAtTheLine) {
    view.screen = {19200, 12000, 0, 0, 19200, 11400};
    blocked("A", "a.exe");
    const int32_t line = std::min(12000 - 400 - 825, 11400 - 825);
    ASSERT_GE(view.positions.size(), 2u);
    EXPECT_EQ(view.positions.front(), std::make_pair(19200 - 4305 - 50, 12000));
    for (size_t i = 1; i < view.positions.size(); ++i)
        EXPECT_EQ(view.positions[i - 1].second - view.positions[i].second, 100);
    EXPECT_LE(view.top, line);
    EXPECT_GT(view.top, line - 100);
    // slideTop() reads 0 once the slide has finished.
    EXPECT_EQ(alert.slideTop(), 0);
    // The pump runs once per move after the first position.
    EXPECT_EQ(pumps, static_cast<int>(view.positions.size()) - 1);
}

// Each button closes both the alert and its window. Only Allow sets isAllowed, and only Hide
// writes "1" under the command in the Hide section. Settings and the answer are reset for each
// case because a Hide record left by one case would stop the next alert from showing at all.
TEST_F(AlertFixture, ButtonsAnswerAndClose) {
    struct Case {
        const char* button;
        bool allowed;
        bool hiddenRecord;
    } cases[] = {{"Allow", true, false}, {"Hide", false, true}, {"Close", false, false}};
    for (const auto& c : cases) {
        settings.data.clear();
        state.isAllowed = false;
        blocked("Updater", "C:\\u.exe");
        const std::string b = c.button;
        if (b == "Allow")
            view.commands->bAllowClick();
        else if (b == "Hide")
            view.commands->bHideClick();
        else
            view.commands->bCloseClick();
        EXPECT_EQ(state.isAllowed, c.allowed) << b;
        EXPECT_FALSE(alert.isBusy()) << b;
        EXPECT_FALSE(view.exists()) << b;
        EXPECT_EQ(settings.read("Hide", "C:\\u.exe", ""), c.hiddenRecord ? "1" : "") << b;
    }
}

// Hide needs a command to record. With an empty second line the click is ignored: the alert stays
// up and its countdown keeps running.
TEST_F(AlertFixture, HideWithAnEmptySecondLineDoesNothing) {
    alert.Alert("Guard Will Unload in Next Ten Seconds !", "", "Guard Disabled!", kAlertPaleGreen,
                5, true, false);
    view.commands->bHideClick();
    EXPECT_TRUE(alert.isBusy());
    EXPECT_TRUE(timer.running());
    EXPECT_TRUE(settings.data["Hide"].empty());
}

// A "1" record under the command skips a blocked alert entirely, with no window, no slide and no
// timer. The same command still shows when the alert offers no Hide, and any other value, here
// "0", does not hide.
TEST_F(AlertFixture, HiddenAlertIsSkippedOnlyWhenHideIsOffered) {
    settings.write("Hide", "C:\\u.exe", "1");
    blocked("Updater", "C:\\u.exe");
    EXPECT_FALSE(alert.isBusy());
    EXPECT_FALSE(view.exists());
    EXPECT_TRUE(view.positions.empty());
    EXPECT_FALSE(timer.running());

    alert.Alert("Updater", "C:\\u.exe", "Notice", kAlertPaleGreen, 5, false, false);
    EXPECT_TRUE(alert.isBusy());
    EXPECT_TRUE(view.visible);

    settings.write("Hide", "C:\\v.exe", "0");
    blocked("Other", "C:\\v.exe");
    EXPECT_TRUE(alert.isBusy()) << "only the value 1 hides";
}

// fnShowErrorAlertWindow blocks until the alert ends. With 3 seconds and no answer, it returns
// once the manual clock has passed 3000 and before 3020, with the window gone and nothing allowed.
TEST_F(AlertFixture, WaitEndsWhenTheTimeIsUpAndDestroysTheWindow) {
    state.isAllowed = false;
    alert.fnShowErrorAlertWindow("A", "a.exe", kBlocked, kAlertPaleYellow, 3, true, true);
    EXPECT_FALSE(view.exists());
    EXPECT_FALSE(alert.isBusy());
    EXPECT_GE(clock.now, 3000u);
    EXPECT_LT(clock.now, 3020u);
    EXPECT_FALSE(state.isAllowed);
}

// A zero wait still slides the window in, then returns with no time passed on the clock.
TEST_F(AlertFixture, WaitOfZeroSecondsEndsRightAfterTheSlideIn) {
    alert.fnShowErrorAlertWindow("A", "a.exe", kBlocked, kAlertPaleYellow, 0, false, false);
    EXPECT_FALSE(view.exists());
    EXPECT_EQ(clock.now, 0u);
    EXPECT_FALSE(view.positions.empty());
}

// onPump clicks Allow on the first pump at 500 or later while the alert is up. The wait then ends
// before the first one-second tick, and the answer is kept.
TEST_F(AlertFixture, WaitEndsWhenTheUserAnswers) {
    state.isAllowed = false;
    onPump = [this] {
        if (clock.now >= 500 && alert.isBusy())
            view.commands->bAllowClick();
    };
    alert.fnShowErrorAlertWindow("A", "a.exe", kBlocked, kAlertPaleYellow, 15, true, true);
    EXPECT_TRUE(state.isAllowed);
    EXPECT_FALSE(view.exists());
    EXPECT_LT(clock.now, 1000u);
}

// A hidden command makes the wait return at once, with at most 10 on the clock and no window.
TEST_F(AlertFixture, WaitOnAHiddenAlertEndsAtOnce) {
    settings.write("Hide", "a.exe", "1");
    alert.fnShowErrorAlertWindow("A", "a.exe", kBlocked, kAlertPaleYellow, 15, true, true);
    EXPECT_LE(clock.now, 10u);
    EXPECT_FALSE(view.exists());
}

// Close starts a slide-out. Once the window is past its resting left (19200 - 4305), a new blocked
// alert is posted from inside the pump. The new alert takes the window back, shows its own texts
// and starts a fresh countdown from zero.
TEST_F(AlertFixture, ANewAlertTakesOverWhileTheOldOneSlidesOut) {
    blocked("Old", "old.exe");
    bool fired = false;
    onPump = [&] {
        // fired limits the new post to one, since the pump keeps running after it.
        if (!fired && view.left > 19200 - 4305) {
            fired = true;
            blocked("New", "new.exe");
        }
    };
    view.commands->bCloseClick();
    EXPECT_TRUE(fired);
    EXPECT_TRUE(alert.isBusy());
    EXPECT_TRUE(view.exists());
    EXPECT_EQ(view.texts.firstLine, "New");
    EXPECT_EQ(alert.elapsedSecs(), 0);
    EXPECT_TRUE(timer.running());
}

// onEntryBlocked reports each blocked entry whether its alert shows or is skipped as hidden. The
// two requests are posted back to back. Firing the timer 100 times lets both run their course, and
// the names arrive in posting order.
TEST_F(AlertFixture, EachBlockedEntryIsCountedOnceShownOrHidden) {
    std::vector<std::string> counted;
    alert.onEntryBlocked([&](const EntryRow& row) { counted.push_back(row.name); });
    settings.write("Hide", "C:\\quiet.exe", "1");
    for (const char* name : {"Shown", "Quiet"}) {
        AlertRequest request;
        request.blockedEntry = true;
        request.firstLine = name;
        request.secondLine = std::string(name) == "Quiet" ? "C:\\quiet.exe" : "C:\\shown.exe";
        request.windowName = kBlocked;
        request.hideBtn = request.allowBtn = true;
        EntryRow row;
        row.name = name;
        request.entry = row;
        alert.post(std::move(request));
    }
    for (int i = 0; i < 100; ++i)
        timer.fire();
    EXPECT_EQ(counted, (std::vector<std::string>{"Shown", "Quiet"}));
}

// All three hidden records are removed, and one information message reports it. The pump is
// expected to run three times along the way.
TEST_F(AlertFixture, ResetHiddenAlertsDeletesAllAndSaysSo) {
    for (auto k : {"a.exe", "b.exe", "c.exe"})
        settings.write("Hide", k, "1");
    alert.resetHiddenAlerts();
    EXPECT_TRUE(settings.data["Hide"].empty());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].title, "Reset Hidden Alert");
    EXPECT_EQ(ui.messages[0].icon, MessageIcon::Information);
    EXPECT_EQ(ui.messages[0].text, "Hidden Alert Deleted! You can now add any Alert in Hidden "
                                   "State by pressing Hide in the Notification Window");
    EXPECT_EQ(pumps, 3);
}

// Three paths end in the same message: no records, a store that fails to list keys, and a store
// that fails to remove a value. Each call shows exactly one message, under the same title.
TEST_F(AlertFixture, ResetHiddenAlertsWithNoneOrAFailureSaysThereAreNone) {
    const std::string none = "There are no hidden alerts at the moment . To add a hidden Alert "
                             "just press Hide in the Notification window of a Alert";
    alert.resetHiddenAlerts();
    settings.failKeys = true;
    alert.resetHiddenAlerts();
    settings.failKeys = false;
    settings.write("Hide", "a.exe", "1");
    settings.failRemove = true;
    alert.resetHiddenAlerts();
    ASSERT_EQ(ui.messages.size(), 3u);
    for (const auto& m : ui.messages) {
        EXPECT_EQ(m.text, none);
        EXPECT_EQ(m.title, "Reset Hidden Alert");
    }
}

} // namespace
} // namespace keelhold
