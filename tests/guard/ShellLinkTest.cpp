// The Shell Link reader on shortcuts built byte by byte, whole, truncated and hostile.
#include <gtest/gtest.h>

#include "services/ShellLink.h"
#include "tests/common/Fakes.h"

namespace keelhold {
namespace {

using test::buildShellLink;
using test::LinkParts;

// Each case builds a link byte by byte, parses it, and resolves its target against C:\Start as the
// working folder.
TEST(ShellLink, ReadsTargetAndDescriptionInEveryStringForm) {
    struct Case {
        const char* what;
        LinkParts parts;
        const char* target;
        const char* description;
    };
    LinkParts ansi;
    ansi.localBasePath = "C:\\Apps\\mt.exe";
    ansi.description = "My Tool";
    ansi.arguments = "--quiet";
    ansi.unicodeStrings = false;
    // The Unicode form splits the path into a base path and a common path suffix that the reader
    // joins. It also carries an ID list the reader must step over.
    LinkParts unicode = ansi;
    unicode.unicodeStrings = true;
    unicode.unicodeLinkInfo = true;
    unicode.localBasePath = "C:\\Apps\\";
    unicode.commonPathSuffix = "Sync Agent.exe";
    unicode.description = "Zürich \xE2\x82\xAC \xF0\x9F\x98\x80"; // two- to four-byte forms
    unicode.idListSize = 40;
    LinkParts relative;
    relative.relativePath = "..\\tool.exe";
    LinkParts nothing;
    LinkParts cp1252 = ansi;
    // ANSI strings are read through a code page and come out as UTF-8, as the expected value in
    // the last case shows.
    cp1252.description = "caf\xE9 \x80";
    const Case cases[] = {
        {"ansi", ansi, "C:\\Apps\\mt.exe", "My Tool"},
        {"unicode", unicode, "C:\\Apps\\Sync Agent.exe", "Zürich € \xF0\x9F\x98\x80"},
        {"relative", relative, "C:\\Start\\..\\tool.exe", ""},
        {"no target", nothing, "", ""},
        {"code page", cp1252, "C:\\Apps\\mt.exe", "caf\xC3\xA9 \xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        // The expected relative target is joined to the working folder without normalizing "..".
        const auto link = parseShellLink(buildShellLink(c.parts));
        ASSERT_TRUE(link) << c.what;
        EXPECT_EQ(shellLinkTarget(*link, "C:\\Start"), c.target) << c.what;
        EXPECT_EQ(link->description, c.description) << c.what;
    }
    // Wine's shell counts the terminating NUL of its strings.
    LinkParts counted = unicode;
    // A description whose counted length includes its terminating NUL is read without that NUL.
    counted.description = std::string("Shell made") + '\0';
    EXPECT_EQ(parseShellLink(buildShellLink(counted))->description, "Shell made");

    // The reader also keeps the shortcut's arguments.
    const auto withArgs = parseShellLink(buildShellLink(ansi));
    EXPECT_EQ(withArgs->arguments, "--quiet");
}

TEST(ShellLink, TruncatedFilesAreRejectedAtEveryLength) {
    // Every optional section is present, so each cut lands inside some structure the reader must
    // bound-check.
    LinkParts parts;
    parts.localBasePath = "C:\\Apps\\";
    parts.commonPathSuffix = "a.exe";
    parts.unicodeLinkInfo = true;
    parts.description = "Desc";
    parts.relativePath = ".\\a.exe";
    parts.idListSize = 12;
    // The whole link must parse, or the rejections below would prove nothing.
    const std::string whole = buildShellLink(parts);
    ASSERT_TRUE(parseShellLink(whole));
    // Everything but the terminal block is needed; the reader never reads past the end (the
    // sanitizers watch every byte of these).
    for (size_t n = 0; n + 4 < whole.size(); ++n)
        EXPECT_FALSE(parseShellLink(std::string_view(whole).substr(0, n))) << n;
}

// A correct link with no ID list serves as the base; each case corrupts one field of a copy of it.
TEST(ShellLink, HostileStructuresAreRejected) {
    LinkParts parts;
    parts.localBasePath = "C:\\a.exe";
    parts.description = "d";
    const std::string good = buildShellLink(parts);
    const size_t info = 0x4C; // no ID list: LinkInfo follows the header
    // Writes v little-endian into four bytes of a copy of good at offset at.
    const auto patched = [&](size_t at, uint32_t v) {
        std::string s = good;
        for (int i = 0; i < 4; ++i)
            s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    // Offsets past info are fields inside LinkInfo, named by each case's label.
    const std::pair<const char*, std::string> cases[] = {
        {"header size", patched(0, 0x4D)},
        {"class id", patched(4, 0xDEADBEEF)},
        {"link info larger than the file", patched(info, 0x7FFFFFFF)},
        {"link info smaller than its header", patched(info, 8)},
        {"link info header past its end", patched(info + 4, 0x1000)},
        {"base path offset past the end", patched(info + 0x10, 0xFFFFFFF0)},
        {"suffix offset past the end", patched(info + 0x18, 0x7FFFFFFF)},
        {"string count past the end", good.substr(0, good.size() - 8) + "\xFF\x7F" + "d\0\0\0\0\0"},
        {"oversized", good + std::string(kMaxShellLinkSize, '\0')},
    };
    // Every corrupted copy must be rejected rather than read out of bounds.
    for (const auto& [what, bytes] : cases)
        EXPECT_FALSE(parseShellLink(bytes)) << what;

    // With an ID list, its size field sits right after the header at 0x4C. Setting both bytes to
    // 0xFF makes the list run past the end of the file.
    LinkParts withIds = parts;
    withIds.idListSize = 12;
    std::string ids = buildShellLink(withIds);
    ASSERT_TRUE(parseShellLink(ids));
    ids[0x4C] = '\xFF';
    ids[0x4D] = '\xFF';
    EXPECT_FALSE(parseShellLink(ids)) << "id list past the end";

    // A base path without its terminator inside LinkInfo.
    std::string unterminated = good;
    // The base path is eight characters long, so +8 lands on its NUL. That NUL and the next byte
    // are overwritten so no terminator remains inside LinkInfo.
    const size_t nul = unterminated.find(std::string("C:\\a.exe") + '\0') + 8;
    unterminated[nul] = 'X';
    unterminated[nul + 1] = 'X'; // the empty suffix's terminator too
    EXPECT_FALSE(parseShellLink(unterminated));
}

} // namespace
} // namespace keelhold
