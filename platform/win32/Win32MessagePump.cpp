// The message pass with its hook before translation, handle watches and the main loop.
#include "platform/win32/Win32MessagePump.h"

#include <algorithm>
#include <exception>

#include "services/BoundaryReport.h"

namespace keelhold {

void Win32MessagePump::processPending() {
    // A long operation that pumps (an alert sliding, a download's wait) must not hold back a
    // change notification until it ends.
    serveSignaledHandle();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quitReceived_ = true;
            exitCode_ = static_cast<int>(msg.wParam);
            return;
        }
        dispatch(msg);
    }
}

void Win32MessagePump::dispatch(const MSG& msg) {
    MSG copy = msg;
    if (preTranslate_ && preTranslate_(copy))
        return;
    TranslateMessage(&copy);
    DispatchMessageW(&copy);
}

bool Win32MessagePump::watchHandle(HANDLE handle, std::function<void()> onSignaled) {
    // MsgWaitForMultipleObjectsEx takes one slot less than the wait limit.
    if (!handle || handles_.size() >= MAXIMUM_WAIT_OBJECTS - 1)
        return false;
    unwatchHandle(handle);
    handles_.push_back({handle, std::move(onSignaled)});
    return true;
}

void Win32MessagePump::unwatchHandle(HANDLE handle) {
    handles_.erase(std::remove_if(handles_.begin(), handles_.end(),
                                  [handle](const HandleWatch& w) { return w.handle == handle; }),
                   handles_.end());
}

bool Win32MessagePump::waitAndProcess(DWORD timeoutMs) {
    std::vector<HANDLE> waitOn;
    for (const HandleWatch& w : handles_)
        waitOn.push_back(w.handle);
    DWORD count = static_cast<DWORD>(waitOn.size());
    // One wait for both, so that the idle program sleeps in the kernel.
    DWORD result = MsgWaitForMultipleObjectsEx(count, waitOn.data(), timeoutMs, QS_ALLINPUT,
                                               MWMO_INPUTAVAILABLE);
    if (result == WAIT_FAILED) {
        // A handle closed while still watched: wait for messages alone rather than spin.
        count = 0;
        result =
            MsgWaitForMultipleObjectsEx(0, nullptr, timeoutMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    if (result == WAIT_TIMEOUT)
        return false;
    if (result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + count)
        serve(result - WAIT_OBJECT_0);
    processPending();
    return true;
}

void Win32MessagePump::serveSignaledHandle() {
    if (handles_.empty())
        return;
    std::vector<HANDLE> waitOn;
    for (const HandleWatch& w : handles_)
        waitOn.push_back(w.handle);
    const auto count = static_cast<DWORD>(waitOn.size());
    const DWORD result = WaitForMultipleObjects(count, waitOn.data(), FALSE, 0);
    if (result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + count)
        serve(result - WAIT_OBJECT_0);
}

void Win32MessagePump::serve(size_t index) {
    // A copy: the handler may unwatch its handle or watch others.
    const auto onSignaled = handles_[index].onSignaled;
    try {
        if (onSignaled)
            onSignaled();
    } catch (const std::exception& e) {
        // Nothing may unwind through the main loop; the handler owns its failures.
        reportBoundaryFailure("handle callback", e.what());
    } catch (...) {
        reportBoundaryFailure("handle callback", "unknown error");
    }
}

int Win32MessagePump::run() {
    while (!quitReceived_)
        waitAndProcess(INFINITE);
    return exitCode_;
}

} // namespace keelhold
