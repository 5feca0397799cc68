// Text laid out in columns for a terminal: widths counted in characters, not bytes.
#pragma once
#include <string>
#include <string_view>

namespace keelhold::cli {

// The width a text takes in a terminal, counted in characters.
size_t displayWidth(std::string_view s);
// The text with blanks after it up to the width.
std::string padded(const std::string& s, size_t width);

} // namespace keelhold::cli
