// Fields packed into one text for the way to the guard service.
#include "services/GuardServiceLink.h"

#include <charconv>

#include "services/Unicode.h"

namespace keelhold {

namespace {

// Writes the decimal byte count, a colon, then the bytes, so "op" becomes "2:op"; the part may
// itself hold colons or digits, because its length, not a delimiter, ends it.
void putPart(std::string& out, std::string_view part) {
    out += std::to_string(part.size());
    out += ':';
    out += part;
}

// One length-prefixed part from the front of text; nothing for a length that is not plain
// digits or runs past the end.
std::optional<std::string_view> takePart(std::string_view& text) {
    // A colon at the front means no digits at all; beyond nine digits the length is refused, which
    // keeps the number within size_t before from_chars reads it.
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 9)
        return std::nullopt;
    size_t length = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + colon, length);
    // Rejects a length with other characters before the colon, such as "3x:abc", and one longer
    // than what follows the colon, such as "5:abc".
    if (error != std::errc() || end != text.data() + colon || length > text.size() - colon - 1)
        return std::nullopt;
    const std::string_view part = text.substr(colon + 1, length);
    // Consumes the prefix and the part, so the next call starts at the following length.
    text.remove_prefix(colon + 1 + length);
    return part;
}

} // namespace

// The limit is checked before each code point, so whole code points are copied and a multi-byte
// character is never split; the result can pass maxBytes by up to one code point plus the
// ellipsis. With maxBytes 2, "abc" gives "ab" and the ellipsis; an empty text gives an empty
// result at any limit.
std::string pipeText(std::string_view text, size_t maxBytes) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (out.size() >= maxBytes) {
            out += "\xE2\x80\xA6";
            break;
        }
        char32_t cp = 0;
        const size_t at = i;
        // On a sequence decodeUtf8 rejects, U+FFFD is written and the loop steps one byte on from
        // i, so each rejected byte yields its own replacement.
        if (decodeUtf8(text, i, cp))
            out.append(text.substr(at, i - at));
        else {
            appendUtf8(out, 0xFFFD);
            ++i;
        }
    }
    return out;
}

std::string packFields(const ServiceFields& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        putPart(out, name);
        putPart(out, value);
    }
    return out;
}

// Empty text gives an empty list. A name with no value after it, or any part whose prefix takePart
// refuses, rejects the whole text. Repeated names are all kept in order, and findField answers
// with the first.
std::optional<ServiceFields> unpackFields(std::string_view text) {
    ServiceFields fields;
    while (!text.empty()) {
        const auto name = takePart(text);
        if (!name)
            return std::nullopt;
        const auto value = takePart(text);
        if (!value)
            return std::nullopt;
        fields.emplace_back(std::string(*name), std::string(*value));
    }
    return fields;
}

} // namespace keelhold
