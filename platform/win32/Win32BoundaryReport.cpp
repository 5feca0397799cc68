// Boundary failures into the Application event log (source "Keelhold") and the debugger.
#include <windows.h>

#include "platform/win32/Utf.h"
#include "services/UniqueHandle.h"
#include "services/BoundaryReport.h"

namespace keelhold {

namespace {

void deregisterSource(HANDLE h) {
    DeregisterEventSource(h);
}

} // namespace

void reportBoundaryFailure(std::string_view where, std::string_view what) noexcept {
    try {
        const std::wstring text = toWide(std::string(where) + ": " + std::string(what));
        OutputDebugStringW((L"Keelhold: " + text + L"\n").c_str());
        // Registered per report: failures are rare, and a source kept open would outlive
        // the log service's restarts.
        const UniqueHandle<HANDLE, &deregisterSource, nullptr> source(
            RegisterEventSourceW(nullptr, L"Keelhold"));
        if (!source)
            return;
        const wchar_t* strings[] = {text.c_str()};
        ReportEventW(source.get(), EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr);
    } catch (...) {
        // Out of memory while reporting: nothing more can be done here.
    }
}

} // namespace keelhold
