// The small text helpers every floor shares: ASCII letter case, blanks and trimming.
#pragma once
#include <string>
#include <string_view>

namespace keelhold {

// Characters trimmed by default: blank, tab, CR, LF, VT, FF.
inline constexpr std::string_view kWhitespace = " \t\r\n\v\f";
// HTTP's optional whitespace around header values.
inline constexpr std::string_view kBlankOrTab = " \t";

// ASCII letters to lower case; every other byte (UTF-8 included) stays, as the registry and
// the file system compare names.
char foldAscii(char c);
std::string foldCase(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);
// Whether text holds what at position at, ASCII letter case ignored.
bool matchesAtIgnoringCase(std::string_view text, size_t at, std::string_view what);
bool containsIgnoringCase(std::string_view text, std::string_view what);
bool endsWithIgnoringCase(std::string_view text, std::string_view suffix);

// A name as people are shown it: every control character, NUL included, as its Control Pictures
// sign ("Visible\0Tail" shows as "Visible␀Tail", a line break as "␊"), so that a name that
// hides part of itself from other tools shows whole. Everything else stays as it is.
std::string visibleText(std::string_view text);

// Empty, or blanks (' ') only.
bool isBlank(std::string_view text);
std::string trim(std::string_view text, std::string_view chars = kWhitespace);

} // namespace keelhold
