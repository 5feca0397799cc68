// The Windows file system through the wide kernel32 calls.
#include <windows.h>

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/win32/Handles.h"
#include "platform/win32/Utf.h"
#include "platform/win32/Win32FileSystem.h"
#include "tests/common/TempDir.h"

namespace keelhold {
namespace {

// Opens through the wide path so names outside the ANSI code page can be read; an unopenable file
// gives an empty string.
std::string readAll(const std::string& path) {
    std::ifstream in(toWide(path).c_str());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets a fresh TempDir; paths are joined with a backslash, the Windows separator the
// adapter receives.
class Win32FileSystemTest : public ::testing::Test {
  protected:
    // An empty relative part gives the temporary folder itself.
    std::string path(const std::string& relative = {}) const {
        return relative.empty() ? dir.str() : dir.str() + "\\" + relative;
    }
    void write(const std::string& relative, const std::string& text) {
        std::ofstream(toWide(path(relative)).c_str()) << text;
    }
    // Fails if the folder already exists, so each test must name its folders once.
    void mkdir(const std::string& relative) {
        ASSERT_TRUE(CreateDirectoryW(toWide(path(relative)).c_str(), nullptr));
    }

    test::TempDir dir;
    Win32FileSystem fs;
};

TEST_F(Win32FileSystemTest, ExistsIsDirectoryAndRemove) {
    write("file.txt", "x");
    mkdir("sub");
    // Lookup ignores case, as the Windows file system does.
    EXPECT_TRUE(fs.exists(path("FILE.TXT")));
    EXPECT_FALSE(fs.isDirectory(path("file.txt")));
    EXPECT_TRUE(fs.isDirectory(path("sub")));
    EXPECT_FALSE(fs.exists(path("missing")));

    EXPECT_TRUE(fs.remove(path("file.txt")));
    EXPECT_TRUE(fs.remove(path("sub")));
    EXPECT_FALSE(fs.exists(path("file.txt")));
    EXPECT_FALSE(fs.exists(path("sub")));
    // A second remove of the same path fails rather than succeeding quietly.
    EXPECT_FALSE(fs.remove(path("file.txt")));
}

TEST_F(Win32FileSystemTest, MoveNeverReplacesATarget) {
    write("a.txt", "from");
    write("b.txt", "kept");
    // The target exists, so the move is refused and both files keep their contents.
    EXPECT_FALSE(fs.moveNoReplace(path("a.txt"), path("b.txt")));
    EXPECT_EQ(readAll(path("a.txt")), "from");
    EXPECT_EQ(readAll(path("b.txt")), "kept");

    mkdir("up");
    // Moves into a subfolder under a non-ASCII name, which must survive the UTF-8 to wide
    // conversion.
    EXPECT_TRUE(fs.moveNoReplace(path("a.txt"), path("up\\\u00E4.txt")));
    EXPECT_FALSE(fs.exists(path("a.txt")));
    EXPECT_EQ(readAll(path("up\\\u00E4.txt")), "from");
    // The source has already moved away, so this move fails.
    EXPECT_FALSE(fs.moveNoReplace(path("a.txt"), path("c.txt")));
}

TEST_F(Win32FileSystemTest, FindFirstMatchesAnyExtension) {
    write("Tool.EXE", "");
    write("other.txt", "");
    write("noext", "");
    write("hidden.com", "");
    // Hidden files are still found.
    ASSERT_TRUE(SetFileAttributesW(toWide(path("hidden.com")).c_str(), FILE_ATTRIBUTE_HIDDEN));
    // Folder names match the pattern but are skipped.
    mkdir("folder.d");
    mkdir("empty");
    const struct {
        std::string pattern;
        std::optional<std::string> found;
    } cases[] = {
        {path("tool.*"), "Tool.EXE"},
        {path("TOOL.exe"), "Tool.EXE"},
        {path("noext.*"), "noext"},
        {path("hidden.*"), "hidden.com"}, // a hidden program is still there
        {path("missing.*"), std::nullopt},
        {path("folder.*"), std::nullopt}, // folders are no files
        {path("empty\\tool.*"), std::nullopt},
        {path("gone\\tool.*"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fs.findFirst(c.pattern), c.found) << c.pattern;
}

// The current folder is restored before any check, because Windows will not remove a folder that
// is a process's current folder, and the TempDir could not be cleaned up.
TEST_F(Win32FileSystemTest, FindFirstWithoutFolderLooksInTheCurrentFolder) {
    write("shell32.dll", "");
    wchar_t previous[MAX_PATH] = {};
    ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, previous), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(toWide(dir.str()).c_str()));
    // The result is the name spelled as it is on disk, although the pattern is upper case.
    const auto found = fs.findFirst("SHELL32.*");
    const auto missing = fs.findFirst("nothing.*");
    SetCurrentDirectoryW(previous);
    EXPECT_EQ(found, "shell32.dll");
    EXPECT_EQ(missing, std::nullopt);
}

TEST_F(Win32FileSystemTest, LastModifiedDateIsTheLocalDate) {
    write("dated.txt", "");
    for (const Date date : {Date{2021, 3, 4}, Date{2021, 7, 15}, Date{1999, 12, 31}}) {
        // Local noon of that day keeps the date whatever the time zone and season.
        SYSTEMTIME local{};
        local.wYear = static_cast<WORD>(date.year);
        local.wMonth = static_cast<WORD>(date.month);
        local.wDay = static_cast<WORD>(date.day);
        local.wHour = 12;
        SYSTEMTIME utc{};
        FILETIME written{};
        // nullptr uses the current time zone with that date's rules, so summer and winter dates
        // each get their own offset.
        ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc));
        ASSERT_TRUE(SystemTimeToFileTime(&utc, &written));
        {
            // The inner scope closes the exclusively opened handle before lastModifiedDate opens
            // the file.
            const UniqueKernelHandle file = adoptFileHandle(
                CreateFileW(toWide(path("dated.txt")).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(file);
            // Only the last-write time is set; creation and access times are left as they are.
            ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &written));
        }
        EXPECT_EQ(fs.lastModifiedDate(path("dated.txt")), date);
    }
    EXPECT_EQ(fs.lastModifiedDate(path("missing.txt")), std::nullopt);
}

// Both hidden and system attributes count as isHidden; a plain folder is not hidden.
TEST_F(Win32FileSystemTest, ListFlagsFoldersHiddenAndSystemEntries) {
    write("shown.txt", "");
    write("hidden.txt", "");
    write("system.txt", "");
    mkdir("sub");
    ASSERT_TRUE(SetFileAttributesW(toWide(path("hidden.txt")).c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(SetFileAttributesW(toWide(path("system.txt")).c_str(), FILE_ATTRIBUTE_SYSTEM));
    auto entries = fs.list(path());
    ASSERT_TRUE(entries);
    // Listing order is not fixed, so the entries are sorted before comparing; the count of 4 also
    // shows that the dot entries are left out.
    std::sort(entries->begin(), entries->end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    ASSERT_EQ(entries->size(), 4u);
    const struct {
        const char* name;
        bool isDirectory;
        bool isHidden;
    } expected[] = {{"hidden.txt", false, true},
                    {"shown.txt", false, false},
                    {"sub", true, false},
                    {"system.txt", false, true}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ((*entries)[i].name, expected[i].name);
        EXPECT_EQ((*entries)[i].isDirectory, expected[i].isDirectory) << expected[i].name;
        EXPECT_EQ((*entries)[i].isHidden, expected[i].isHidden) << expected[i].name;
    }
    // A missing folder gives no list, whereas an empty folder gives an empty one.
    EXPECT_EQ(fs.list(path("missing")), std::nullopt);
    const auto empty = fs.list(path("sub"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    // Clean-up needs the attributes gone.
    SetFileAttributesW(toWide(path("hidden.txt")).c_str(), FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesW(toWide(path("system.txt")).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// sameFile compares the file each path opens, not the strings.
TEST_F(Win32FileSystemTest, SameFileComparesIdentityNotSpelling) {
    write("a.txt", "");
    write("b.txt", "");
    mkdir("sub");
    ASSERT_TRUE(
        CreateHardLinkW(toWide(path("link.txt")).c_str(), toWide(path("a.txt")).c_str(), nullptr));
    EXPECT_TRUE(fs.sameFile(path("a.txt"), path("A.TXT")));
    EXPECT_TRUE(fs.sameFile(path("a.txt"), path("sub\\..\\a.txt")));
    // A hard link is a second name for the same file, so it counts as the same.
    EXPECT_TRUE(fs.sameFile(path("a.txt"), path("link.txt")));
    EXPECT_TRUE(fs.sameFile(path("sub"), path("SUB")));
    EXPECT_FALSE(fs.sameFile(path("a.txt"), path("b.txt")));
    EXPECT_FALSE(fs.sameFile(path("a.txt"), path("missing.txt")));
    // A path that opens nothing never matches, not even itself.
    EXPECT_FALSE(fs.sameFile(path("missing.txt"), path("missing.txt")));
}

} // namespace
} // namespace keelhold
