// Dates as Windows shows them to the user: local time, in the user's own format.
#pragma once
#include <cstdint>
#include <string>

namespace keelhold {

// The short date and the time without seconds ("13/12/2026 17:04"), in the time zone rules of
// that day.
std::string localDateTimeText(int64_t utcSeconds);

} // namespace keelhold
