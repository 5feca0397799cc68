// A periodic timer of the event loop; its ticks arrive through the event pump.
#pragma once
#include <cstdint>
#include <functional>

namespace keelhold {

class IntervalTimer {
  public:
    virtual ~IntervalTimer() = default;
    // An interval of 0 asks for one tick as soon as the event loop turns, not a periodic one.
    virtual void start(uint32_t intervalMs, std::function<void()> onTick) = 0;
    virtual void stop() = 0;
    virtual bool running() const = 0;
};

} // namespace keelhold
