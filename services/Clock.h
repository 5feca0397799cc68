// A millisecond tick count, a pause and the date; injected so that waits and dates can be
// simulated in tests.
#pragma once
#include <cstdint>

#include "services/UtcTime.h"

namespace keelhold {

class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds since some fixed point; wraps like timeGetTime.
    virtual uint32_t nowMs() const = 0;
    virtual void sleepMs(uint32_t ms) = 0;
    // Wall-clock seconds since 1970 in UTC, for the dates kept beside records.
    virtual int64_t utcSeconds() const { return systemUtcSeconds(); }
};

} // namespace keelhold
