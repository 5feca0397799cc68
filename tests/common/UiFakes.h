// Fakes for the window-facing interfaces of the user interface: alert view, timers, main
// view, a manual clock and an in-memory settings store.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "services/Clock.h"
#include "services/Settings.h"
#include "ui/Alert.h"
#include "ui/MainController.h"
#include "services/UserInterface.h"

namespace keelhold::test {

// Time moves only when someone sleeps or the test advances it.
class ManualClock final : public Clock {
  public:
    // Starts at zero and moves only through sleepMs or when a test assigns now directly.
    uint32_t nowMs() const override { return now; }
    void sleepMs(uint32_t ms) override {
        // now and the running total both grow, so tests can tell time spent sleeping apart from
        // time the test advanced itself.
        now += ms;
        slept += ms;
    }
    // Only whole seconds of now are added, e.g. now 2500 gives utc + 2.
    int64_t utcSeconds() const override { return utc + now / 1000; }
    uint32_t now = 0;
    int64_t utc = 1'796'400'000; // 2026-12-04T16:00:00Z

    uint64_t slept = 0;
};

class MemorySettings final : public Settings {
  public:
    std::string read(const std::string& section, const std::string& key,
                     const std::string& defaultValue) const override;
    bool write(const std::string& section, const std::string& key,
               const std::string& value) override;
    std::optional<std::vector<std::string>> keys(const std::string& section) const override;
    bool remove(const std::string& section, const std::string& key) override;

    // Section, then key, then value. Tests may fill or inspect it directly.
    std::map<std::string, std::map<std::string, std::string>> data;
    bool failKeys = false;   // keys() cannot read the section
    bool failRemove = false; // remove() fails
};

// A timer that ticks only when the test says so.
class ManualTimer final : public IntervalTimer {
  public:
    // Replaces any earlier callback and interval. starts counts every call, including restarts
    // while already running.
    void start(uint32_t intervalMs, std::function<void()> onTick) override {
        interval = intervalMs;
        tick_ = std::move(onTick);
        isRunning = true;
        ++starts;
    }
    // The callback is kept, but fire() does nothing until start is called again.
    void stop() override { isRunning = false; }
    bool running() const override { return isRunning; }
    // Fires once when running.
    void fire() {
        if (isRunning && tick_) {
            // The callback is copied before it runs, so it may call start() with a new callback
            // without destroying the function that is executing.
            auto fn = tick_;
            fn();
        }
    }
    uint32_t interval = 0;
    bool isRunning = false;
    int starts = 0;

  private:
    std::function<void()> tick_;
};

// Records what the alert logic asks of its window; text width is 10 twips a byte.
class FakeAlertView final : public AlertView {
  public:
    void attach(AlertCommands* c) override { commands = c; }
    bool exists() const override { return created; }
    // creations counts only the change from not existing to existing, so repeated create() calls
    // count once.
    void create() override {
        if (!created)
            ++creations;
        created = true;
    }
    void destroy() override {
        // Also hides the window, and counts every call, even when no window existed.
        created = false;
        visible = false;
        ++destructions;
    }
    void hide() override { visible = false; }
    void setTexts(const AlertTexts& t) override { texts = t; }
    // Each text is appended, so tests see the whole sequence of countdown values shown.
    void setCountdown(const std::string& text) override { countdowns.push_back(text); }
    void setBackground(uint32_t c) override { color = c; }
    void setAllowButton(const std::string& caption, bool shield) override {
        allowCaption = caption;
        allowShield = shield;
    }
    void setHideCaption(const std::string& caption) override { hideCaption = caption; }
    void showButtons(bool a, bool h) override {
        allowShown = a;
        hideShown = h;
    }
    int32_t textWidth(const std::string& text) override {
        // Measures bytes, not characters: "Allow" gives 5 times 10 = 50 with the default, and
        // multi-byte UTF-8 text measures wider per character.
        return static_cast<int32_t>(text.size()) * twipsPerByte;
    }
    ScreenMetrics metrics() override { return screen; }
    void showAt(int32_t l, int32_t t) override {
        visible = true;
        left = l;
        top = t;
        // showAt and moveTo both log to positions in call order, but only showAt makes the window
        // visible.
        positions.push_back({l, t});
    }
    void moveTo(int32_t l, int32_t t) override {
        left = l;
        top = t;
        positions.push_back({l, t});
    }

    AlertCommands* commands = nullptr;
    bool created = false;
    bool visible = false;
    int creations = 0;
    int destructions = 0;
    AlertTexts texts;
    std::vector<std::string> countdowns;
    uint32_t color = 0;
    bool allowShown = false;
    std::string allowCaption = "Allow";
    bool allowShield = false;
    std::string hideCaption = "Hide";
    bool hideShown = false;
    int32_t twipsPerByte = 10;
    ScreenMetrics screen{19200, 12000, 0, 0, 19200, 12000};
    int32_t left = 0;
    int32_t top = 0;
    std::vector<std::pair<int32_t, int32_t>> positions;
};

// Records what the main logic asks of its window; answers pop-up menus from a queue.
class FakeMainView final : public MainView {
  public:
    void setCaption(const std::string& text) override { caption = text; }
    void showWindow() override { shown = true; }
    void hideFromSight() override { hidden = true; }
    std::optional<int> popupMenu(const std::vector<MenuItem>& items, MenuAnchor anchor) override {
        // Each menu and its anchor are recorded whether or not an answer is queued.
        menus.push_back(items);
        anchors.push_back(anchor);
        // With nothing queued the menu counts as dismissed. A queued nullopt has the same effect.
        if (menuAnswers.empty())
            return std::nullopt;
        auto id = menuAnswers.front();
        menuAnswers.erase(menuAnswers.begin());
        return id;
    }
    std::string caption;
    bool shown = false;
    bool hidden = false;
    std::vector<std::vector<MenuItem>> menus;
    std::vector<MenuAnchor> anchors;
    std::vector<std::optional<int>> menuAnswers;
};

} // namespace keelhold::test

namespace keelhold::test {

// A user interface whose dialogs answer from queues and record what they were asked.
class ScriptedUi final : public UserInterface {
  public:
    struct Message {
        std::string text;
        std::string title;
        MessageIcon icon = MessageIcon::None;
    };
    void messageBox(const std::string& text, const std::string& title, MessageIcon icon) override {
        messages.push_back({text, title, icon});
    }
    bool okCancel(const std::string& text, const std::string& title) override {
        messages.push_back({text, title, MessageIcon::None});
        // okCancel falls back to true when its queue is empty, and yesNo falls back to false.
        return pop(okAnswers, true);
    }
    bool yesNo(const std::string& text, const std::string& title) override {
        messages.push_back({text, title, MessageIcon::None});
        return pop(yesAnswers, false);
    }
    std::optional<size_t> choose(const std::string& text, const std::string& title,
                                 const std::vector<Choice>& options) override {
        messages.push_back({text, title, MessageIcon::None});
        choices.push_back(options);
        // An empty queue gives nullopt, the same answer as a queued "closed without an answer".
        return pop(chooseAnswers, std::optional<size_t>());
    }
    bool startElevated(const std::string& arguments) override {
        elevatedStarts.push_back(arguments);
        // Every request is recorded, and all of them get the same result, set by elevationWorks.
        return elevationWorks;
    }
    bool startGuardNow() override {
        ++guardStarts;
        return guardStartWorks;
    }
    int guardStarts = 0;
    // Starting the guard fails unless a test sets this.
    bool guardStartWorks = false;
    std::string inputBox(const std::string& prompt, const std::string& title,
                         const std::string& defaultText) override {
        messages.push_back({prompt, title, MessageIcon::None});
        inputDefaults.push_back(defaultText);
        // An empty string is returned when no answer is queued. The default text offered is
        // recorded separately in inputDefaults.
        return pop(inputAnswers, std::string());
    }
    void endProgram() override { ++ended; }
    bool shellOpen(const std::string& pathOrUrl) override {
        opened.push_back(pathOrUrl);
        return shellOpenWorks;
    }

    std::vector<Message> messages;
    std::vector<bool> okAnswers;
    std::vector<bool> yesAnswers;
    std::vector<std::string> inputAnswers;
    std::vector<std::string> inputDefaults;
    std::vector<std::string> opened;
    std::vector<std::vector<Choice>> choices;
    std::vector<std::optional<size_t>> chooseAnswers; // nothing: closed without an answer
    std::vector<std::string> elevatedStarts;
    bool elevationWorks = true;
    bool shellOpenWorks = true;
    int ended = 0;

  private:
    // Answers come out first in, first out. Erasing the front is linear, which is fine for the
    // short queues of a test.
    template <typename T> static T pop(std::vector<T>& queue, T fallback) {
        if (queue.empty())
            return fallback;
        T v = queue.front();
        queue.erase(queue.begin());
        return v;
    }
};

} // namespace keelhold::test
