// A SetTimer timer on the calling thread; ticks arrive through the message loop.
#pragma once
#include <windows.h>

#include <functional>

#include "services/IntervalTimer.h"

namespace keelhold {

class Win32Timer final : public IntervalTimer {
  public:
    Win32Timer() = default;
    Win32Timer(const Win32Timer&) = delete;
    Win32Timer& operator=(const Win32Timer&) = delete;
    ~Win32Timer() override;

    void start(uint32_t intervalMs, std::function<void()> onTick) override;
    void stop() override;
    bool running() const override { return id_ != 0; }
    // A posted message, handled at the loop's next turn (see Win32Timer.cpp).
    void soon(std::function<void()> onTick) override;
    void postedTick(UINT_PTR id);

  private:
    static void CALLBACK timerProc(HWND, UINT, UINT_PTR id, DWORD);
    UINT_PTR id_ = 0;
    std::function<void()> onTick_;
};

} // namespace keelhold
