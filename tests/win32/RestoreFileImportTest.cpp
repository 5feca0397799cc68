// The file an uninstall leaves, imported by the real registry editor: every value comes back
// byte for byte, in the view it came from, and the blocks held back as comments stay out.
#include <windows.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/win32/Utf.h"
#include "platform/win32/Win32Registry.h"
#include "registry/RestoreFile.h"
#include "tests/win32/ProcessCapture.h"

namespace keelhold {
namespace {

namespace fs = std::filesystem;

// The string_view carries its own length, so embedded NULs, such as a terminating "\0", are copied
// as bytes too.
Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// A process that is 32-bit on 64-bit Windows starts the 32-bit editor, which imports into the
// 32-bit view; a double click on the file starts the native one.
bool startsTheNativeEditor() {
    // A failing IsWow64Process counts as native, so the test runs rather than skips.
    BOOL wow64 = FALSE;
    return !IsWow64Process(GetCurrentProcess(), &wow64) || !wow64;
}

class RestoreFileImport : public ::testing::Test {
  protected:
    // The process id plus the tick count makes the key paths and the file name unique to this run.
    // Both keys share one suffix: user_ in the current user's native view, machine32_ under the
    // machine key in the 32-bit view.
    RestoreFileImport() {
        const std::string unique =
            std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount());
        user_ = {kHkeyCurrentUser, "Software\\KeelholdRestoreTest-" + unique, RegView::Native};
        machine32_ = {kHkeyLocalMachine, "Software\\KeelholdRestoreTest-" + unique, RegView::Wow32};
        file_ = fs::temp_directory_path() / ("keelhold-restore-" + unique + ".reg");
    }
    // Runs even when an assertion ended the test early, so neither key tree nor the file outlives
    // it.
    ~RestoreFileImport() override {
        registry_.deleteTree(user_);
        registry_.deleteTree(machine32_);
        fs::remove(file_);
    }
    // Appends one subkey level and keeps the root and the view, e.g. user_ plus "Run" gives
    // "...KeelholdRestoreTest-<unique>\Run".
    KeyRef child(const KeyRef& key, const std::string& name) const {
        KeyRef k = key;
        k.path += "\\" + name;
        return k;
    }
    // regedit /s imports without asking. The ASSERTs here end only this helper, not the test that
    // called it.
    void import(const std::vector<RestoreBlock>& blocks) {
        std::ofstream(file_, std::ios::binary) << formatRestoreFile(blocks);
        const test::CapturedRun run =
            test::runAndCapture("regedit.exe /s \"" + toUtf8(file_.wstring()) + "\"");
        ASSERT_TRUE(run.started);
        ASSERT_EQ(run.exitCode, 0u) << run.output;
    }
    // Matches values by name, so order does not matter. The count check makes an extra value fail
    // too.
    void expectSame(const KeyRef& key, const std::vector<RawValue>& expected) {
        const ListResult listed = registry_.listValues(key);
        ASSERT_EQ(listed.code, kErrorSuccess) << key.path;
        ASSERT_EQ(listed.values.size(), expected.size()) << key.path;
        for (const RawValue& want : expected) {
            const auto found = std::find_if(listed.values.begin(), listed.values.end(),
                                            [&](const RawValue& v) { return v.name == want.name; });
            ASSERT_NE(found, listed.values.end()) << "missing \"" << want.name << "\"";
            EXPECT_EQ(found->type, want.type) << want.name;
            EXPECT_EQ(found->data, want.data) << want.name;
        }
    }

    Win32Registry registry_;
    KeyRef user_;
    KeyRef machine32_;
    fs::path file_;
};

TEST_F(RestoreFileImport, TheEditorPutsBackEveryValueExactly) {
    if (!startsTheNativeEditor())
        GTEST_SKIP() << "a 32-bit process on 64-bit Windows starts the 32-bit editor";
    Bytes blob;
    // Each byte is i*7 cut to 8 bits, e.g. i = 40 gives 280, stored as 24, so the 300 bytes run
    // through many values.
    for (int i = 0; i < 300; ++i)
        blob.push_back(static_cast<uint8_t>(i * 7));
    // Each string's length counts its terminating NUL, e.g. "x\0" is 2 bytes. The names and data
    // carry quotes, backslashes, CR LF, a tab, an inner NUL and non-ASCII bytes, so the file's
    // escaping must survive the import.
    const std::vector<RawValue> run = {
        {"Plain", kRegSz, bytes(std::string_view("\"C:\\Program Files\\a.exe\" /q\0", 28))},
        {"", kRegSz, bytes(std::string_view("the unnamed one\0", 16))},
        {"K\xC3\xA4se \xE2\x9C\x93 \xF0\x9D\x84\x9E", kRegSz, bytes(std::string_view("x\0", 2))},
        {"Back\\slash \"quoted\"", kRegSz, bytes(std::string_view("C:\\b.exe\0", 9))},
        {"Lines", kRegSz, bytes(std::string_view("a.exe\r\n/evil\0", 13))},
        {"Inner", kRegSz, bytes(std::string_view("a.exe\0hidden\0", 13))},
        {"Lone", kRegSz, bytes(std::string_view("\xED\xA0\x80x\0", 5))},
        {"Tab", kRegSz, bytes(std::string_view("a\tb\0", 4))},
        {"Expand", kRegExpandSz, bytes(std::string_view("%SystemRoot%\\x.exe\0", 19))},
        {"Multi", kRegMultiSz, bytes(std::string_view("a\0b\0\0", 5))},
        {"Blob", kRegBinary, blob},
        {"Count", kRegDword, {0x10, 0, 0, 0}},
    };
    const std::vector<RawValue> section = {
        {"", kRegSz, bytes(std::string_view("Finish setup\0", 13))},
        {"1", kRegSz, bytes(std::string_view("C:\\fin.dll|Go|now\0", 18))},
    };
    const std::vector<RawValue> wow = {{"W32", kRegSz, bytes(std::string_view("C:\\w.exe\0", 9))}};
    std::vector<RestoreBlock> blocks = {
        {"Disabled: the Run key's values", child(user_, "Run"), run, {}},
        {"Disabled: a RunOnceEx section", child(user_, "RunOnceEx\\0001"), section, {}},
        {"Disabled: the 32-bit view", child(machine32_, "Run"), wow, {}},
        {"Appeared: held back", child(user_, "Held"), wow, "It appeared and nobody allowed it"},
    };
    // restoreProblem is called a second time only when the first call found a problem, to print
    // it.
    for (const RestoreBlock& block : blocks)
        ASSERT_FALSE(restoreProblem(block)) << block.comment << ": " << *restoreProblem(block);

    import(blocks);
    expectSame(child(user_, "Run"), run);
    expectSame(child(user_, "RunOnceEx\\0001"), section);
    expectSame(child(machine32_, "Run"), wow);
    // The same path in the other view must not exist, so the block went into the 32-bit view
    // alone.
    KeyRef native = child(machine32_, "Run");
    native.view = RegView::Native;
    EXPECT_EQ(registry_.listValues(native).code, kErrorFileNotFound) << "only the 32-bit view";
    // The held-back block was written commented out, so the import left this key absent.
    EXPECT_EQ(registry_.listValues(child(user_, "Held")).code, kErrorFileNotFound);

    // Taken out of its comments by hand, the held-back block imports as well.
    std::ifstream in(file_, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    // Skips the two-byte byte-order mark in front of the text and reads the rest as UTF-16 code
    // units, hence the size is halved.
    std::string utf8 = toUtf8(std::wstring_view(reinterpret_cast<const wchar_t*>(text.data() + 2),
                                                (text.size() - 2) / 2));
    const std::string held = "; [HKEY_CURRENT_USER\\" + user_.path + "\\Held]";
    const size_t at = utf8.find(held);
    ASSERT_NE(at, std::string::npos) << utf8;
    // Removing the two characters "; " turns the commented line back into a key header.
    utf8.erase(at, 2);
    // The search starts at the header, so the value line found is the one in that block.
    const size_t value = utf8.find("; \"W32\"", at);
    ASSERT_NE(value, std::string::npos);
    utf8.erase(value, 2);
    const std::wstring wide = toWide(utf8);
    // Written back as UTF-16 little-endian with its FF FE mark, the same form that was read.
    std::ofstream(file_, std::ios::binary)
        << std::string("\xFF\xFE", 2)
        << std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
    ASSERT_EQ(test::runAndCapture("regedit.exe /s \"" + toUtf8(file_.wstring()) + "\"").exitCode,
              0u);
    // With both comment marks gone, the once held-back value arrives like the rest.
    expectSame(child(user_, "Held"), wow);
}

} // namespace
} // namespace keelhold
