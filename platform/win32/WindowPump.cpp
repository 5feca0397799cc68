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

int WindowPump::run() {
    while (!pump_.quitReceived())
        pump_.waitAndProcess(INFINITE);
    return pump_.exitCode();
}

} // namespace keelhold
