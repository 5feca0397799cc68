// The .reg text of the substitute store: what it accepts, and where it says the text is bad.
#include <gtest/gtest.h>

#include "registry/RegFile.h"
#include "registry/basReg.h"

namespace keelhold {
namespace {

const std::string kHead = "Windows Registry Editor Version 5.00\r\n\r\n";
// Without this closing line, parsing reports the text as cut short.
const std::string kEnd = "\r\n; end of Keelhold store\r\n";

// Unlike string data written through the hive, no terminating NUL is added here.
Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

TEST(RegFile, NamesTheLineWhereTheTextGoesWrong) {
    const std::string key = "[HKEY_LOCAL_MACHINE\\A]\r\n";
    struct Case {
        std::string text;
        int line;
        const char* says;
    };
    const Case cases[] = {
        {"", 1, "first line must be"},
        {"REGEDIT4\r\n\r\n" + key + kEnd, 1, "first line must be"},
        {kHead + "\"v\"=\"x\"\r\n" + kEnd, 3, "before the first key"},
        {kHead + "[HKEY_CURRENT_USER\\A]\r\n" + kEnd, 3, "not under HKEY_LOCAL_MACHINE"},
        {kHead + "[HKEY_LOCAL_MACHINEX]\r\n" + kEnd, 3, "not under HKEY_LOCAL_MACHINE"},
        {kHead + "[HKEY_LOCAL_MACHINE\\A\\\\B]\r\n" + kEnd, 3, "key name"},
        {kHead + "[HKEY_LOCAL_MACHINE\\A\r\n" + kEnd, 3, "must end with ']'"},
        {kHead + "[-HKEY_LOCAL_MACHINE\\A]\r\n" + kEnd, 3, "no key deletions"},
        {kHead + key + "\"v\"=-\r\n" + kEnd, 4, "no value deletions"},
        {kHead + key + "\"ok\"=\"two\r\nlines\"\r\n\"v\"=\"open\r\nmore\r\n", 6, "closing '\"'"},
        {kHead + key + "\"v\"=\"a \\n b\"\r\n" + kEnd, 4, "unknown escape"},
        {kHead + key + "\"v\"=\"a \\0 b\"\r\n" + kEnd, 4, "unknown escape"},
        {kHead + key + "\"v\"=hex:zz\r\n" + kEnd, 4, "two hexadecimal digits"},
        {kHead + key + "\"v\"=hex:00,\\\r\n  zz\r\n" + kEnd, 5, "two hexadecimal digits"},
        {kHead + key + "\"v\"=hex:00 01\r\n" + kEnd, 4, "expected ','"},
        {kHead + key + "\"v\"=hex(2):41\r\n" + kEnd, 4, "UTF-16LE"},
        {kHead + key + "\"v\"=hex(1):00,d8,00,00\r\n" + kEnd, 4, "UTF-16LE"},
        {kHead + key + "\"v\"=dword:123456789\r\n" + kEnd, 4, "dword"},
        {kHead + key + "\"v\"=dword:\r\n" + kEnd, 4, "dword"},
        {kHead + key + "\"v\" \"x\"\r\n" + kEnd, 4, "expected '='"},
        {kHead + key + "\"v\"=\"x\" junk\r\n" + kEnd, 4, "after the value"},
        {kHead + key + "\"v\"=str:x\r\n" + kEnd, 4, "unknown kind of data"},
        {kHead + key + "\"v\"=\"\xC3\"\r\n" + kEnd, 4, "not valid UTF-8"},
        {kHead + key + "\"v\"=\"x\"\r\n", 5, "cut short"},
        {kHead + key + kEnd + "\"v\"=\"x\"\r\n", 6, "after the closing line"},
        {kHead + key + "junk\r\n" + kEnd, 4, "unexpected character 'j'"},
    };
    for (const auto& c : cases) {
        // A fresh hive per case, so a partial parse cannot leak into the next one.
        RegHive hive(kHkeyLocalMachine);
        const auto error = parseRegFile(c.text, hive);
        ASSERT_TRUE(error) << c.text;
        EXPECT_EQ(error->line, c.line) << c.text;
        // Only a fragment of the message is checked, so wording around it may change.
        EXPECT_NE(error->message.find(c.says), std::string::npos) << error->message;
    }
}

TEST(RegFile, ReadsTheRegistryEditorsOwnForms) {
    // As a person or the registry editor might write it: BOM, LF line ends, comments, blanks,
    // upper-case digits, continued lines, a key given twice, a name given twice.
    const std::string text = "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n"
                             "; exported\n"
                             "\n"
                             "[HKEY_CURRENT_USER\\Software\\Deep\\Key]  \n"
                             "@=\"default\"\n"
                             "  \"Multi\" = hex(7):61,00,00,00,\\\n"
                             "    62,00,00,00,00,00\n"
                             "\"Q\"=hex(b):01,02,03,04,05,06,07,08\n"
                             "\"D\"=dword:DEADBEEF\n"
                             "\"Twice\"=\"first\"\n"
                             "[hkey_current_user\\software\\deep\\key]\n"
                             "\"twice\"=\"second\"\n"
                             "\"Empty\"=hex:\n"
                             "; end of Keelhold store";
    RegHive hive(kHkeyCurrentUser);
    const auto error = parseRegFile(text, hive);
    ASSERT_FALSE(error) << error->line << ": " << error->message;
    // The text names only the deepest key, but its two parents are created too, ahead of it.
    ASSERT_EQ(hive.keys().size(), 3u); // the parents exist too
    EXPECT_EQ(hive.keys()[0].path, "Software");
    EXPECT_EQ(hive.keys()[1].path, "Software\\Deep");
    const RegKey& key = hive.keys()[2];
    // Six values, not seven: the lower-case header reopens the same key, and `"twice"` overwrites
    // `"Twice"`'s data while the name keeps its first spelling.
    ASSERT_EQ(key.values.size(), 6u);
    EXPECT_EQ(key.values[0].name, "");
    EXPECT_EQ(key.values[0].data, bytesOf(std::string("default\0", 8))) << "with its terminator";
    EXPECT_EQ(key.values[1].type, kRegMultiSz);
    // `hex(7)` gives the multi-string type and keeps the bytes exactly as listed, including across
    // the continued line.
    EXPECT_EQ(key.values[1].data, bytesOf(std::string("a\0b\0\0", 5)));
    // `hex(b)` sets type 0xb, that is 11, with the bytes as given.
    EXPECT_EQ(key.values[2].type, 11u);
    EXPECT_EQ(key.values[2].data, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    // `dword:DEADBEEF` is stored little-endian, lowest byte first: EF BE AD DE.
    EXPECT_EQ(key.values[3].data, (Bytes{0xEF, 0xBE, 0xAD, 0xDE}));
    EXPECT_EQ(key.values[4].name, "Twice");
    EXPECT_EQ(key.values[4].data, bytesOf(std::string("second\0", 7)));
    EXPECT_EQ(key.values[5].type, kRegBinary);
    // `hex:` with no digits is a binary value of zero length.
    EXPECT_TRUE(key.values[5].data.empty());
}

TEST(RegFile, LongByteListsWrapAndReadBack) {
    RegHive hive(kHkeyLocalMachine);
    // `i * 7` wraps modulo 256 in the cast, so the bytes cover every value and force many wrapped
    // lines.
    Bytes big(1000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i * 7);
    RegHive::setValue(hive.ensure("A\\B"), "big", kRegBinary, big);
    RegHive::setValue(hive.ensure("A\\B"), "text", kRegExpandSz, bytesOf(std::string(300, 'x')));
    const std::string text = formatRegFile(hive);
    // Walks every CRLF-ended line; the assertion also requires the text to end with CRLF, and each
    // line must hold at most 80 characters.
    for (size_t start = 0, end; start < text.size(); start = end + 2) {
        end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
    }
    RegHive back(kHkeyLocalMachine);
    ASSERT_FALSE(parseRegFile(text, back));
    // Formatting the reparsed hive must give the very same text, so wrapping and parsing are exact
    // inverses.
    EXPECT_EQ(formatRegFile(back), text);
    // The lookup uses another case than `"A\\B"` and still finds the key.
    EXPECT_EQ(back.find("a\\b")->values[0].data, big);
}

TEST(RegFile, NamesHoldingNulKeepEveryCharacter) {
    RegHive hive(kHkeyLocalMachine);
    // A six-character name with a NUL in the middle, distinct from plain `"Run"`.
    const std::string hidden("Run\0Me", 6);
    RegHive::setValue(hive.ensure("A"), hidden, kRegSz, bytesOf(std::string("x\0", 2)));
    RegHive::setValue(hive.ensure("A"), "Run", kRegSz, bytesOf(std::string("y\0", 2)));
    const std::string text = formatRegFile(hive);
    // The NUL is written as `\0` inside the name. Yet the parse cases above reject that same
    // escape inside string data.
    EXPECT_NE(text.find("\"Run\\0Me\"=\"x\""), std::string::npos) << text;
    RegHive back(kHkeyLocalMachine);
    ASSERT_FALSE(parseRegFile(text, back));
    const RegKey* key = back.find("A");
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(key->values.size(), 2u);
    // Read back, the names stay apart: neither is cut at the NUL, and `"Run"` does not overwrite
    // the hidden one.
    EXPECT_EQ(key->values[0].name, hidden);
    EXPECT_EQ(key->values[1].name, "Run");
}

TEST(RegFile, KeysKeepTreeOrderAndTheirFirstSpelling) {
    RegHive hive(kHkeyLocalMachine);
    hive.ensure("SOFTWARE\\A");
    hive.ensure("Other");
    hive.ensure("software\\a\\Child");
    hive.ensure("software\\B");
    std::vector<std::string> paths;
    for (const auto& key : hive.keys())
        paths.push_back(key.path);
    // Children follow their parent depth-first, so `"Other"` comes last although created before
    // `"Child"`. Later paths in other case reuse the first spelling, `"SOFTWARE"`.
    EXPECT_EQ(paths, (std::vector<std::string>{"SOFTWARE", "SOFTWARE\\A", "SOFTWARE\\A\\Child",
                                               "SOFTWARE\\B", "Other"}));
    // Removal ignores case and takes the subtree; a second removal finds nothing, and `SOFTWARE`,
    // `SOFTWARE\B` and `Other` remain.
    EXPECT_TRUE(hive.removeTree("Software\\A"));
    EXPECT_FALSE(hive.removeTree("Software\\A"));
    EXPECT_EQ(hive.keys().size(), 3u);
}

TEST(RegFile, EditorFormHoldsSeveralHivesInUtf16AndReadsBack) {
    RegHive machine(kHkeyLocalMachine);
    RegHive user(kHkeyCurrentUser);
    RegHive::setValue(machine.ensure("SOFTWARE\\Keelhold\\Disabled"),
                      "Caf\xC3\xA9}{HLM\\RUN}{HLM\\RUN", kRegSz, stringData("C:\\caf\xC3\xA9.exe"));
    RegHive::setValue(machine.ensure("SOFTWARE\\Keelhold\\Disabled"), "x", kRegExpandSz,
                      bytesOf("%ProgramFiles%\\x.exe"));
    RegHive::setValue(user.ensure("Software\\Keelhold\\Appeared"), "n", kRegDword,
                      Bytes{1, 0, 0, 0});
    // Several hives share one header, and their sections follow the order of the hives passed in.
    const std::string text = formatRegFile({&machine, &user});
    EXPECT_EQ(text.find("Windows Registry Editor Version 5.00"), 0u);
    EXPECT_EQ(text.find("Windows Registry Editor", 1), std::string::npos) << "one header";
    EXPECT_LT(text.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keelhold\\Disabled]"),
              text.find("[HKEY_CURRENT_USER\\Software\\Keelhold\\Appeared]"));
    // A dword is written as eight hex digits, zero-padded.
    EXPECT_NE(text.find("\"n\"=dword:00000001"), std::string::npos);

    const std::string editor = regFileForEditor(text);
    ASSERT_GE(editor.size(), 4u);
    EXPECT_EQ(editor.substr(0, 4), std::string("\xFF\xFEW\0", 4));
    // The BOM adds 2 bytes and every character 2 more. Each é takes 2 UTF-8 bytes but one UTF-16
    // unit, so two of them leave `text.size() - 2` characters.
    EXPECT_EQ(editor.size(), 2 + 2 * (text.size() - 2)) << "two bytes a character, e-acute twice";

    // One hive per root: the machine's part of a file of one root reads back with its types.
    RegHive back(kHkeyLocalMachine);
    // `parseRegFile` accepts the UTF-16 form with its BOM, not only UTF-8 text.
    ASSERT_FALSE(parseRegFile(regFileForEditor(formatRegFile(machine)), back));
    EXPECT_EQ(formatRegFile(back), formatRegFile(machine));
    const auto error = parseRegFile(std::string("\xFF\xFEW", 3), back);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->line, 1);
}

} // namespace
} // namespace keelhold
