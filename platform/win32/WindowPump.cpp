// The dialog-window hook of the Win32 message pump and the program's main loop.
#include "platform/win32/WindowPump.h"

#include <algorithm>

namespace keelhold {

WindowPump::WindowPump() {
    pump_.setPreTranslate([this](MSG& msg) { return dialogMessage(msg); });
}

void WindowPump::addDialogWindow(HWND hwnd) {
    if (std::find(dialogs_.begin(), dialogs_.end(), hwnd) == dialogs_.end())
        dialogs_.push_back(hwnd);
}

void WindowPump::removeDialogWindow(HWND hwnd) {
    dialogs_.erase(std::remove(dialogs_.begin(), dialogs_.end(), hwnd), dialogs_.end());
}

bool WindowPump::dialogMessage(MSG& msg) {
    if (!msg.hwnd)
        return false;
    for (HWND d : dialogs_) {
        if (IsWindow(d) && (msg.hwnd == d || IsChild(d, msg.hwnd)) && IsDialogMessageW(d, &msg))
            return true;
    }
    return false;
}

void WindowPump::dispatch(const MSG& msg) {
    MSG copy = msg;
    if (dialogMessage(copy))
        return;
    TranslateMessage(&copy);
    DispatchMessageW(&copy);
}

bool WindowPump::watchHandle(HANDLE handle, std::function<void()> onSignaled) {
    // MsgWaitForMultipleObjectsEx takes one slot less than the wait limit.
    if (!handle || handles_.size() >= MAXIMUM_WAIT_OBJECTS - 1)
        return false;
    unwatchHandle(handle);
    handles_.push_back({handle, std::move(onSignaled)});
    return true;
}

void WindowPump::unwatchHandle(HANDLE handle) {
    handles_.erase(std::remove_if(handles_.begin(), handles_.end(),
                                  [handle](const HandleWatch& w) { return w.handle == handle; }),
                   handles_.end());
}

bool WindowPump::waitAndProcess(DWORD timeoutMs) {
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
    if (result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + count) {
        // A copy: the handler may unwatch its handle or watch others.
        const auto onSignaled = handles_[result - WAIT_OBJECT_0].onSignaled;
        try {
            if (onSignaled)
                onSignaled();
        } catch (...) {
            // Nothing may unwind through the main loop; the handler owns its failures.
        }
    }
    pump_.processPending();
    return true;
}

int WindowPump::run() {
    while (!pump_.quitReceived())
        waitAndProcess(INFINITE);
    return pump_.exitCode();
}

} // namespace keelhold
