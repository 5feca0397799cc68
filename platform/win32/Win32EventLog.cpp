// The Application event log through RegisterEventSourceW and ReportEventW.
#include "platform/win32/Win32EventLog.h"

#include <windows.h>

#include "platform/win32/Utf.h"
#include "services/UniqueHandle.h"

namespace keelhold {

namespace {

void deregisterSource(HANDLE h) {
    DeregisterEventSource(h);
}

using UniqueEventSource = UniqueHandle<HANDLE, &deregisterSource, nullptr>;

} // namespace

bool Win32EventLog::write(uint32_t eventId, bool warning,
                          const std::vector<std::string>& inserts) const noexcept {
    try {
        if (inserts.size() > 0xFFFF)
            return false;
        // The log refuses a whole event for one string longer than this; a cut command still
        // says what happened.
        constexpr size_t kMaxInsertChars = 31839;
        std::vector<std::wstring> wide;
        wide.reserve(inserts.size());
        for (const auto& insert : inserts) {
            wide.push_back(toWide(insert));
            if (wide.back().size() > kMaxInsertChars)
                wide.back().resize(kMaxInsertChars);
        }
        std::vector<const wchar_t*> strings;
        strings.reserve(wide.size());
        for (const auto& w : wide)
            strings.push_back(w.c_str());
        // Opened per event: events are rare, and a source kept open would outlive the log
        // service's restarts.
        const UniqueEventSource source(RegisterEventSourceW(nullptr, source_.c_str()));
        if (!source)
            return false;
        return ReportEventW(source.get(),
                            warning ? EVENTLOG_WARNING_TYPE : EVENTLOG_INFORMATION_TYPE, 0, eventId,
                            nullptr, static_cast<WORD>(strings.size()), 0,
                            strings.empty() ? nullptr : strings.data(), nullptr) != FALSE;
    } catch (...) {
        // Out of memory while converting: the event is lost, nothing else is.
        return false;
    }
}

} // namespace keelhold
