// CSV as RFC 4180 writes it: fields separated by commas, a field quoted when it holds a comma,
// a double quote, a line break or a blank at either end, quotes inside doubled, and every
// line (the header too) ended by CR LF. Text passes as it is (UTF-8), without a byte-order mark.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace keelhold::cli {

// One field, quoted where it must be.
std::string csvField(std::string_view text);
// One line of fields, with its CR LF.
std::string csvLine(const std::vector<std::string>& fields);

} // namespace keelhold::cli
