// A periodic timer of the event loop; its ticks arrive through the event pump.
#pragma once
#include <cstdint>
#include <functional>
#include <utility>

namespace keelhold {

class IntervalTimer {
  public:
    virtual ~IntervalTimer() = default;
    virtual void start(uint32_t intervalMs, std::function<void()> onTick) = 0;
    // One tick as soon as the event loop turns, instead of after the shortest interval; the
    // timer is running until then. By default the shortest periodic interval, stopped by the
    // tick's handler.
    virtual void soon(std::function<void()> onTick) { start(1, std::move(onTick)); }
    virtual void stop() = 0;
    virtual bool running() const = 0;
};

} // namespace keelhold
