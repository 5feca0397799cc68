// The alert window `frmAlert` as portable logic: filling, line fitting, countdown, the
// slides in twips, the buttons, hidden alerts and the wait of `fnShowErrorAlertWindow`.
#pragma once
#include <cstdint>
#include <functional>
#include <deque>
#include <optional>
#include <string>

#include "ui/WindowContext.h"
#include "services/Clock.h"
#include "services/EventPump.h"
#include "services/IntervalTimer.h"
#include "services/Settings.h"
#include "services/AlertService.h"
#include "services/UserInterface.h"

namespace keelhold {

// The screen the alert appears on, in twips. The work area is the screen less the task bar.
struct ScreenMetrics {
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    int32_t workLeft = 0;
    int32_t workTop = 0;
    int32_t workRight = 0;
    int32_t workBottom = 0;
};

// Design geometry of the alert, in twips.
namespace alertgeo {
inline constexpr int32_t kWidth = 4305;
inline constexpr int32_t kHeight = 825;
inline constexpr int32_t kMeasureLeft = 60; // left edge of the measuring label `Label5`
inline constexpr int32_t kFitMargin = 150;
inline constexpr int32_t kRightGap = 50;
inline constexpr int32_t kBottomGap = 400;
inline constexpr int32_t kSlideStep = 100;
// The line an entry's alert adds below the command line: where it was written, who made it.
inline constexpr int32_t kDetailHeight = 210;
} // namespace alertgeo

// The buttons of the alert, as the window reports their clicks.
class AlertCommands {
  public:
    virtual ~AlertCommands() = default;
    virtual void bAllowClick() = 0;
    virtual void bHideClick() = 0;
    virtual void bCloseClick() = 0;
    // The pointer entered (true) or left (false) the alert: the countdown waits meanwhile.
    virtual void pointerOver(bool over) = 0;
};

struct AlertTexts {
    // The detail lines shown: none for a notice, one for an entry, two for a change.
    int32_t detailLines() const { return (detail.empty() ? 0 : 1) + (moreDetail.empty() ? 0 : 1); }
    std::string title;      // `Label1`, unfitted
    std::string firstLine;  // `Label2`, fitted
    std::string secondLine; // `Label3`, fitted
    std::string firstTip;   // full first line
    std::string secondTip;  // full second line
    std::string countdown;  // `Label4`
    std::string detail;     // an entry's location and publisher; empty for notices
    std::string moreDetail; // a second detail line, where the alert has one
    std::string name;       // the window's own text: what screen readers and task lists show
};

// What an entry's alert says about it besides the name and command line.
struct AlertEntryFacts {
    std::string programPath;     // the program file the command line starts
    std::string location;        // readable ("Current user – Run")
    bool placedInFolder = false; // a Startup-folder item: placed there, not written
    std::string publisher;       // empty when not known
};

// What the alert window does for the logic. Positions are twips; the window converts them
// with its own DPI.
class AlertView {
  public:
    virtual ~AlertView() = default;
    virtual void attach(AlertCommands* commands) = 0;
    virtual bool exists() const = 0;
    virtual void create() = 0; // does nothing when the window exists
    virtual void destroy() = 0;
    virtual void hide() = 0;
    virtual void setTexts(const AlertTexts& texts) = 0;
    virtual void setCountdown(const std::string& text) = 0;
    virtual void setBackground(uint32_t colorBgr) = 0;
    virtual void showButtons(bool allow, bool hide) = 0;
    // The Allow button's caption ("Allow" unless an alert asks for another), and whether it
    // carries the UAC shield; the Hide button's caption.
    virtual void setAllowButton(const std::string& caption, bool shield) = 0;
    virtual void setHideCaption(const std::string& caption) = 0;
    // Width of a text in the font of the line labels.
    virtual int32_t textWidth(const std::string& text) = 0;
    virtual ScreenMetrics metrics() = 0;
    // Shows the window topmost at a position without taking the focus.
    virtual void showAt(int32_t left, int32_t top) = 0;
    virtual void moveTo(int32_t left, int32_t top) = 0;
};

// How long things last: one countdown second and a pause per slide step (the program's own
// pace; tests set both small).
struct AlertTimings {
    uint32_t secondMs = 1000;
    uint32_t slideStepPauseMs = 8;
};

// Cuts characters (whole UTF-8 sequences) from the left until the text, measured from the
// measuring label's left edge, fits the window less the margin. No ellipsis.
std::string fnFitLine(const std::string& text,
                      const std::function<int32_t(const std::string&)>& measure,
                      int32_t windowWidth = alertgeo::kWidth);

std::string countdownText(int32_t remaining);

// Where the slides start and stop. The window stops fully inside the work area even where
// the task bar is taller than the design's 400-twip gap or sits on another edge.
struct AlertPlacement {
    int32_t left = 0;     // resting left edge
    int32_t startTop = 0; // just below the visible screen
    int32_t slideTop = 0; // resting top edge
};
AlertPlacement fnPlaceAlertGeometry(const ScreenMetrics& m, int32_t width = alertgeo::kWidth,
                                    int32_t height = alertgeo::kHeight);

class frmAlert final : public AlertService, private AlertCommands {
  public:
    frmAlert(AlertView& view, IntervalTimer& timer, Settings& settings, EventPump& pump,
             Clock& clock, UserInterface& ui, WindowState& state, AlertTimings timings = {});
    ~frmAlert() override;

    void Alert(const std::string& FirstLine, const std::string& SecondLine,
               const std::string& WindowName, double Color, int16_t Secs, bool HideBtn,
               bool AllowBtn);
    void fnShowErrorAlertWindow(const std::string& FirstLine, const std::string& SecondLine,
                                const std::string& WindowName, double Color, int16_t Secs,
                                bool HideBtn, bool AllowBtn) override;
    // Queued: shown once the alerts before it have gone, each with its own countdown. Past
    // kFloodLimit blocked entries waiting, they are told in one alert whose button opens the
    // Appeared view (the flood action).
    void post(AlertRequest request) override;
    void setFloodAction(std::function<void()> showAppeared) {
        floodAction_ = std::move(showAppeared);
    }
    static constexpr size_t kFloodLimit = 3;
    size_t queued() const { return queue_.size(); }

    // The command of "Reset Hidden Alerts".
    void resetHiddenAlerts();

    // Entry alerts: how to learn the facts of an entry, and who hears of every entry that
    // is announced (hidden ones included: they are blocked all the same).
    void aboutEntry(const EntryRow& row) override;
    void setEntryDescriber(std::function<AlertEntryFacts(const EntryRow&)> describe) {
        describe_ = std::move(describe);
    }
    void onEntryBlocked(std::function<void(const EntryRow&)> fn) {
        onEntryBlocked_ = std::move(fn);
    }
    // Who hears that the user hid an entry's alerts: its name and the hidden command line.
    void onAlertHidden(std::function<void(const std::string&, const std::string&)> fn) {
        onAlertHidden_ = std::move(fn);
    }

    void bAllowClick() override;
    void bHideClick() override;
    void bCloseClick() override;
    void pointerOver(bool over) override;
    // What the alert on show offers, for answers given elsewhere (the notification icon).
    bool offersAllow() const { return isBusy_ && !closing_ && allowOffered_; }
    bool offersHide() const { return isBusy_ && !closing_ && hideOffered_; }
    // The full first line of the alert on show.
    const std::string& subject() const { return texts_.firstTip; }
    bool paused() const { return hovered_; }
    void Timer1Tick();

    bool isBusy() const { return isBusy_; }
    int32_t elapsedSecs() const { return elapsedSecs_; }
    int32_t totalSecs() const { return totalSecs_; }
    int32_t slideTop() const { return slideTop_; }
    int32_t left() const { return left_; }
    int32_t top() const { return top_; }
    const AlertTexts& texts() const { return texts_; }

  private:
    void present(AlertRequest request);
    void showNext();
    void collapseFlood();
    bool hidden(const AlertRequest& request) const;
    void fnPlaceAlert();
    void fnCloseAlert();
    void stepPause();
    void destroyWindow();

    AlertView& view_;
    IntervalTimer& timer_;
    Settings& settings_;
    EventPump& pump_;
    Clock& clock_;
    UserInterface& ui_;
    WindowState& state_;
    AlertTimings timings_;

    bool isBusy_ = false;
    int32_t elapsedSecs_ = 0;
    int32_t totalSecs_ = 15;
    int32_t slideTop_ = 0;
    int32_t left_ = 0;
    int32_t top_ = 0;
    AlertTexts texts_;
    std::function<AlertEntryFacts(const EntryRow&)> describe_;
    std::function<void(const EntryRow&)> onEntryBlocked_;
    std::function<void(const std::string&, const std::string&)> onAlertHidden_;
    std::optional<AlertEntryFacts> nextEntry_;
    bool allowOffered_ = false;
    bool hideOffered_ = false;
    bool hovered_ = false;
    // Each alert takes over the one window; a slide-out that sees a newer alert stops.
    uint64_t generation_ = 0;
    bool closing_ = false;
    // The posted alert on show (its actions), those waiting, and the flood's summary.
    std::optional<AlertRequest> current_;
    std::deque<AlertRequest> queue_;
    size_t floodCount_ = 0;
    std::function<void()> floodAction_;
    bool waiting_ = false; // fnShowErrorAlertWindow has the window
};

} // namespace keelhold
