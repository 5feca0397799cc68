// The substitute store's own promises: its files, their text, damage, escaping, size limits,
// the place it is kept and two processes at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "guard/Locations.h"
#include "registry/SubstituteStore.h"
#include "registry/basReg.h"
#include "tests/common/TempDir.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/Handles.h"
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace keelhold::test {
namespace {

// Copies the bytes as they are; a NUL is stored only when it lies within the given length.
Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Returns the file's exact bytes, or an empty string when the file cannot be opened.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Binary mode and truncation make the file hold exactly these bytes, CR LF included.
void writeFile(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Only root and path are set; every other field keeps its default.
KeyRef keyAt(uint32_t root, std::string path) {
    KeyRef key;
    key.root = root;
    key.path = std::move(path);
    return key;
}

// reg_ binds to *store_, and store_ is made in dir_. The members must therefore stay declared in
// this order.
class SubstituteStoreTest : public ::testing::Test {
  protected:
    StorePlace place() const { return {dir_.str(), "tester"}; }
    // Each call makes a separate instance over the same folder, and that instance has to read the
    // files from disk.
    std::unique_ptr<SubstituteStore> openStore() const {
        return std::make_unique<SubstituteStore>(makeDurableFileSystem(), place());
    }
    std::filesystem::path machineFile() const { return dir_.path() / "machine.reg"; }

    TempDir dir_;
    std::unique_ptr<SubstituteStore> store_ = openStore();
    FunctionEventPump pump_;
    basReg reg_{*store_, pump_, true};
};

std::vector<std::string> namesOf(const ListResult& result) {
    std::vector<std::string> names;
    for (const auto& value : result.values)
        names.push_back(value.name);
    return names;
}

// Values keep the position of their first write. Writing "A" updates "a" in place, keeping its
// name and second position, and the new data gains the NUL that aSetValue appends.
TEST_F(SubstituteStoreTest, ValuesEnumerateInTheOrderFirstWritten) {
    for (const char* name : {"c", "a", "b"})
        ASSERT_EQ(reg_.aSetValue(alias::HcuRun, name, "1"), 0);
    ASSERT_EQ(reg_.aSetValue(alias::HcuRun, "A", "2"), 0); // same value, keeps place and name
    const ListResult result = store_->listValues(*resolveAlias(alias::HcuRun, true));
    EXPECT_EQ(namesOf(result), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(result.values[1].data, bytesOf(std::string("2\0", 2)));
}

// The machine hive is registry editor text with CR LF line ends. It holds a header, then a section
// for each key and each of its ancestors, even those without values, each section ending in a
// blank line. A closing comment line comes last.
TEST_F(SubstituteStoreTest, FileIsRegistryEditorText) {
    const KeyRef safe = *resolveAlias(alias::HlmSafe, true);
    ASSERT_EQ(
        reg_.aSetValue(alias::HlmSafe, "Updater}{HCU\\RUN}{HCU\\RUN", "\"C:\\Tools\\up.exe\" /q"),
        0);
    // The empty name is written as @, a DWORD as dword: with eight hex digits, and binary as hex:
    // with lower-case bytes. A REG_SZ whose only NUL is its last byte becomes quoted text, with
    // backslashes and quotes escaped.
    ASSERT_EQ(store_->setValue(safe, "", kRegSz, bytesOf(std::string("unnamed\0", 8))), 0);
    ASSERT_EQ(store_->setValue(safe, "Count", kRegDword, {0x10, 0, 0, 0}), 0);
    ASSERT_EQ(store_->setValue(safe, "Blob", kRegBinary, {0x00, 0x01, 0xFF}), 0);
    // REG_EXPAND_SZ, and REG_SZ with an inner NUL or none at the end, are written as hex with two
    // bytes per character. "%T%\0" gives 25,00,54,00,25,00,00,00, and "a" gives 61,00.
    ASSERT_EQ(store_->setValue(safe, "Path", kRegExpandSz, bytesOf(std::string("%T%\0", 4))), 0);
    ASSERT_EQ(store_->setValue(safe, "Nul", kRegSz, bytesOf(std::string("a\0b\0", 4))), 0);
    ASSERT_EQ(store_->setValue(safe, "NoEnd", kRegSz, bytesOf("a")), 0);
    // A line feed in a name or in data stays raw inside the quotes.
    ASSERT_EQ(reg_.aSetValue(alias::HlmRun, "Two\nLines", "x\ny"), 0);
    EXPECT_EQ(readFile(machineFile()),
              "Windows Registry Editor Version 5.00\r\n"
              "\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n"
              "\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keelhold]\r\n"
              "\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keelhold\\SAFE]\r\n"
              "\"Updater}{HCU\\\\RUN}{HCU\\\\RUN\"=\"\\\"C:\\\\Tools\\\\up.exe\\\" /q\"\r\n"
              "@=\"unnamed\"\r\n"
              "\"Count\"=dword:00000010\r\n"
              "\"Blob\"=hex:00,01,ff\r\n"
              "\"Path\"=hex(2):25,00,54,00,25,00,00,00\r\n"
              "\"Nul\"=hex(1):61,00,00,00,62,00,00,00\r\n"
              "\"NoEnd\"=hex(1):61,00\r\n"
              "\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft]\r\n"
              "\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows]\r\n"
              "\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion]\r\n"
              "\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]\r\n"
              "\"Two\nLines\"=\"x\ny\"\r\n"
              "\r\n"
              "; end of Keelhold store\r\n");
    // Each hive has its own file; the user's is named after the user.
    ASSERT_EQ(reg_.aSetValue(alias::HcuRun, "Mine", "m"), 0);
    // The user hive's file takes its name from the user, here "tester".
    const std::string user = readFile(dir_.path() / "user-tester.reg");
    EXPECT_NE(user.find("[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]"
                        "\r\n\"Mine\"=\"m\"\r\n"),
              std::string::npos)
        << user;
    EXPECT_EQ(readFile(machineFile()).find("Mine"), std::string::npos);
}

// Every case must pass through the file into a second instance unchanged and in write order. The
// cases cover quotes, backslashes, =, @, ;, CR and LF, text shaped like a new section, and
// multi-byte UTF-8. They also cover inner NULs, a two-byte DWORD, an unknown type number, a
// 16383-character name, and 1 MiB each of text and binary.
TEST_F(SubstituteStoreTest, AnyNameAndDataRoundTrip) {
    struct Case {
        std::string name;
        uint32_t type;
        std::string data;
    };
    std::vector<Case> cases = {
        {"quote\"in\"name", kRegSz, "say \"hi\""},
        {"back\\slash\\", kRegSz, "C:\\dir\\"},
        {"a=b", kRegSz, "=\"=\\=\""},
        {"@", kRegSz, "@"},
        {"; not a comment", kRegSz, "; nor this"},
        {"crlf", kRegSz, "one\r\ntwo\rthree\n"},
        // Text that looks like a new key must stay data.
        {"injection", kRegSz, "x\"\r\n[HKEY_LOCAL_MACHINE\\Evil]\r\n\"n\"=\"v"},
        {"ÄÖÜ äöü ß \xE2\x82\xAC \xF0\x9F\x98\x80", kRegSz, "Ünïcödé \xE6\x97\xA5\xE6\x9C\xAC"},
        {"trailing blank ", kRegSz, " "},
        {"nul inside", kRegSz, std::string("a\0b", 3)},
        {"expand", kRegExpandSz, std::string("%PATH%;\xC3\xA9\0", 10)},
        {"multi", kRegMultiSz, std::string("\xE2\x82\xAC\0\"x\"\0\0", 9)},
        {"short dword", kRegDword, std::string("\x01\x02", 2)},
        {"odd type", 0x12345, std::string("\x00\x01", 2)},
        {std::string(16383, 'N'), kRegSz, "long name"},
        {"big text", kRegSz, std::string(1 << 20, 'x')},
        {"big binary", kRegBinary, std::string(1 << 20, '\xA5')},
    };
    // Index 14 is the long name and 15 the big text. The quote, backslash and line feed placed in
    // them check escaping deep inside long input.
    cases[14].name[100] = '"';
    cases[15].data[1000] = '\\';
    cases[15].data[2000] = '\n';
    const KeyRef key = keyAt(kHkeyCurrentUser, "Software\\Round\\Trip");
    for (const auto& c : cases)
        ASSERT_EQ(store_->setValue(key, c.name, c.type, bytesOf(c.data)), 0)
            << c.name.substr(0, 40) << ": " << store_->lastError();

    // A second store instance reads the file afresh.
    const auto other = openStore();
    const ListResult result = other->listValues(key);
    ASSERT_EQ(result.code, 0) << other->lastError();
    // Compared index for index, so the order must survive as well.
    ASSERT_EQ(result.values.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(result.values[i].name, cases[i].name) << i;
        EXPECT_EQ(result.values[i].type, cases[i].type) << cases[i].name.substr(0, 40);
        // Compared inside EXPECT_TRUE, a mismatch in the 1 MiB values reports the case name
        // without printing the bytes.
        EXPECT_TRUE(result.values[i].data == bytesOf(cases[i].data)) << cases[i].name.substr(0, 40);
    }
    // Code 2 means no such key, so the injected section text created no key under either root.
    EXPECT_EQ(other->listValues(keyAt(kHkeyLocalMachine, "Evil")).code, 2);
    EXPECT_EQ(other->listValues(keyAt(kHkeyCurrentUser, "Evil")).code, 2);
}

// Each damaged form of the machine file, an empty one included, makes every call on that hive fail
// with kErrorRegistryCorrupt. The error names the file and a line, the file's bytes stay as they
// were, and the user hive goes on working. Writing the intact text back makes the three entries
// list again, so the store picks up a file changed behind it.
TEST_F(SubstituteStoreTest, DamagedFileFailsEveryCallAndIsNeverWritten) {
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(reg_.aSetValue(alias::HlmRun, "Entry" + std::to_string(i), "\"C:\\a b\\c.exe\""),
                  0);
    ASSERT_EQ(reg_.aSetValue(alias::HcuRun, "UserEntry", "u"), 0);
    const std::string whole = readFile(machineFile());
    // The position of the first entry's escaped path. It is used to cut the file inside a quoted
    // string, and to put a garbage line in place of the 20 bytes before it.
    const size_t inQuotes = whole.find("C:\\\\a b");
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"half", whole.substr(0, whole.size() / 2)},
        {"inside a quoted text", whole.substr(0, inQuotes)},
        {"before the closing line", whole.substr(0, whole.rfind(';'))},
        {"inside the closing line", whole.substr(0, whole.size() - 6)},
        {"not text", std::string("\x7F"
                                 "ELF\x02\x01\x01",
                                 7)},
        {"garbage line", whole.substr(0, inQuotes - 20) + "garbage\r\n" + whole.substr(inQuotes)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the file behind the open store_, which must still notice the damage.
        writeFile(machineFile(), c.text);
        const ListResult listed = store_->listValues(*resolveAlias(alias::HlmRun, true));
        EXPECT_EQ(listed.code, kErrorRegistryCorrupt);
        EXPECT_TRUE(listed.values.empty());
        EXPECT_NE(store_->lastError().find(machineFile().string()), std::string::npos)
            << store_->lastError();
        EXPECT_NE(store_->lastError().find(": line "), std::string::npos) << store_->lastError();
        EXPECT_EQ(reg_.aSetValue(alias::HlmRun, "New", "n"), kErrorRegistryCorrupt);
        EXPECT_EQ(store_->deleteValue(*resolveAlias(alias::HlmRun, true), "Entry1").code,
                  kErrorRegistryCorrupt);
        EXPECT_EQ(store_->deleteTree(*resolveAlias(alias::HlmRun, true)), kErrorRegistryCorrupt);
        EXPECT_EQ(reg_.aGetValues(alias::HlmRun).Count, 0);
        EXPECT_TRUE(readFile(machineFile()) == c.text) << "the damaged file was written over";
        // The other hive is unaffected.
        EXPECT_EQ(reg_.aGetValues(alias::HcuRun).Count, 1);
    }
    // Repaired by hand, it works again.
    writeFile(machineFile(), whole);
    EXPECT_EQ(reg_.aGetValues(alias::HlmRun).Count, 3);
}

TEST_F(SubstituteStoreTest, ErrorNamesTheLineOfTheDamage) {
    writeFile(machineFile(), "Windows Registry Editor Version 5.00\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\A]\r\n"
                             "\"ok\"=\"1\"\r\n"
                             "\"bad\"=dword:xyz\r\n"
                             "; end of Keelhold store\r\n");
    EXPECT_EQ(store_->listValues(keyAt(kHkeyLocalMachine, "A")).code, kErrorRegistryCorrupt);
    EXPECT_EQ(store_->lastError(),
              machineFile().string() + ": line 5: a dword needs 1 to 8 hexadecimal digits");
}

// A leftover machine.reg.tmp is neither read nor in the way. The listing still shows one entry,
// the next write succeeds, and after that write the temporary file is gone.
TEST_F(SubstituteStoreTest, LeftOverTemporaryFileIsIgnored) {
    ASSERT_EQ(reg_.aSetValue(alias::HlmRun, "Kept", "k"), 0);
    const std::filesystem::path temp = dir_.path() / "machine.reg.tmp";
    writeFile(temp, "half a file from a crash");
    EXPECT_EQ(reg_.aGetValues(alias::HlmRun).Count, 1);
    ASSERT_EQ(reg_.aSetValue(alias::HlmRun, "Added", "a"), 0);
    EXPECT_EQ(reg_.aGetValues(alias::HlmRun).Count, 2);
    EXPECT_FALSE(std::filesystem::exists(temp));
}

// The platform's file operations, with every replacement failing as on a full disk.
class FullDisk final : public DurableFileSystem {
  public:
    char separator() const override { return real_->separator(); }
    FileResult makeFolders(const std::string& folder) override {
        return real_->makeFolders(folder);
    }
    FileResult lock(const std::string& path, bool exclusive,
                    std::unique_ptr<FileLock>& held) override {
        return real_->lock(path, exclusive, held);
    }
    FileResult readAll(const std::string& path, std::string& bytes) override {
        return real_->readAll(path, bytes);
    }
    // Every replacement fails with code 112 and a message. The other operations go to the real
    // file system, so the existing file stays readable.
    FileResult replace(const std::string& path, std::string_view) override {
        return {112, "cannot write " + path + ".tmp: No space left on device"};
    }

  private:
    std::unique_ptr<DurableFileSystem> real_ = makeDurableFileSystem();
};

// A failed replacement returns its own code, 112, and leaves the file as it was, while deleteValue
// still reports the key as opened. Setting Kept to the very bytes it holds returns 0, so replace
// is never reached. The failed New is not listed afterwards.
TEST_F(SubstituteStoreTest, FailedWriteGivesItsCodeAndKeepsTheFile) {
    const KeyRef run = *resolveAlias(alias::HlmRun, true);
    ASSERT_EQ(reg_.aSetValue(alias::HlmRun, "Kept", "k"), 0);
    const std::string before = readFile(machineFile());
    SubstituteStore full(std::make_unique<FullDisk>(), place());
    EXPECT_EQ(full.setValue(run, "New", kRegSz, bytesOf("n")), 112);
    EXPECT_NE(full.lastError().find("No space left"), std::string::npos);
    const DeleteResult deleted = full.deleteValue(run, "Kept");
    EXPECT_TRUE(deleted.keyOpened);
    EXPECT_EQ(deleted.code, 112);
    EXPECT_EQ(full.setValue(run, "Kept", kRegSz, bytesOf(std::string("k\0", 2))), 0)
        << "nothing to write";
    EXPECT_TRUE(readFile(machineFile()) == before);
    EXPECT_EQ(full.listValues(run).values.size(), 1u);
}

// Before any write, the folder need not exist. Reads and deletes return 2, deleteValue reports the
// key as not opened, and nothing is created on disk. The first setValue creates the folders and
// the machine file, and leaves lastError empty.
TEST_F(SubstituteStoreTest, NothingIsCreatedUntilTheFirstWrite) {
    const std::filesystem::path folder = dir_.path() / "not" / "yet";
    SubstituteStore store(makeDurableFileSystem(), {folder.string(), "tester"});
    const KeyRef run = *resolveAlias(alias::HlmRun, true);
    EXPECT_EQ(store.listValues(run).code, 2);
    EXPECT_EQ(store.deleteValue(run, "x").code, 2);
    EXPECT_FALSE(store.deleteValue(run, "x").keyOpened);
    EXPECT_EQ(store.deleteTree(run), 2);
    EXPECT_FALSE(std::filesystem::exists(folder));
    ASSERT_EQ(store.setValue(run, "x", kRegSz, bytesOf("y")), 0) << store.lastError();
    EXPECT_TRUE(std::filesystem::exists(folder / "machine.reg"));
    EXPECT_EQ(store.lastError(), "");
}

// Each kind of refusal has its own code. Text or names that are not valid UTF-8 give 87. An empty
// key part, a leading backslash or a line break in the path gives 161, and a root other than the
// two hives gives 6. Every refusal also sets lastError.
TEST_F(SubstituteStoreTest, RefusesWhatTheFileCouldNotHold) {
    const KeyRef run = *resolveAlias(alias::HlmRun, true);
    struct Case {
        const char* what;
        KeyRef key;
        std::string name;
        uint32_t type;
        std::string data;
        int32_t code;
    };
    const Case cases[] = {
        {"name not UTF-8", run, "\xC3(", kRegSz, "", 87},
        {"text not UTF-8", run, "n", kRegSz, "\xFF", 87},
        {"surrogate in text", run, "n", kRegExpandSz, "\xED\xA0\x80", 87},
        {"empty key name", keyAt(kHkeyLocalMachine, "A\\\\B"), "n", kRegSz, "", 161},
        {"leading backslash", keyAt(kHkeyLocalMachine, "\\A"), "n", kRegSz, "", 161},
        {"line break in key", keyAt(kHkeyLocalMachine, "A\nB"), "n", kRegSz, "", 161},
        {"other root", keyAt(0x80000000u, "A"), "n", kRegSz, "", 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(store_->setValue(c.key, c.name, c.type, bytesOf(c.data)), c.code) << c.what;
        EXPECT_NE(store_->lastError(), "") << c.what;
    }
    // Bytes of REG_BINARY need not be text, and a trailing backslash is no empty key name.
    EXPECT_EQ(store_->setValue(keyAt(kHkeyLocalMachine, "A\\"), "n", kRegBinary, {0xFF}), 0);
    // The trailing backslash is dropped, and lower-case "a" finds the same key with its one value.
    EXPECT_EQ(store_->listValues(keyAt(kHkeyLocalMachine, "a")).values.size(), 1u);
    // Deleting a whole root, given as an empty path, is refused with 87.
    EXPECT_EQ(store_->deleteTree(keyAt(kHkeyLocalMachine, "")), 87);
    // Either the file is absent or it does not hold the refused name.
    EXPECT_FALSE(std::filesystem::exists(machineFile()) &&
                 readFile(machineFile()).find("\xC3(") != std::string::npos);
}

// deleteTree takes the path in any letters and removes Run together with its subkey Sub. It leaves
// the sibling RunOnce alone, and also "RunTwin", whose name merely starts with Run's. Deleting Run
// again returns 2.
TEST_F(SubstituteStoreTest, DeleteTreeRemovesTheKeyAndWhatIsBelowOnly) {
    const KeyRef run = *resolveAlias(alias::HlmRun, true);
    ASSERT_EQ(reg_.aSetValue(alias::HlmRun, "r", "1"), 0);
    ASSERT_EQ(reg_.aSetValue(alias::HlmRunOnce, "o", "1"), 0);
    ASSERT_EQ(store_->setValue(keyAt(kHkeyLocalMachine, std::string(kRunKeyPath) + "\\Sub"), "s",
                               kRegSz, bytesOf("1")),
              0);
    ASSERT_EQ(store_->setValue(keyAt(kHkeyLocalMachine, std::string(kRunKeyPath) + "Twin"), "t",
                               kRegSz, bytesOf("1")),
              0);
    EXPECT_EQ(store_->deleteTree(keyAt(kHkeyLocalMachine, "software\\microsoft\\windows\\"
                                                          "currentversion\\run")),
              0);
    EXPECT_EQ(store_->listValues(run).code, 2);
    EXPECT_EQ(store_->listValues(keyAt(kHkeyLocalMachine, std::string(kRunKeyPath) + "\\Sub")).code,
              2);
    EXPECT_EQ(reg_.aGetValues(alias::HlmRunOnce).Count, 1);
    EXPECT_EQ(store_->listValues(keyAt(kHkeyLocalMachine, std::string(kRunKeyPath) + "Twin")).code,
              0);
    EXPECT_EQ(store_->deleteTree(run), 2);
}

// An Environment over a fixed map; names absent from the map read as unset.
class MapEnvironment final : public Environment {
  public:
    explicit MapEnvironment(std::map<std::string, std::string> vars) : vars_(std::move(vars)) {}
    std::optional<std::string> get(const std::string& name) const override {
        auto it = vars_.find(name);
        if (it == vars_.end())
            return std::nullopt;
        return it->second;
    }

  private:
    std::map<std::string, std::string> vars_;
};

// On Posix, KEELHOLD_STORE_DIR wins, with its trailing separator dropped. Next comes an absolute
// XDG_DATA_HOME plus "keelhold", then HOME's .local/share/keelhold; a relative XDG_DATA_HOME is
// skipped. The user comes from USER before LOGNAME. On Windows, the folder is
// LOCALAPPDATA\Keelhold\store unless KEELHOLD_STORE_DIR is set, and USERNAME is taken over USER.
// With nothing set, both folder and user stay empty.
TEST(StorePlace, ComesFromTheEnvironment) {
    struct Case {
        StoreRules rules;
        std::map<std::string, std::string> vars;
        std::string folder;
        std::string user;
    };
    const Case cases[] = {
        {StoreRules::Posix,
         {{"KEELHOLD_STORE_DIR", "/srv/store/"}, {"HOME", "/home/a"}, {"USER", "a"}},
         "/srv/store",
         "a"},
        {StoreRules::Posix,
         {{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/a"}, {"LOGNAME", "b"}},
         "/data/keelhold",
         "b"},
        {StoreRules::Posix,
         {{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/a"}, {"USER", "a"}, {"LOGNAME", "b"}},
         "/home/a/.local/share/keelhold",
         "a"},
        {StoreRules::Posix, {}, "", ""},
        {StoreRules::Windows,
         {{"LOCALAPPDATA", "C:\\Users\\a\\AppData\\Local"}, {"USERNAME", "a"}, {"USER", "x"}},
         "C:\\Users\\a\\AppData\\Local\\Keelhold\\store",
         "a"},
        {StoreRules::Windows,
         {{"KEELHOLD_STORE_DIR", "D:\\store\\"}, {"LOCALAPPDATA", "C:\\L"}},
         "D:\\store",
         ""},
    };
    for (const auto& c : cases) {
        const StorePlace place = storePlaceFromEnvironment(MapEnvironment(c.vars), c.rules);
        EXPECT_EQ(place.folder, c.folder);
        EXPECT_EQ(place.userName, c.user);
    }
}

// User names are escaped into file names: a space becomes %20, and % itself becomes %25, so
// "a%20b" stays apart from "a b". A / becomes %2F, so "../x" cannot leave the folder. Non-ASCII
// letters stay as they are, and an empty name gives user.reg. The path starts with the folder
// name.
TEST(StorePlace, UserFileNamesKeepUsersApart) {
    struct Case {
        std::string user;
        std::string file;
    };
    const Case cases[] = {
        {"alice", "user-alice.reg"}, {"a b", "user-a%20b.reg"},     {"a%20b", "user-a%2520b.reg"},
        {"../x", "user-..%2Fx.reg"}, {"Jürgen", "user-Jürgen.reg"}, {"", "user.reg"},
    };
    for (const auto& c : cases) {
        SubstituteStore store(makeDurableFileSystem(), {"base", c.user});
        const std::string path = store.hivePath(kHkeyCurrentUser);
        EXPECT_EQ(path.substr(path.size() - c.file.size()), c.file);
        EXPECT_EQ(path.substr(0, 5), "base" + std::string(1, path[4]));
    }
    // Without a folder, the first write fails with 3 and an error that names KEELHOLD_STORE_DIR.
    SubstituteStore noFolder(makeDurableFileSystem(), {"", "a"});
    EXPECT_EQ(noFolder.setValue(keyAt(kHkeyCurrentUser, "A"), "n", kRegSz, {}), 3);
    EXPECT_NE(noFolder.lastError().find("KEELHOLD_STORE_DIR"), std::string::npos);
}

// Two processes write values into one key at the same time; none may be lost.
const char* const kWriterVariable = "KEELHOLD_TEST_STORE_WRITER";
constexpr int kValuesPerWriter = 100;
const KeyRef kSharedKey = keyAt(kHkeyLocalMachine, "SOFTWARE\\Keelhold\\SAFE");

// Returns the number of writes that failed.
int writeValues(const std::string& folder, const std::string& prefix) {
    // Each writer has its own store instance, and counts every setValue that returns non-zero.
    SubstituteStore store(makeDurableFileSystem(), {folder, "tester"});
    int failures = 0;
    for (int i = 0; i < kValuesPerWriter; ++i)
        failures += store.setValue(kSharedKey, prefix + std::to_string(i), kRegSz,
                                   bytesOf("data " + std::to_string(i))) != 0;
    return failures;
}

#ifdef _WIN32
using Handle = UniqueKernelHandle;

// Runs in the second copies of this program that runWritersAtOnce starts.
TEST(SubstituteStoreWriter, DISABLED_WriteValues) {
    // The job arrives as "folder|prefix" in the variable that startWriter sets.
    const char* job = std::getenv(kWriterVariable);
    ASSERT_NE(job, nullptr);
    const std::string text(job);
    // Split at the first '|', so the folder must not contain one.
    const size_t bar = text.find('|');
    EXPECT_EQ(writeValues(text.substr(0, bar), text.substr(bar + 1)), 0);
}

Handle startWriter(const std::string& folder, const std::string& prefix) {
    const std::string variable = kWriterVariable;
    const std::string job = folder + "|" + prefix; // ASCII: a temporary folder
    // Set only around CreateProcessW, which hands this process's environment to the child when
    // given none. It is cleared right after, so later children do not see it.
    SetEnvironmentVariableW(std::wstring(variable.begin(), variable.end()).c_str(),
                            std::wstring(job.begin(), job.end()).c_str());
    wchar_t exe[MAX_PATH];
    // This program's own file, started again with only the disabled writer case allowed to run.
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(exe) +
                               L"\" --gtest_also_run_disabled_tests"
                               L" --gtest_filter=SubstituteStoreWriter.DISABLED_WriteValues";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // commandLine.data() gives a writable buffer, which CreateProcessW requires for its command
    // line.
    const BOOL started = CreateProcessW(exe, commandLine.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &startup, &info);
    SetEnvironmentVariableW(std::wstring(variable.begin(), variable.end()).c_str(), nullptr);
    if (!started)
        return Handle();
    // Only the process handle is kept, owned by Handle; the thread handle is closed at once.
    CloseHandle(info.hThread);
    return Handle(info.hProcess);
}

// Two more copies of this program, each running the writer above; `meanwhile` runs in a loop
// until both have ended.
void runWritersAtOnce(const std::string& folder, const std::function<void()>& meanwhile) {
    Handle writers[] = {startWriter(folder, "first"), startWriter(folder, "second")};
    // If either writer failed to start, the function ends here, and Handle closes any handle that
    // was opened.
    ASSERT_TRUE(writers[0] && writers[1]) << "could not start a second copy of the test program";
    const HANDLE both[] = {writers[0].get(), writers[1].get()};
    do {
        meanwhile();
    } while (WaitForMultipleObjects(2, both, TRUE, 0) == WAIT_TIMEOUT);
    for (auto& writer : writers) {
        DWORD exitCode = 1;
        // exitCode starts at 1, so a failed query counts as a failed writer.
        GetExitCodeProcess(writer.get(), &exitCode);
        EXPECT_EQ(exitCode, 0u) << "a writer failed";
    }
}
#else
void runWritersAtOnce(const std::string& folder, const std::function<void()>& meanwhile) {
    // Both writers wait on the pipe until it closes, so that they start together.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            // The child closes its copy of the write end; otherwise its own copy would keep the
            // pipe open and its read would never see end of file.
            close(gate[1]);
            char c;
            while (read(gate[0], &c, 1) > 0) {
            }
            // _exit ends the child without running exit handlers or flushing buffers copied from
            // the parent. Status 0 means no write failed.
            _exit(writeValues(folder, w == 0 ? "first" : "second") == 0 ? 0 : 1);
        }
    }
    // Closing both ends here, after both forks, is what ends the children's reads together.
    close(gate[0]);
    close(gate[1]);
    int running = 2;
    while (running > 0) {
        meanwhile();
        // Polled with WNOHANG between calls to meanwhile. A reaped writer is set to 0 so it is not
        // waited for again.
        for (pid_t& writer : writers) {
            int status = 0;
            if (writer == 0 || waitpid(writer, &status, WNOHANG) != writer)
                continue;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
            writer = 0;
            --running;
        }
    }
}
#endif

// While the writers run, this process keeps listing the key. Code 2 is allowed only before any
// value was seen, and the count may never shrink. Afterwards, all 200 names must be there.
TEST_F(SubstituteStoreTest, TwoProcessesWritingAtOnceLoseNothing) {
    // Meanwhile this process reads: never a half-written file, never a value lost again.
    size_t seen = 0;
    int reads = 0;
    runWritersAtOnce(dir_.str(), [&] {
        const ListResult now = store_->listValues(kSharedKey);
        ++reads;
        // ASSERT_TRUE inside the lambda ends only that one call of it.
        ASSERT_TRUE(now.code == 0 || (now.code == 2 && seen == 0)) << store_->lastError();
        EXPECT_GE(now.values.size(), seen);
        seen = now.values.size();
    });
    // Confirms the reader ran at least once while the writers were working.
    EXPECT_GT(reads, 0);
    const ListResult result = store_->listValues(kSharedKey);
    ASSERT_EQ(result.code, 0) << store_->lastError();
    EXPECT_EQ(result.values.size(), 2u * kValuesPerWriter);
    for (const char* prefix : {"first", "second"}) {
        for (int i = 0; i < kValuesPerWriter; ++i) {
            const std::string name = prefix + std::to_string(i);
            EXPECT_TRUE(std::any_of(result.values.begin(), result.values.end(),
                                    [&](const RawValue& v) { return v.name == name; }))
                << name;
        }
    }
}

} // namespace
} // namespace keelhold::test
