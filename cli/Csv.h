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
// A spreadsheet takes a cell that begins with =, +, -, @ or a tab for a formula, so a value name
// or command line chosen by whoever wrote it could run as one; such a text gets a ' before it,
// which makes a spreadsheet take it as text. Others pass as they are.
std::string spreadsheetText(std::string_view text);
// One line of fields, with its CR LF.
std::string csvLine(const std::vector<std::string>& fields);

} // namespace keelhold::cli
