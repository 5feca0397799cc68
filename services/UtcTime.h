// Wall-clock time in UTC as seconds since 1970 and its ISO 8601 text ("2026-12-13T16:04:28Z"),
// the form every date Keelhold stores or prints takes.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace keelhold {

// The time now, from the system clock.
int64_t systemUtcSeconds();

std::string isoUtc(int64_t secondsSince1970);
// "YYYY-MM-DDTHH:MM:SSZ" exactly; nothing for any other text or an impossible date.
std::optional<int64_t> parseIsoUtc(std::string_view text);

} // namespace keelhold
