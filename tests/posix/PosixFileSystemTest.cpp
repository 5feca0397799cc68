// The POSIX file system behind the core's backslash paths.
#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/posix/PosixFileSystem.h"
#include "tests/common/TempDir.h"

namespace keelhold {
namespace {

// Returns the file's whole text; a file that cannot be opened gives an empty string.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets its own scratch folder. `write` creates or overwrites a file in it, and `core`
// turns a path inside it into the core's backslash form.
class PosixFileSystemTest : public ::testing::Test {
  protected:
    void write(const std::string& relative, const std::string& text) {
        std::ofstream(dir.path() / relative) << text;
    }
    // The core's form of a path inside the scratch folder.
    std::string core(const std::string& relative = {}) const {
        // An empty `relative` names the scratch folder itself.
        return fromPosixPath(relative.empty() ? dir.str() : (dir.path() / relative).string());
    }

    test::TempDir dir;
    PosixFileSystem fs;
};

// `remove` deletes both a file and an empty folder. A second `remove` of the same file returns
// false.
TEST_F(PosixFileSystemTest, ExistsIsDirectoryAndRemove) {
    write("file.txt", "x");
    std::filesystem::create_directory(dir.path() / "sub");
    EXPECT_TRUE(fs.exists(core("file.txt")));
    EXPECT_FALSE(fs.isDirectory(core("file.txt")));
    EXPECT_TRUE(fs.isDirectory(core("sub")));
    EXPECT_FALSE(fs.exists(core("missing")));

    EXPECT_TRUE(fs.remove(core("file.txt")));
    EXPECT_TRUE(fs.remove(core("sub")));
    EXPECT_FALSE(fs.exists(core("file.txt")));
    EXPECT_FALSE(fs.exists(core("sub")));
    EXPECT_FALSE(fs.remove(core("file.txt")));
}

// An existing target makes the move fail, and both files keep their text. A move into a subfolder
// written with a backslash succeeds. A move from a source already gone fails.
TEST_F(PosixFileSystemTest, MoveNeverReplacesATarget) {
    write("a.txt", "from");
    write("b.txt", "kept");
    EXPECT_FALSE(fs.moveNoReplace(core("a.txt"), core("b.txt")));
    EXPECT_EQ(readAll(dir.path() / "a.txt"), "from");
    EXPECT_EQ(readAll(dir.path() / "b.txt"), "kept");

    std::filesystem::create_directory(dir.path() / "up");
    EXPECT_TRUE(fs.moveNoReplace(core("a.txt"), core("up\\a.txt")));
    EXPECT_FALSE(fs.exists(core("a.txt")));
    EXPECT_EQ(readAll(dir.path() / "up" / "a.txt"), "from");
    EXPECT_FALSE(fs.moveNoReplace(core("a.txt"), core("c.txt")));
}

// The match ignores case, "noext.*" matches a name with no dot, and only the name is returned.
// Folders never match, and an empty or missing folder gives `nullopt`. So does a pattern that is
// only a folder with a trailing backslash.
TEST_F(PosixFileSystemTest, FindFirstMatchesAnyExtensionIgnoringCase) {
    write("Tool.EXE", "");
    write("other.txt", "");
    write("noext", "");
    std::filesystem::create_directory(dir.path() / "folder.d");
    std::filesystem::create_directory(dir.path() / "empty");
    const struct {
        std::string pattern;
        std::optional<std::string> found;
    } cases[] = {
        {core("tool.*"), "Tool.EXE"},
        {core("TOOL.exe"), "Tool.EXE"},
        {core("noext.*"), "noext"},
        {core("*.txt"), "other.txt"},
        {core("missing.*"), std::nullopt},
        {core("folder.*"), std::nullopt}, // folders are no files
        {core("empty\\tool.*"), std::nullopt},
        {core("gone\\tool.*"), std::nullopt},
        {core() + "\\", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fs.findFirst(c.pattern), c.found) << c.pattern;
}

TEST_F(PosixFileSystemTest, FindFirstWithoutFolderLooksInTheCurrentFolder) {
    write("shell32.dll", "");
    // The current folder is restored right after the two lookups, before any check, so later tests
    // in the process see the old one.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const auto found = fs.findFirst("SHELL32.*");
    const auto missing = fs.findFirst("nothing.*");
    std::filesystem::current_path(previous);
    EXPECT_EQ(found, "shell32.dll");
    EXPECT_EQ(missing, std::nullopt);
}

// A "?" matches exactly one character, including the non-ASCII "é". "*.txt" must match the end of
// the name, so "readme.txt.bak" fails. "app.*" also matches a bare "app" and "app.tar.gz".
TEST(FilePattern, MatchesAsWindowsDoes) {
    const struct {
        const char* name;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"app.exe", "APP.*", true},
        {"app", "app.*", true},
        {"app.tar.gz", "app.*", true},
        {"apple.exe", "app.*", false},
        {"x", "*.*", true},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"aéc", "a?c", true},
        {"readme.txt", "*.txt", true},
        {"readme.txt.bak", "*.txt", false},
        {"a.b.c", "*.c", true},
        {"Straße.exe", "straße.exe", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchesFilePattern(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
}

// The date must come back as the local calendar date of the file's modification time. A missing
// file gives `nullopt`.
TEST_F(PosixFileSystemTest, LastModifiedDateIsTheLocalDate) {
    write("dated.txt", "");
    for (const Date date : {Date{2021, 3, 4}, Date{1999, 12, 31}}) {
        // Local noon of that day keeps the date whatever the time zone.
        std::tm local{};
        local.tm_year = date.year - 1900;
        local.tm_mon = date.month - 1;
        local.tm_mday = date.day;
        local.tm_hour = 12;
        // -1 lets `mktime` decide whether daylight time applies on that date.
        local.tm_isdst = -1;
        // Both the access time and the modification time are set to that noon.
        const timespec times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir.path() / "dated.txt").c_str(), times, 0), 0);
        EXPECT_EQ(fs.lastModifiedDate(core("dated.txt")), date);
    }
    EXPECT_EQ(fs.lastModifiedDate(core("missing.txt")), std::nullopt);
}

// Exactly three entries means "." and ".." are not listed. A leading dot marks an entry hidden.
// The entries are sorted first because their order is not relied on.
TEST_F(PosixFileSystemTest, ListFlagsFoldersAndHiddenEntries) {
    write("shown.txt", "");
    write(".hidden", "");
    std::filesystem::create_directory(dir.path() / "sub");
    auto entries = fs.list(core());
    ASSERT_TRUE(entries);
    std::sort(entries->begin(), entries->end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].name, ".hidden");
    EXPECT_TRUE((*entries)[0].isHidden);
    EXPECT_FALSE((*entries)[0].isDirectory);
    EXPECT_EQ((*entries)[1].name, "shown.txt");
    EXPECT_FALSE((*entries)[1].isHidden);
    EXPECT_EQ((*entries)[2].name, "sub");
    EXPECT_TRUE((*entries)[2].isDirectory);

    // A missing path and a path to a file both give `nullopt`. An empty folder gives an empty
    // list, not `nullopt`.
    EXPECT_EQ(fs.list(core("missing")), std::nullopt);
    EXPECT_EQ(fs.list(core("shown.txt")), std::nullopt);
    const auto empty = fs.list(core("sub"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

// "sub\\..\\a.txt" and a hard link both count as the same file as "a.txt". A missing path never
// matches anything, not even itself.
TEST_F(PosixFileSystemTest, SameFileComparesIdentityNotSpelling) {
    write("a.txt", "");
    write("b.txt", "");
    std::filesystem::create_directory(dir.path() / "sub");
    std::filesystem::create_hard_link(dir.path() / "a.txt", dir.path() / "link.txt");
    EXPECT_TRUE(fs.sameFile(core("a.txt"), core("sub\\..\\a.txt")));
    EXPECT_TRUE(fs.sameFile(core("a.txt"), core("link.txt")));
    EXPECT_FALSE(fs.sameFile(core("a.txt"), core("b.txt")));
    EXPECT_FALSE(fs.sameFile(core("a.txt"), core("missing.txt")));
    EXPECT_FALSE(fs.sameFile(core("missing.txt"), core("missing.txt")));
}

} // namespace
} // namespace keelhold
