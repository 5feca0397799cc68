// The scheduling of change-driven check runs over an injected timer and clock.
#include "guard/road/ChangeTrigger.h"

#include <algorithm>

namespace keelhold {

namespace {

// What is left of a span that started `since` ms ago; the clock wraps like timeGetTime.
uint32_t leftOf(uint32_t span, uint32_t since) {
    return since < span ? span - since : 0;
}

} // namespace

ChangeTrigger::ChangeTrigger(IntervalTimer& timer, const Clock& clock, std::function<bool()> busy,
                             std::function<void()> run, ChangeTimings timings,
                             std::function<bool()> repeated)
    : timer_(timer), clock_(clock), busy_(std::move(busy)), run_(std::move(run)), timings_(timings),
      repeated_(std::move(repeated)) {}

ChangeTrigger::~ChangeTrigger() {
    timer_.stop();
}

void ChangeTrigger::changed() {
    const uint32_t now = clock_.nowMs();
    const bool first = !pending_;
    if (first) {
        pending_ = true;
        firstChangeMs_ = now;
    }
    lastChangeMs_ = now;
    // The run that is due lists everything there is when it starts: a change meanwhile does
    // not put it off.
    if (timings_.firstAtOnce && !first && timer_.running())
        return;
    schedule();
}

void ChangeTrigger::schedule() {
    const uint32_t now = clock_.nowMs();
    uint32_t delay = timings_.firstAtOnce
                         ? 0
                         : std::min(leftOf(timings_.quietMs, now - lastChangeMs_),
                                    leftOf(timings_.maxDelayMs, now - firstChangeMs_));
    if (ranBefore_)
        delay = std::max(delay, leftOf(spacingMs_, now - lastRunMs_));
    // Through the loop even when due now: changed() is called from a watcher's callback,
    // which must not run a whole check cycle in its middle.
    if (delay == 0)
        timer_.soon([this] { fire(); });
    else
        timer_.start(delay, [this] { fire(); });
}

void ChangeTrigger::fire() {
    timer_.stop();
    if (!pending_)
        return;
    if (busy_()) {
        // Never nested: the run going on now lists the keys into the same working list.
        timer_.start(timings_.busyRetryMs, [this] { fire(); });
        return;
    }
    const uint32_t now = clock_.nowMs();
    const uint32_t wait = ranBefore_ ? leftOf(spacingMs_, now - lastRunMs_) : 0;
    if (wait > 0) {
        timer_.start(wait, [this] { fire(); });
        return;
    }
    // Changes that arrive from here on, the run's own writes among them, schedule the next.
    pending_ = false;
    ranBefore_ = true;
    run_();
    lastRunMs_ = clock_.nowMs();
    if (repeated_ && repeated_())
        spacingMs_ = spacingMs_ == 0 ? timings_.repeatSpacingMs
                                     : std::min(spacingMs_ * 2, timings_.maxRepeatSpacingMs);
    else
        spacingMs_ = 0;
}

} // namespace keelhold
