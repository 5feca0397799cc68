// "Process pending events" for the windows: the Win32 message pump with IsDialogMessage
// installed for the dialog-like windows, so that Tab, Enter and Space work in them even
// while a long operation pumps messages.
#pragma once
#include <windows.h>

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
    // Runs until WM_QUIT, also one taken by a pass inside a wait; gives back its exit code.
    int run();

  private:
    bool dialogMessage(MSG& msg);
    Win32MessagePump pump_;
    std::vector<HWND> dialogs_;
};

} // namespace keelhold
