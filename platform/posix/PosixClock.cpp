// CLOCK_MONOTONIC in milliseconds, and nanosleep.
#include "platform/posix/PosixClock.h"

#include <ctime>

namespace keelhold {

// Whole milliseconds from CLOCK_MONOTONIC; the cut to 32 bits makes the value wrap about every
// 49.7 days.
uint32_t PosixClock::nowMs() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void PosixClock::sleepMs(uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // After a signal, nanosleep leaves the time still owed in ts, and the loop sleeps only that.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

} // namespace keelhold
