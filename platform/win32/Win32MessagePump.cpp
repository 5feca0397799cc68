// One pass over the thread's pending messages, with a hook before translation.
#include "platform/win32/Win32MessagePump.h"

namespace keelhold {

void Win32MessagePump::processPending() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quitReceived_ = true;
            exitCode_ = static_cast<int>(msg.wParam);
            return;
        }
        if (preTranslate_ && preTranslate_(msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

bool Win32MessagePump::waitAndProcess(DWORD timeoutMs) {
    const DWORD result =
        MsgWaitForMultipleObjectsEx(0, nullptr, timeoutMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (result == WAIT_TIMEOUT)
        return false;
    processPending();
    return true;
}

} // namespace keelhold
