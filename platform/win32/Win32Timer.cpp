// SetTimer timers mapped back to their owners by timer id.
#include "platform/win32/Win32Timer.h"

#include <exception>
#include <map>

#include "platform/win32/Handles.h"
#include "services/BoundaryReport.h"

namespace keelhold {

namespace {

std::map<UINT_PTR, Win32Timer*>& timers() {
    static std::map<UINT_PTR, Win32Timer*> map;
    return map;
}

// Ticks due at once go through a message-only window: a posted message is handled at the loop's
// next turn, in dialogs' own loops too, where the shortest SetTimer waits out a whole tick of
// the system clock (about 15 ms).
constexpr UINT kPostedTick = WM_APP + 1;
// Above every id SetTimer gives a thread timer, so that the two never meet in one map.
constexpr UINT_PTR kFirstPostedId = 0x40000000;

std::map<UINT_PTR, Win32Timer*>& posted() {
    static std::map<UINT_PTR, Win32Timer*> map;
    return map;
}

LRESULT CALLBACK postedTickProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kPostedTick)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    const auto it = posted().find(static_cast<UINT_PTR>(wParam));
    if (it == posted().end())
        return 0; // stopped before its turn
    Win32Timer* timer = it->second;
    posted().erase(it);
    timer->postedTick(static_cast<UINT_PTR>(wParam));
    return 0;
}

HWND postWindow() {
    static const UniqueHwnd window = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = postedTickProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KeelholdPostedTick";
        RegisterClassW(&wc);
        return UniqueHwnd(CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                          nullptr, wc.hInstance, nullptr));
    }();
    return window.get();
}

void runTick(const std::function<void()>& fn) {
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

void Win32Timer::soon(std::function<void()> onTick) {
    stop();
    static UINT_PTR next = kFirstPostedId;
    const UINT_PTR id = next++;
    if (const HWND window = postWindow();
        window && PostMessageW(window, kPostedTick, static_cast<WPARAM>(id), 0)) {
        onTick_ = std::move(onTick);
        id_ = id;
        posted()[id_] = this;
        return;
    }
    start(1, std::move(onTick));
}

void Win32Timer::stop() {
    if (!id_)
        return;
    if (posted().erase(id_) == 0) {
        KillTimer(nullptr, id_);
        timers().erase(id_);
    }
    id_ = 0;
}

void Win32Timer::postedTick(UINT_PTR id) {
    if (id != id_)
        return;
    // One tick only: it is over before the handler may start the timer again.
    id_ = 0;
    const auto fn = onTick_;
    runTick(fn);
}

void CALLBACK Win32Timer::timerProc(HWND, UINT, UINT_PTR id, DWORD) {
    auto it = timers().find(id);
    if (it == timers().end())
        return;
    // A copy: the tick may stop or restart this timer.
    const auto fn = it->second->onTick_;
    runTick(fn);
}

} // namespace keelhold
