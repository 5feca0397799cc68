// SetTimer timers mapped back to their owners by timer id.
#include "platform/win32/Win32Timer.h"

#include <exception>
#include <map>

#include "services/BoundaryReport.h"

namespace keelhold {

namespace {
std::map<UINT_PTR, Win32Timer*>& timers() {
    static std::map<UINT_PTR, Win32Timer*> map;
    return map;
}
} // namespace

Win32Timer::~Win32Timer() {
    stop();
}

void Win32Timer::start(uint32_t intervalMs, std::function<void()> onTick) {
    stop();
    onTick_ = std::move(onTick);
    id_ = SetTimer(nullptr, 0, intervalMs == 0 ? 1 : intervalMs, &Win32Timer::timerProc);
    if (id_)
        timers()[id_] = this;
}

void Win32Timer::stop() {
    if (id_) {
        KillTimer(nullptr, id_);
        timers().erase(id_);
        id_ = 0;
    }
}

void CALLBACK Win32Timer::timerProc(HWND, UINT, UINT_PTR id, DWORD) {
    auto it = timers().find(id);
    if (it == timers().end())
        return;
    // A copy: the tick may stop or restart this timer.
    auto fn = it->second->onTick_;
    try {
        if (fn)
            fn();
    } catch (const std::exception& e) {
        // Nothing may cross the window system's callback; the handlers report their own
        // errors, so what arrives here is a fault of the handler itself.
        reportBoundaryFailure("timer", e.what());
    } catch (...) {
        reportBoundaryFailure("timer", "unknown error");
    }
}

} // namespace keelhold
