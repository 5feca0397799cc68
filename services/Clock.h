// A millisecond tick count and a pause; injected so that waits can be simulated in tests.
#pragma once
#include <cstdint>

namespace keelhold {

class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds since some fixed point; wraps like timeGetTime.
    virtual uint32_t nowMs() const = 0;
    virtual void sleepMs(uint32_t ms) = 0;
};

} // namespace keelhold
