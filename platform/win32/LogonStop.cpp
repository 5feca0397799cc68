// The log-on instance's stop request, and whether one runs.
#include "platform/win32/LogonStop.h"

namespace keelhold {

UniqueKernelHandle openLogonStopEvent() {
    // An event that a stop request has already signalled is opened as it is: an instance
    // that starts while a setup program waits for the others ends at once as well.
    return UniqueKernelHandle(CreateEventW(nullptr, TRUE, FALSE, kLogonStopEventName));
}

bool logonInstanceRuns() {
    const UniqueKernelHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, kLogonInstanceMutexName));
    // One that another account's process created in this session may refuse the access: it
    // still runs.
    return mutex || GetLastError() == ERROR_ACCESS_DENIED;
}

StopOutcome requestLogonStop(DWORD waitMs) {
    {
        UniqueKernelHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, kLogonStopEventName));
        if (!event)
            return StopOutcome::NoneRunning;
        SetEvent(event.get());
    }
    // The event exists as long as one instance holds it; polled, since a process cannot wait
    // for a named object to go away.
    const DWORD start = GetTickCount();
    for (;;) {
        UniqueKernelHandle still(OpenEventW(SYNCHRONIZE, FALSE, kLogonStopEventName));
        if (!still)
            return StopOutcome::Stopped;
        still.reset();
        if (GetTickCount() - start >= waitMs)
            return StopOutcome::StillRunning;
        Sleep(50);
    }
}

} // namespace keelhold
