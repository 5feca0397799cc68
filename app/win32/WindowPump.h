// "Process pending events" for the windows: the Win32 message loop with IsDialogMessage
// installed for the dialog-like windows, so that Tab, Enter and Space work in them even
// while a long operation pumps messages.
#pragma once
#include <windows.h>

#include <functional>
#include <vector>

#include "platform/win32/Win32MessagePump.h"
#include "services/EventPump.h"

namespace keelhold {

class WindowPump final : public EventPump {
  public:
    WindowPump();
    void processPending() override { pump_.processPending(); }
    // Windows whose keyboard navigation IsDialogMessage handles.
    void addDialogWindow(HWND hwnd);
    void removeDialogWindow(HWND hwnd);
    void dispatch(const MSG& msg) { pump_.dispatch(msg); }
    bool watchHandle(HANDLE handle, std::function<void()> onSignaled) {
        return pump_.watchHandle(handle, std::move(onSignaled));
    }
    void unwatchHandle(HANDLE handle) { pump_.unwatchHandle(handle); }
    bool waitAndProcess(DWORD timeoutMs) { return pump_.waitAndProcess(timeoutMs); }
    int run() { return pump_.run(); }
    // The loop underneath, for the platform's services that wait on handles.
    Win32MessagePump& messages() { return pump_; }

  private:
    bool dialogMessage(MSG& msg);
    Win32MessagePump pump_;
    std::vector<HWND> dialogs_;
};

} // namespace keelhold
