// The PeekMessage / IsDialogMessage / TranslateMessage / DispatchMessage pass.
#include "platform/win32/WindowPump.h"

#include <algorithm>

namespace keelhold {

void WindowPump::addDialogWindow(HWND hwnd) {
    if (std::find(dialogs_.begin(), dialogs_.end(), hwnd) == dialogs_.end())
        dialogs_.push_back(hwnd);
}

void WindowPump::removeDialogWindow(HWND hwnd) {
    dialogs_.erase(std::remove(dialogs_.begin(), dialogs_.end(), hwnd), dialogs_.end());
}

void WindowPump::dispatch(const MSG& msg) {
    if (msg.hwnd) {
        for (HWND d : dialogs_) {
            if (IsWindow(d) && (msg.hwnd == d || IsChild(d, msg.hwnd)) &&
                IsDialogMessageW(d, const_cast<MSG*>(&msg)))
                return;
        }
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

void WindowPump::processPending() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Leave it for the main loop, which ends the program.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        dispatch(msg);
    }
}

int WindowPump::run() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        dispatch(msg);
    return static_cast<int>(msg.wParam);
}

} // namespace keelhold
