// Runs the check cycle shortly after the watched locations change: one run per burst of
// changes, never nested in a run that is still going, and never in a tight loop.
#pragma once
#include <cstdint>
#include <functional>

#include "services/Clock.h"
#include "services/IntervalTimer.h"

namespace keelhold {

struct ChangeTimings {
    // A burst is over once no change has come for this long: an installer that writes five
    // values in one go gets one run, not five. Short: every millisecond of it is a
    // millisecond the newcomer stands in its key, and a run that meets nothing costs little.
    // Not used where the first change runs at once.
    uint32_t quietMs = 5;
    // A steady stream of changes puts the run off by no more than this, counted from the
    // burst's first change.
    uint32_t maxDelayMs = 250;
    // While a run (started by anyone) is still going, the trigger looks again this often and
    // runs once it is over.
    uint32_t busyRetryMs = 100;
    // A run that blocks an entry changes the Run key itself and so earns one more run, which
    // finds nothing and ends the chain: values that arrive one after another are each met at
    // once. A program that writes its value back as soon as it is blocked is the one thing
    // that makes runs meet the same entry again; then the next run waits this long, doubled
    // at every repeat up to the upper limit, so that the guard never spins. The limit is
    // short: a run costs milliseconds, and every second of the wait is a second in which the
    // fighter's value stands.
    uint32_t repeatSpacingMs = 250;
    uint32_t maxRepeatSpacingMs = 1000;
    // The first change of a burst runs at the event loop's next turn, without a quiet wait:
    // the guard's run costs a few milliseconds, and what arrives before it starts goes with it.
    // What arrives while it runs (its own writes among them) brings one run after it. The open
    // window, whose relisting costs far more, waits for quiet instead.
    bool firstAtOnce = false;
};

class ChangeTrigger {
  public:
    // timer: a timer of the event loop, used as a one-shot; clock: the loop's time. busy
    // tells whether a run is going on now; run runs the check cycle; repeated tells whether
    // the run just ended met an entry it had blocked before (none: never).
    ChangeTrigger(IntervalTimer& timer, const Clock& clock, std::function<bool()> busy,
                  std::function<void()> run, ChangeTimings timings = {},
                  std::function<bool()> repeated = {});
    ~ChangeTrigger();
    ChangeTrigger(const ChangeTrigger&) = delete;
    ChangeTrigger& operator=(const ChangeTrigger&) = delete;

    // A watcher saw a change (or may have). Cheap: it only (re)schedules the run.
    void changed();
    // A run is scheduled and has not started yet.
    bool pending() const { return pending_; }

  private:
    void schedule();
    void fire();

    IntervalTimer& timer_;
    const Clock& clock_;
    std::function<bool()> busy_;
    std::function<void()> run_;
    ChangeTimings timings_;
    std::function<bool()> repeated_;
    uint32_t spacingMs_ = 0; // the wait after the last run: 0, or the repeats' back-off
    bool pending_ = false;
    uint32_t firstChangeMs_ = 0; // of the burst the pending run is for
    uint32_t lastChangeMs_ = 0;
    bool ranBefore_ = false;
    uint32_t lastRunMs_ = 0; // when the trigger's latest run ended
};

} // namespace keelhold
