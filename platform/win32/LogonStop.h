// The request by which a setup program asks the log-on instance of this Windows session to
// end: a named manual-reset event in the session's own namespace ("Local\"), which every
// log-on instance holds open. Other sessions, and so other users' log-on instances, have
// their own.
#pragma once
#include <windows.h>

#include "platform/win32/Handles.h"

namespace keelhold {

inline constexpr wchar_t kLogonStopEventName[] = L"Local\\Keelhold.LogonInstance.Stop";
// Held by the one log-on instance of the session for its life, so that a second one ends.
inline constexpr wchar_t kLogonInstanceMutexName[] = L"Local\\Keelhold.LogonInstance";

// A log-on instance runs in this session (it holds the mutex).
bool logonInstanceRuns();

// Held by a log-on instance for its life; signalled, it asks the instance to end.
UniqueKernelHandle openLogonStopEvent();

enum class StopOutcome {
    NoneRunning,  // no log-on instance runs in this session
    Stopped,      // one or more ran and all have ended
    StillRunning, // they were asked but did not end within the wait
};

// Signals the event, then waits until every log-on instance of the session has closed it,
// which it does only by ending.
StopOutcome requestLogonStop(DWORD waitMs);

} // namespace keelhold
