// Which entries the registry editor's file can hold exactly, and the form it gives them.
#include <gtest/gtest.h>

#include "registry/RestoreFile.h"

namespace keelhold {
namespace {

Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// restoreProblem gives a true result for an entry the file cannot hold exactly. Among the cases
// are a name with a NUL, a CR LF or a tab, a key with a bracketed part, and a root other than the
// two hives.
TEST(RestoreFileProblems, NamesTheEditorCannotSpellAreRefused) {
    const KeyRef key{kHkeyCurrentUser, "Software\\Run", RegView::Native};
    const Bytes data = bytes(std::string_view("x\0", 2));
    const struct {
        KeyRef key;
        std::string name;
        bool exact;
    } cases[] = {
        {key, "Plain name", true},
        {key, std::string("Hidden\0Tail", 11), false},
        {key, "Two\r\nLines", false},
        {key, "Lone \xED\xA0\x80", false},
        {key, "Tab\tName", false},
        {{kHkeyCurrentUser, "Software\\Run\\[0001]", RegView::Native}, "", false},
        {{0x80000000u, "Software\\Run", RegView::Native}, "x", false},
    };
    // The fourth field stays empty, so no block is held back.
    for (const auto& c : cases)
        EXPECT_EQ(!restoreProblem({"", c.key, {{c.name, kRegSz, data}}, {}}), c.exact) << c.name;
    // Text without its terminating NUL would come back with one.
    EXPECT_TRUE(restoreProblem({"", key, {{"x", kRegExpandSz, bytes("c.exe")}}, {}}));
    // Text types need their NUL, while the same bytes as REG_BINARY are fine.
    EXPECT_FALSE(restoreProblem({"", key, {{"x", kRegBinary, bytes("c.exe")}}, {}}));
}

// Every block starts with its heading as a comment. Blocks with a reason come after the others,
// and every line of them gets "; ", including the section line. The Wow32 view puts WOW6432Node
// after Software, backslashes in the data are doubled, and the REG_SZ's trailing NUL is left out
// of the quoted text.
TEST(RestoreFileText, HeldBackBlocksComeLastAsComments) {
    const KeyRef run{kHkeyLocalMachine, "Software\\Run", RegView::Wow32};
    const Bytes data = bytes(std::string_view("C:\\x.exe\0", 9));
    const std::string text = restoreFileText({{"Appeared: X", run, {{"X", kRegSz, data}}, "Why"},
                                              {"Disabled: Y", run, {{"Y", kRegSz, data}}, {}}});
    EXPECT_EQ(text, "Windows Registry Editor Version 5.00\r\n\r\n"
                    "; Disabled: Y\r\n[HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Run]\r\n"
                    "\"Y\"=\"C:\\\\x.exe\"\r\n\r\n"
                    "; Appeared: X\r\n; Why. To put it back, remove the \"; \" before its lines "
                    "below.\r\n; [HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Run]\r\n"
                    "; \"X\"=\"C:\\\\x.exe\"\r\n\r\n");
}

} // namespace
} // namespace keelhold
