// Civil dates from and to a day count (the proleptic Gregorian calendar), without the C
// library's time zone state.
#include "services/UtcTime.h"

#include <chrono>
#include <cstdio>

namespace keelhold {

namespace {

// January and February count as the end of the previous year, so the leap day falls last. Traced
// for 1970-01-01: y is 1969, era 4, yoe 369, doy 306, doe 135080. Then era * 146097 + doe is
// 719468, and subtracting 719468 gives 0.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Floor division, so that negative years fall into the era below. Each era is 400 years of
    // 146097 days.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Counts the day of the year from March 1. For example, March 1 gives 0 and February 1 gives
    // 337.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil. Adding 719468 makes day 0 fall on March 1 of year 0, and the year
// is moved back up for January and February at the end.
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// There is no bounds check, so callers must pass in-range positions. parseIsoUtc first makes sure
// the text has exactly 20 characters. A non-digit gives nothing.
std::optional<unsigned> digits(std::string_view text, size_t at, size_t count) {
    unsigned value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return value;
}

} // namespace

int64_t systemUtcSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Floors the seconds to whole days for times before 1970. For example, -1 gives days -1 and rest
// 86399, printed as "1969-12-31T23:59:59Z".
std::string isoUtc(int64_t secondsSince1970) {
    int64_t days = secondsSince1970 / 86400;
    int64_t rest = secondsSince1970 % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    int64_t y = 0;
    unsigned m = 0, d = 0;
    civilFromDays(days, y, m, d);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02u:%02u:%02uZ", static_cast<long long>(y), m,
                  d, static_cast<unsigned>(rest / 3600), static_cast<unsigned>(rest / 60 % 60),
                  static_cast<unsigned>(rest % 60));
    return buf;
}

std::optional<int64_t> parseIsoUtc(std::string_view text) {
    // A fixed layout with separators at positions 4, 7, 10, 13 and 16 and a final Z. Any other
    // length or separator is rejected.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    const auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2),
               h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
    if (!y || !mo || !d || !h || !mi || !s || *mo < 1 || *mo > 12 || *d < 1 || *h > 23 ||
        *mi > 59 || *s > 59)
        return std::nullopt;
    // February is listed with 29 days, and the leap test then rejects February 29 in any year that
    // is not a leap year.
    static constexpr unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (*y % 4 == 0 && *y % 100 != 0) || *y % 400 == 0;
    if (*d > kDays[*mo - 1] || (*mo == 2 && *d == 29 && !leap))
        return std::nullopt;
    // A seconds value of 60 was already refused, so leap seconds never reach this sum.
    return daysFromCivil(*y, *mo, *d) * 86400 + *h * 3600 + *mi * 60 + *s;
}

} // namespace keelhold
