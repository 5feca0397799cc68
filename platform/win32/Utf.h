// The one pair of UTF-8 <-> UTF-16 conversions used at every wide Windows call.
#pragma once
#include <string>
#include <string_view>

namespace keelhold {

// UTF-8 to UTF-16. Invalid UTF-8 bytes become U+FFFD each; the three-byte forms of lone
// surrogates that toUtf8 produces are read back as those surrogates, so any UTF-16 text
// survives toWide(toUtf8(text)). Embedded NULs are kept.
std::wstring toWide(std::string_view utf8);

// UTF-16 to UTF-8. A lone surrogate, which the registry and file names may hold, is
// written in the three-byte form instead of being replaced, so nothing read is lost.
std::string toUtf8(std::wstring_view wide);

} // namespace keelhold
