// "Process pending events" for the windows: the Win32 message pump with IsDialogMessage
// installed for the dialog-like windows, so that Tab, Enter and Space work in them even
// while a long operation pumps messages.
#pragma once
#include <windows.h>

#include <functional>
#include <vector>

#include "platform/EventPump.h"
#include "platform/win32/Win32MessagePump.h"

namespace keelhold {

class WindowPump final : public EventPump {
  public:
    WindowPump();
    void processPending() override { pump_.processPending(); }
    // Windows whose keyboard navigation IsDialogMessage handles.
    void addDialogWindow(HWND hwnd);
    void removeDialogWindow(HWND hwnd);
    // Hands one message on as a pass of the pump would.
    void dispatch(const MSG& msg);
    // Kernel objects waited on together with the messages (change notifications): onSignaled
    // runs in the main loop when the handle is signaled, never inside processPending. The
    // caller keeps the handle open until it is unwatched; at most 63 handles.
    bool watchHandle(HANDLE handle, std::function<void()> onSignaled);
    void unwatchHandle(HANDLE handle);
    // Waits up to timeoutMs (INFINITE: no limit) for a message or a watched handle and serves
    // what came; false when the time ran out with nothing arriving.
    bool waitAndProcess(DWORD timeoutMs);
    // Runs until WM_QUIT, also one taken by a pass inside a wait; gives back its exit code.
    int run();

  private:
    struct HandleWatch {
        HANDLE handle;
        std::function<void()> onSignaled;
    };
    bool dialogMessage(MSG& msg);
    Win32MessagePump pump_;
    std::vector<HWND> dialogs_;
    std::vector<HandleWatch> handles_;
};

} // namespace keelhold
