// The millisecond clock of a POSIX system (monotonic).
#pragma once
#include "services/Clock.h"

namespace keelhold {

class PosixClock final : public Clock {
  public:
    uint32_t nowMs() const override;
    void sleepMs(uint32_t ms) override;
};

} // namespace keelhold
