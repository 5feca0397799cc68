// The alert window's logic over an injected view, timer, clock and event pump.
#include "ui/Alert.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>
#include <vector>

#include "guard/Locations.h"
#include "ui/AlertText.h"

namespace keelhold {

namespace {

// Length of the UTF-8 sequence that starts with this byte (1 for stray bytes).
size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2)
        return 2;
    return 1;
}

const std::string kHideSection(setting::SectionHide);
// The title of the alert that tells a flood of blocked entries in one.
const std::string kFloodTitle = "Programs Blocked - Adding Startup Entries";

uint32_t colorFromDouble(double color) {
    // Rounded to a 32-bit integer; out-of-range values fall back to black rather than
    // overflowing the conversion.
    double r = std::nearbyint(color);
    if (!(r >= -2147483648.0 && r <= 4294967295.0))
        return 0;
    return r < 0 ? static_cast<uint32_t>(static_cast<int32_t>(r)) : static_cast<uint32_t>(r);
}

} // namespace

std::string fnFitLine(const std::string& text,
                      const std::function<int32_t(const std::string&)>& measure,
                      int32_t windowWidth) {
    const int32_t limit = windowWidth - alertgeo::kFitMargin;
    const auto fits = [&](const std::string& s) {
        return alertgeo::kMeasureLeft + measure(s) <= limit;
    };
    // Only the end can show: no more than kMaxShownBytes of it are ever measured.
    const std::string shown = shownTail(text);
    if (shown.size() == text.size() && fits(text))
        return text;
    // Dropping characters from the left only narrows the text: the fewest dropped that fit
    // are found by halving, as whole UTF-8 sequences.
    std::vector<size_t> starts{0};
    for (size_t i = 0; i < shown.size();) {
        i += std::min(sequenceLength(static_cast<unsigned char>(shown[i])), shown.size() - i);
        starts.push_back(i);
    }
    size_t lo = 0, hi = starts.size() - 1; // starts[hi] (nothing) always fits
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (fits(shown.substr(starts[mid])))
            hi = mid;
        else
            lo = mid + 1;
    }
    return shown.substr(starts[hi]);
}

std::string countdownText(int32_t remaining) {
    return "Closing in " + std::to_string(remaining) + " Seconds ...";
}

AlertPlacement fnPlaceAlertGeometry(const ScreenMetrics& m, int32_t width, int32_t height) {
    AlertPlacement p;
    const int32_t right = std::min(m.screenWidth, m.workRight);
    p.left = std::max(m.workLeft, right - width - alertgeo::kRightGap);
    p.startTop = std::max(m.screenHeight, m.workBottom);
    int32_t top = m.screenHeight - alertgeo::kBottomGap - height;
    top = std::min(top, m.workBottom - height);
    p.slideTop = std::max(top, m.workTop);
    return p;
}

frmAlert::frmAlert(AlertView& view, IntervalTimer& timer, Settings& settings, EventPump& pump,
                   Clock& clock, UserInterface& ui, WindowState& state, AlertTimings timings)
    : view_(view), timer_(timer), settings_(settings), pump_(pump), clock_(clock), ui_(ui),
      state_(state), timings_(timings) {
    view_.attach(this);
}

frmAlert::~frmAlert() {
    timer_.stop();
    view_.attach(nullptr);
}

void frmAlert::Alert(const std::string& FirstLine, const std::string& SecondLine,
                     const std::string& WindowName, double Color, int16_t Secs, bool HideBtn,
                     bool AllowBtn) {
    AlertRequest request;
    request.firstLine = FirstLine;
    request.secondLine = SecondLine;
    request.windowName = WindowName;
    request.color = colorFromDouble(Color);
    request.secs = Secs;
    request.hideBtn = HideBtn;
    request.allowBtn = AllowBtn;
    current_.reset();
    present(std::move(request));
}

bool frmAlert::hidden(const AlertRequest& request) const {
    return request.hideBtn && settings_.read(kHideSection, request.secondLine, "") == "1";
}

void frmAlert::post(AlertRequest request) {
    if (request.blockedEntry && request.entry && onEntryBlocked_)
        onEntryBlocked_(*request.entry);
    // A hidden alert is skipped as it would be when shown; nothing waits for it.
    if (hidden(request))
        return;
    queue_.push_back(std::move(request));
    collapseFlood();
    showNext();
}

void frmAlert::collapseFlood() {
    size_t blocked = 0;
    for (const AlertRequest& r : queue_)
        blocked += r.blockedEntry ? 1 : 0;
    if (blocked <= kFloodLimit)
        return;
    // The waiting entries' alerts become one, which names how many were blocked; each entry
    // is recorded in Appeared already, and the alert's button opens that view.
    std::deque<AlertRequest> kept;
    for (AlertRequest& r : queue_) {
        if (r.blockedEntry) {
            ++floodCount_;
            continue;
        }
        kept.push_back(std::move(r));
    }
    queue_ = std::move(kept);
    const std::string count = std::to_string(floodCount_) + " more programs were blocked";
    for (AlertRequest& r : queue_)
        if (r.windowName == kFloodTitle) {
            r.firstLine = count;
            return;
        }
    AlertRequest summary;
    summary.windowName = kFloodTitle;
    summary.firstLine = count;
    summary.secondLine = "They are recorded in Appeared in Startup";
    summary.color = kAlertPaleYellow;
    summary.secs = 15;
    summary.allowBtn = static_cast<bool>(floodAction_);
    summary.allowCaption = "Show";
    summary.onAllow = floodAction_;
    queue_.push_back(std::move(summary));
}

void frmAlert::showNext() {
    while (!queue_.empty() && !isBusy_ && !waiting_) {
        AlertRequest next = std::move(queue_.front());
        queue_.pop_front();
        if (next.windowName == kFloodTitle)
            floodCount_ = 0; // a later flood starts its own count
        if (hidden(next))
            continue;
        current_ = next;
        present(std::move(next));
    }
}

void frmAlert::present(AlertRequest request) {
    const std::string& FirstLine = request.firstLine;
    const std::string& SecondLine = request.secondLine;
    const bool HideBtn = request.hideBtn;
    const bool AllowBtn = request.allowBtn;
    if (request.entry)
        aboutEntry(*request.entry);
    ++generation_;
    closing_ = false;
    timer_.stop();
    isBusy_ = true;
    elapsedSecs_ = 0;
    view_.create();
    view_.hide();

    texts_ = {};
    const std::optional<AlertEntryFacts> entry = std::exchange(nextEntry_, std::nullopt);
    texts_.firstTip = FirstLine;
    texts_.secondTip = SecondLine;

    if (hidden(request)) {
        isBusy_ = false;
        current_.reset();
        destroyWindow();
        return;
    }

    auto measure = [this](const std::string& s) { return view_.textWidth(s); };
    const int32_t room = alertgeo::kWidth - alertgeo::kFitMargin - alertgeo::kMeasureLeft;
    // The blocked entry's alert (Allow under its own caption), and every posted entry's alert.
    if (request.entry || (AllowBtn && request.allowCaption.empty())) {
        // An entry: its program's file name first, the folder cut in the middle.
        const std::string program = entry ? entry->programPath : std::string();
        const std::string headline = entry ? entryHeadline(FirstLine, program) : FirstLine;
        texts_.firstTip = headline == FirstLine ? FirstLine : headline;
        texts_.firstLine = fitAtWord(headline, measure, room);
        texts_.secondLine = program.empty() ? fnFitLine(SecondLine, measure)
                                            : fitCommandLine(SecondLine, program, measure, room);
        if (!request.details.empty()) {
            texts_.detail = fitAtWord(request.details[0], measure, room);
            if (request.details.size() > 1)
                texts_.moreDetail = fitAtWord(request.details[1], measure, room);
        } else if (entry) {
            texts_.detail =
                fitAtWord(entryDetailLine(entry->location, entry->publisher, entry->placedInFolder),
                          measure, room);
        }
    } else {
        // A notice is a sentence: cut after a word, never from the left.
        texts_.firstLine = fitAtWord(FirstLine, measure, room);
        texts_.secondLine = fitAtWord(SecondLine, measure, room);
    }
    allowOffered_ = AllowBtn;
    hideOffered_ = HideBtn;
    hovered_ = false;
    texts_.title = request.windowName;
    texts_.name = alertWindowName(request.windowName, FirstLine);
    totalSecs_ = request.secs > 0 ? request.secs : 15;
    texts_.countdown = countdownText(totalSecs_ - elapsedSecs_);
    view_.setTexts(texts_);
    view_.setBackground(request.color);
    view_.setAllowButton(request.allowCaption.empty() ? "Allow" : request.allowCaption,
                         request.allowElevates);
    view_.setHideCaption(request.hideCaption.empty() ? "Hide" : request.hideCaption);
    view_.showButtons(AllowBtn, HideBtn);

    const uint64_t mine = generation_;
    fnPlaceAlert();
    if (mine != generation_ || !isBusy_)
        return; // a newer alert or a close took over while sliding in
    timer_.start(timings_.secondMs, [this] { Timer1Tick(); });
}

void frmAlert::fnPlaceAlert() {
    const int32_t height = alertgeo::kHeight + texts_.detailLines() * alertgeo::kDetailHeight;
    const AlertPlacement p = fnPlaceAlertGeometry(view_.metrics(), alertgeo::kWidth, height);
    top_ = p.startTop;
    left_ = p.left;
    view_.showAt(left_, top_);
    if (slideTop_ < 1)
        slideTop_ = p.slideTop;
    const uint64_t mine = generation_;
    while (top_ > slideTop_) {
        top_ -= alertgeo::kSlideStep;
        view_.moveTo(left_, top_);
        pump_.processPending();
        if (mine != generation_ || !view_.exists())
            break;
        stepPause();
    }
    slideTop_ = 0;
}

void frmAlert::stepPause() {
    if (timings_.slideStepPauseMs > 0)
        clock_.sleepMs(timings_.slideStepPauseMs);
}

void frmAlert::Timer1Tick() {
    if (!isBusy_ || closing_ || hovered_)
        return;
    ++elapsedSecs_;
    if (elapsedSecs_ >= totalSecs_) {
        timer_.stop();
        fnCloseAlert();
        return;
    }
    texts_.countdown = countdownText(totalSecs_ - elapsedSecs_);
    view_.setCountdown(texts_.countdown);
    pump_.processPending();
}

void frmAlert::fnCloseAlert() {
    if (closing_ || !isBusy_)
        return; // a second click while sliding out
    closing_ = true;
    timer_.stop();
    const uint64_t mine = generation_;
    const int32_t end = view_.metrics().screenWidth + alertgeo::kWidth;
    while (left_ < end && view_.exists()) {
        left_ += alertgeo::kSlideStep;
        view_.moveTo(left_, top_);
        pump_.processPending();
        if (mine != generation_)
            return; // a new alert has the window now
        stepPause();
    }
    closing_ = false;
    isBusy_ = false;
    current_.reset();
    destroyWindow();
    showNext();
}

void frmAlert::destroyWindow() {
    timer_.stop();
    view_.destroy();
}

void frmAlert::bAllowClick() {
    if (!isBusy_ || closing_)
        return;
    // A posted alert's Allow acts on its own subject; the waited-for alert's answer is the
    // program-wide flag.
    if (current_ && current_->onAllow) {
        const auto act = current_->onAllow;
        fnCloseAlert();
        act();
        return;
    }
    state_.isAllowed = true;
    fnCloseAlert();
}

void frmAlert::bHideClick() {
    if (!isBusy_ || closing_)
        return;
    if (current_ && current_->onHide) {
        const auto act = current_->onHide;
        fnCloseAlert();
        act();
        return;
    }
    if (texts_.secondTip.empty())
        return; // no record with an empty key
    const std::string name = texts_.firstTip, hidden = texts_.secondTip;
    const bool written = settings_.write(kHideSection, hidden, "1");
    fnCloseAlert();
    if (written && onAlertHidden_)
        onAlertHidden_(name, hidden);
}

void frmAlert::pointerOver(bool over) {
    hovered_ = over && isBusy_;
}

void frmAlert::aboutEntry(const EntryRow& row) {
    // Counted where its alert was posted: an entry is blocked once, shown or not.
    nextEntry_.reset();
    if (!describe_)
        return;
    try {
        nextEntry_ = describe_(row);
    } catch (const std::exception&) {
        // The alert goes on with the name and command line alone.
    }
}

void frmAlert::bCloseClick() {
    if (!isBusy_ || closing_)
        return;
    fnCloseAlert();
}

void frmAlert::fnShowErrorAlertWindow(const std::string& FirstLine, const std::string& SecondLine,
                                      const std::string& WindowName, double Color, int16_t Secs,
                                      bool HideBtn, bool AllowBtn) {
    // A posted alert that is on show gives the window up and comes again afterwards.
    if (isBusy_ && current_) {
        queue_.push_front(std::move(*current_));
        current_.reset();
    }
    waiting_ = true;
    struct Done {
        frmAlert& self;
        ~Done() {
            self.waiting_ = false;
            self.showNext();
        }
    } done{*this};
    try {
        Alert(FirstLine, SecondLine, WindowName, Color, Secs, HideBtn, AllowBtn);
        // Computed wide: no overflow for any Secs, and a negative Secs waits not at all.
        const int64_t limit = static_cast<int64_t>(Secs) * timings_.secondMs;
        uint32_t t0 = clock_.nowMs();
        uint32_t last = t0;
        for (;;) {
            const uint32_t now = clock_.nowMs();
            // The time the pointer rests on the alert does not count.
            if (hovered_)
                t0 += now - last;
            last = now;
            const uint32_t waited = now - t0; // wraps like timeGetTime
            if (static_cast<int64_t>(waited) >= limit)
                break;
            clock_.sleepMs(10);
            pump_.processPending();
            if (!(view_.exists() && isBusy_))
                break;
        }
        // Whatever state the alert is in, it is gone after the wait.
        ++generation_;
        closing_ = false;
        isBusy_ = false;
        destroyWindow();
    } catch (const std::exception& e) {
        ui_.messageBox(std::string("fnShowErrorAlertWindow : ") + e.what());
    }
}

void frmAlert::resetHiddenAlerts() {
    static const char* const kTitle = "Reset Hidden Alert";
    const std::string none = "There are no hidden alerts at the moment . To add a hidden Alert "
                             "just press Hide in the Notification window of a Alert";
    auto keys = settings_.keys(kHideSection);
    if (!keys || keys->empty()) {
        ui_.messageBox(none, kTitle, MessageIcon::Information);
        return;
    }
    for (const auto& key : *keys) {
        if (!settings_.remove(kHideSection, key)) {
            ui_.messageBox(none, kTitle, MessageIcon::Information);
            return;
        }
        pump_.processPending();
    }
    ui_.messageBox("Hidden Alert Deleted! You can now add any Alert in Hidden State by pressing "
                   "Hide in the Notification Window",
                   kTitle, MessageIcon::Information);
}

} // namespace keelhold
