// Event log entries and the rotating log file.
#include "platform/win32/Win32Journal.h"

#include <windows.h>

#include <shlobj.h>

#include "platform/win32/Handles.h"
#include "platform/win32/Utf.h"
#include "services/BoundaryReport.h"

namespace keelhold {

namespace {

void deregisterSource(HANDLE h) {
    DeregisterEventSource(h);
}

void toEventLog(const std::wstring& text) {
    // Registered per entry: entries are rare, and a source kept open would outlive the log
    // service's restarts.
    const UniqueHandle<HANDLE, &deregisterSource, nullptr> source(
        RegisterEventSourceW(nullptr, L"Keelhold"));
    if (!source)
        return;
    // Event ID 1's sentence in Keelhold.exe's message table is "%1": the line as it is, where
    // an ID without a sentence would make Event Viewer say the description cannot be found.
    constexpr DWORD kJournalLineEventId = 1;
    const wchar_t* strings[] = {text.c_str()};
    ReportEventW(source.get(), EVENTLOG_WARNING_TYPE, 0, kJournalLineEventId, nullptr, 1, 0,
                 strings, nullptr);
}

std::string timestamp() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char buf[32];
    wsprintfA(buf, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
              t.wSecond);
    return buf;
}

} // namespace

std::wstring defaultJournalFile() {
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                                SHGFP_TYPE_CURRENT, folder)))
        return {};
    const std::wstring ours = std::wstring(folder) + L"\\Keelhold";
    CreateDirectoryW(ours.c_str(), nullptr);
    return ours + L"\\Keelhold.log";
}

Win32Journal::Win32Journal(std::wstring file, size_t maxBytes)
    : file_(file.empty() ? defaultJournalFile() : std::move(file)), maxBytes_(maxBytes) {}

void Win32Journal::write(std::string_view where, std::string_view what) noexcept {
    try {
        const std::string line =
            timestamp() + "  " + std::string(where) + ": " + std::string(what) + "\r\n";
        toEventLog(toWide(std::string(where) + ": " + std::string(what)));
        if (file_.empty())
            return;
        WIN32_FILE_ATTRIBUTE_DATA info{};
        if (GetFileAttributesExW(file_.c_str(), GetFileExInfoStandard, &info) &&
            info.nFileSizeLow >= maxBytes_)
            MoveFileExW(file_.c_str(), (file_ + L".1").c_str(), MOVEFILE_REPLACE_EXISTING);
        // Appended by every instance of the user's session, each line whole.
        const UniqueKernelHandle out = adoptFileHandle(
            CreateFileW(file_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out)
            return;
        DWORD written = 0;
        WriteFile(out.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    } catch (...) {
        // Out of memory while logging: nothing more can be done here.
    }
}

void reportBoundaryFailure(std::string_view where, std::string_view what) noexcept {
    try {
        OutputDebugStringW(
            toWide("Keelhold: " + std::string(where) + ": " + std::string(what) + "\n").c_str());
        static Win32Journal journal;
        journal.write(where, what);
    } catch (...) {
    }
}

} // namespace keelhold
