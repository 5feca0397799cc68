// UTC seconds to the user's local date and time text.
#include "platform/win32/Win32LocalTime.h"

#include <windows.h>

#include "platform/win32/Utf.h"

namespace keelhold {

std::string localDateTimeText(int64_t utcSeconds) {
    // FILETIME counts 100 ns from 1601.
    constexpr int64_t kSecondsFrom1601 = 11644473600;
    // Moves the Unix seconds onto the 1601 epoch, then scales to 100 ns ticks: utcSeconds 0 gives
    // 11644473600 × 10000000 = 116444736000000000.
    const uint64_t ticks = static_cast<uint64_t>(utcSeconds + kSecondsFrom1601) * 10000000u;
    // The 64-bit count is split into its low and high 32-bit halves.
    FILETIME file{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    // A null zone means the current one; if either conversion fails, the result is an empty
    // string.
    if (!FileTimeToSystemTime(&file, &utc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return {};
    wchar_t date[80] = {};
    wchar_t time[80] = {};
    // Each buffer holds 80 characters; a format call that fails also gives an empty string.
    if (!GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &local, nullptr, date, 80,
                         nullptr) ||
        !GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, TIME_NOSECONDS, &local, nullptr, time, 80))
        return {};
    return toUtf8(date) + " " + toUtf8(time);
}

} // namespace keelhold
