// "Process pending events": lets timers, clicks and socket notifications run in the
// middle of a long operation on the single UI thread.
#pragma once
#include <functional>

namespace keelhold {

class EventPump {
  public:
    virtual ~EventPump() = default;
    virtual void processPending() = 0;
};

// An event pump that calls a function; handy for tests and for wiring.
class FunctionEventPump final : public EventPump {
  public:
    explicit FunctionEventPump(std::function<void()> fn = {}) : fn_(std::move(fn)) {}
    void set(std::function<void()> fn) { fn_ = std::move(fn); }
    void processPending() override {
        if (fn_)
            fn_();
    }

  private:
    std::function<void()> fn_;
};

} // namespace keelhold
