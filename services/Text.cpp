// ASCII letter case, blanks and trimming.
#include "services/Text.h"

namespace keelhold {

// Only bytes A to Z change. Bytes of 0x80 and above pass unchanged, so the bytes of a UTF-8
// sequence are never altered.
char foldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string foldCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = foldAscii(c);
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The size test first turns the prefix check into full equality.
    return a.size() == b.size() && matchesAtIgnoringCase(a, 0, b);
}

bool matchesAtIgnoringCase(std::string_view text, size_t at, std::string_view what) {
    // Written as a subtraction so that at plus the length cannot overflow. A position past the end
    // gives false without reading.
    if (at > text.size() || text.size() - at < what.size())
        return false;
    for (size_t i = 0; i < what.size(); ++i)
        if (foldAscii(text[at + i]) != foldAscii(what[i]))
            return false;
    return true;
}

bool containsIgnoringCase(std::string_view text, std::string_view what) {
    // An empty what matches at position 0 of any text, including empty text, so the result is
    // true.
    if (what.size() > text.size())
        return false;
    for (size_t at = 0; at + what.size() <= text.size(); ++at)
        if (matchesAtIgnoringCase(text, at, what))
            return true;
    return false;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           matchesAtIgnoringCase(text, text.size() - suffix.size(), suffix);
}

bool isBlank(std::string_view text) {
    // Only the space counts as blank, so a tab makes text not blank. Empty text is blank.
    return text.find_first_not_of(' ') == std::string_view::npos;
}

std::string trim(std::string_view text, std::string_view chars) {
    const size_t b = text.find_first_not_of(chars);
    // Text made only of trimmed characters, or empty text, gives an empty string.
    if (b == std::string_view::npos)
        return {};
    const size_t e = text.find_last_not_of(chars);
    return std::string(text.substr(b, e - b + 1));
}

std::string visibleText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Printable ASCII and every byte of 0x80 and above pass through, so UTF-8 text stays
        // whole.
        if (byte >= 0x20 && byte != 0x7F) {
            out += c;
            continue;
        }
        // U+2400 + the control's code (U+2421 for DEL), in UTF-8.
        const unsigned cp = byte == 0x7F ? 0x2421u : 0x2400u + byte;
        // Every code point here lies between U+2400 and U+2421, so it always needs three UTF-8
        // bytes. For example, LF (0x0A) becomes U+240A, which is E2 90 8A.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

} // namespace keelhold
