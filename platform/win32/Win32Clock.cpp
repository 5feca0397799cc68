// timeGetTime and Sleep behind the clock interface.
#include "platform/win32/Win32Clock.h"

#include <windows.h>
#include <mmsystem.h>

namespace keelhold {

uint32_t Win32Clock::nowMs() const {
    return timeGetTime();
}

void Win32Clock::sleepMs(uint32_t ms) {
    Sleep(ms);
}

} // namespace keelhold
