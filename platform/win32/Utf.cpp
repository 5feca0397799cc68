// UTF-8 <-> UTF-16 over the shared code-point codec, keeping lone surrogates.
#include "platform/win32/Utf.h"

#include <cstdint>

#include "services/Unicode.h"

namespace keelhold {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// U+1F600 gives 0xF600 after the subtraction, then 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
// Lone surrogates are below 0x10000 and are written as one unit.
void appendUtf16(std::wstring& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<wchar_t>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (cp >> 10));
        out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    }
}

} // namespace

std::wstring toWide(std::string_view utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    const size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        const auto lead = static_cast<uint8_t>(utf8[i]);
        if (lead < 0x80) {
            out += static_cast<wchar_t>(lead);
            ++i;
            continue;
        }
        char32_t cp = 0;
        // Surrogates are accepted on purpose: see toUtf8.
        if (!decodeUtf8(utf8, i, cp, true)) {
            out += static_cast<wchar_t>(kReplacement);
            ++i;
            continue;
        }
        appendUtf16(out, cp);
    }
    return out;
}

std::string toUtf8(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    const size_t n = wide.size();
    for (size_t i = 0; i < n; ++i) {
        // Going through uint16_t keeps each unit in the range 0 to 0xFFFF.
        const auto unit = static_cast<char32_t>(static_cast<uint16_t>(wide[i]));
        // A high surrogate followed by a low one is combined: D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600. Any other unit, a lone surrogate included, is encoded as it
        // stands.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < n) {
            const auto low = static_cast<char32_t>(static_cast<uint16_t>(wide[i + 1]));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        appendUtf8(out, unit);
    }
    return out;
}

} // namespace keelhold
