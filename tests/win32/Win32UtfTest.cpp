// The UTF-8 <-> UTF-16 helpers at the wide Windows calls.
#include <gtest/gtest.h>

#include "platform/win32/Utf.h"

namespace keelhold {
namespace {

// Each case is converted both ways. The cases cover empty text, BMP characters, a surrogate pair,
// embedded NULs, the unit U+FFFF and the highest code point.
TEST(Utf, ValidTextRoundTripsBothWays) {
    const struct {
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        {"", L""},
        {"Run", L"Run"},
        {"Stra\xC3\x9F"
         "e",
         L"Stra\u00DFe"},
        {"\xE2\x82\xAC 5", L"\u20AC 5"},
        {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"}, // outside the BMP: a surrogate pair
        {std::string("a\0b\0", 4), std::wstring(L"a\0b\0", 4)},
        {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", L"\xFFFF\xDBFF\xDFFF"},
    };
    // The message shows the UTF-8 bytes of the case that failed.
    for (const auto& c : cases) {
        EXPECT_EQ(toWide(c.utf8), c.wide) << c.utf8;
        EXPECT_EQ(toUtf8(c.wide), c.utf8) << c.utf8;
    }
}

// Unpaired surrogates must come back as the same units. In the third string the trailing pair
// still stays a pair after the lone high surrogate before it.
TEST(Utf, LoneSurrogatesSurviveTheRoundTrip) {
    for (const std::wstring& wide :
         {std::wstring(L"\xD800"), std::wstring(L"x\xDC00y"), std::wstring(L"\xDBFF\xD800\xDFFF"),
          std::wstring(L"\xDFFF\xD800")})
        EXPECT_EQ(toWide(toUtf8(wide)), wide);
}

// Each bad sequence becomes U+FFFD per unusable byte, as listed. In "\xC3(" the cut-short lead
// byte does not swallow the '(' after it.
TEST(Utf, InvalidUtf8BecomesReplacementCharacters) {
    const struct {
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        {"\x80", L"\xFFFD"},
        {"a\xC3", L"a\xFFFD"},         // cut short
        {"\xC0\xAF", L"\xFFFD\xFFFD"}, // overlong
        {"\xE0\x80\xAF", L"\xFFFD\xFFFD\xFFFD"},
        {"\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"}, // above U+10FFFF
        {"\xC3(", L"\xFFFD("},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toWide(c.utf8), c.wide);
}

} // namespace
} // namespace keelhold
