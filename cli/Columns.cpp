// Column widths of UTF-8 text.
#include "cli/Columns.h"

#include "services/Unicode.h"

namespace keelhold::cli {

// Each decoded code point counts as one column, wide characters too; a byte that does not decode
// is skipped and counts as one.
size_t displayWidth(std::string_view s) {
    size_t width = 0;
    for (size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        if (!decodeUtf8(s, i, cp, true))
            ++i;
        ++width;
    }
    return width;
}

std::string padded(const std::string& s, size_t width) {
    const size_t has = displayWidth(s);
    // Text already at or past the width comes back unchanged, never cut.
    return has >= width ? s : s + std::string(width - has, ' ');
}

} // namespace keelhold::cli
