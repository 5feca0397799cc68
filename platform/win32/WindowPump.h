// "Process pending events" for the windows: a PeekMessage pass that lets the dialog-like
// windows handle their keyboard (Tab, Enter, Space) through IsDialogMessage.
#pragma once
#include <windows.h>

#include <vector>

#include "platform/EventPump.h"

namespace keelhold {

class WindowPump final : public EventPump {
public:
    void processPending() override;
    // Windows whose keyboard navigation IsDialogMessage handles.
    void addDialogWindow(HWND hwnd);
    void removeDialogWindow(HWND hwnd);
    // Translates and dispatches one message; false for WM_QUIT.
    void dispatch(const MSG& msg);
    // Runs until WM_QUIT; gives back its exit code.
    int run();

private:
    std::vector<HWND> dialogs_;
};

} // namespace keelhold
