// The dialog-window hook of the Win32 message loop.
#include "app/win32/WindowPump.h"

#include <algorithm>

namespace keelhold {

WindowPump::WindowPump() {
    // The pump offers each message to dialogMessage through this hook.
    pump_.setPreTranslate([this](MSG& msg) { return dialogMessage(msg); });
}

void WindowPump::addDialogWindow(HWND hwnd) {
    // Duplicates are ignored, so one removeDialogWindow call takes a window out.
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
        // IsWindow skips windows destroyed but not yet removed; a message goes to the first listed
        // dialog that is or contains its target window.
        if (IsWindow(d) && (msg.hwnd == d || IsChild(d, msg.hwnd)) && IsDialogMessageW(d, &msg))
            return true;
    }
    return false;
}

} // namespace keelhold
