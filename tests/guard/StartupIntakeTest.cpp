// The Startup-folder intake over real folders: shortcuts, plain files, what stays, and the
// path helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "guard/Lister.h"
#include "guard/Locations.h"
#include "guard/StartupIntake.h"
#include "guard/uninstall/StartupItemsBack.h"
#include "guard/stores/TakenInItems.h"
#include "guard/LocationNames.h"
#include "guard/sources/TaskManagerSwitch.h"
#include "tests/common/Fakes.h"
#include "ui/EntryActions.h"

namespace keelhold {
namespace {

namespace fs = std::filesystem;
using test::Backend;
using test::buildShellLink;
using test::corePath;
using test::GuardRig;
using test::LinkParts;
using test::writeFile;

// With true, fnPathPart gives the part after the last backslash; with false, the part before it. A
// path without a backslash gives empty for both, and a trailing backslash gives an empty file
// name.
TEST(PathHelpers, SplitAndTitle) {
    EXPECT_EQ(fnPathPart("C:\\Tools\\tool.exe", true), "tool.exe");
    EXPECT_EQ(fnPathPart("C:\\Tools\\tool.exe", false), "C:\\Tools");
    EXPECT_EQ(fnPathPart("tool.exe", true), "");
    EXPECT_EQ(fnPathPart("tool.exe", false), "");
    EXPECT_EQ(fnPathPart("C:\\Tools\\", true), "");
    // fnFileTitle drops only the last extension. A file name with no dot gives an empty title,
    // even when an enclosing folder has one.
    const std::pair<const char*, const char*> titles[] = {
        {"C:\\Tools\\tool.exe", "tool"},
        {"archive.tar.gz", "archive.tar"},
        {"README", ""},
        {"C:\\a.b\\README", ""},
        {"C:\\Apps\\Sync Agent.exe", "Sync Agent"}};
    for (const auto& [path, title] : titles)
        EXPECT_EQ(fnFileTitle(path), title) << path;
}

// The description is used untouched unless it is empty or only blanks. Then the target's title is
// used, and if that is empty too, the target's file name.
TEST(PathHelpers, ShortcutValueNames) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"My Tool", "C:\\Apps\\mt.exe", "My Tool"},
        {" padded ", "C:\\Apps\\mt.exe", " padded "}, // untrimmed
        {"", "C:\\Apps\\Sync Agent.exe", "Sync Agent"},
        {"   ", "C:\\Apps\\mt.exe", "mt"},
        // Without "." the title would be empty, the key's unnamed value: the file name.
        {"", "C:\\Apps\\tool", "tool"},
        {"", "C:\\Apps\\.profile", ".profile"},
        {"", "tool", "tool"},
    };
    for (const auto& [description, target, name] : cases)
        EXPECT_EQ(shortcutValueName(description, target), name) << target;
}

// Each test runs once per storage backend listed at the instantiation below.
class IntakeTest : public ::testing::TestWithParam<Backend> {
  protected:
    GuardRig rig{GetParam()};
    fs::path user = rig.startupFolder(kCsidlStartup);

    // Runs the intake once on the Startup folder with the given CSIDL.
    void intake(int csidl = kCsidlStartup) { aGetStartupFolder(rig.ctx, csidl); }
    // Every shortcut carries the argument "--with-args", so the expected commands show that
    // arguments are kept.
    void shortcut(const std::string& file, const std::string& target,
                  std::optional<std::string> description) {
        LinkParts parts;
        parts.localBasePath = target;
        parts.description = std::move(description);
        parts.arguments = "--with-args";
        writeFile(user / file, buildShellLink(parts));
    }
};

using Values = std::map<std::string, std::string>;

// Reads the whole file as raw bytes, so a file's contents can be compared exactly.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_P(IntakeTest, AShortcutBecomesARunValueOfItsScopeAndIsKeptAside) {
    shortcut("My Tool.lnk", "C:\\Apps\\mt.exe", "My Tool");
    intake();
    // The target in quotes and its arguments, in the user's own Run key.
    EXPECT_EQ(rig.values(alias::HcuRun), (Values{{"My Tool", "\"C:\\Apps\\mt.exe\" --with-args"}}));
    EXPECT_TRUE(rig.names(alias::HlmRun).empty());
    // The shortcut leaves the Startup folder and is moved into the held folder's "user" part.
    EXPECT_FALSE(fs::exists(user / "My Tool.lnk"));
    EXPECT_TRUE(fs::exists(rig.startup.held / "user" / "My Tool.lnk")) << "kept, not deleted";
    EXPECT_TRUE(rig.problems.reports.empty());
    // The intake itself adds nothing to the listing.
    EXPECT_EQ(rig.list.count(), 0u);

    // The common folder's items are the machine's.
    const fs::path common = rig.startupFolder(kCsidlCommonStartup);
    // This shortcut has no arguments, so its command is only the quoted target, written to the
    // machine's Run key.
    LinkParts parts;
    parts.localBasePath = "C:\\Apps\\all.exe";
    parts.description = "For All";
    writeFile(common / "all.lnk", buildShellLink(parts));
    intake(kCsidlCommonStartup);
    EXPECT_EQ(rig.values(alias::HlmRun), (Values{{"For All", "\"C:\\Apps\\all.exe\""}}));
    EXPECT_TRUE(fs::exists(rig.startup.held / "common" / "all.lnk"));
}

TEST_P(IntakeTest, BlankDescriptionsTakeTheTargetsTitle) {
    // An empty description and an absent one both fall back to the target's title. "tool" has no
    // dot, so its file name is used.
    shortcut("a.lnk", "C:\\Apps\\Sync Agent.exe", "");
    intake();
    shortcut("b.lnk", "C:\\Apps\\tool", std::nullopt);
    intake();
    EXPECT_EQ(rig.values(alias::HcuRun),
              (Values{{"Sync Agent", "\"C:\\Apps\\Sync Agent.exe\" --with-args"},
                      {"tool", "\"C:\\Apps\\tool\" --with-args"}}));
}

TEST_P(IntakeTest, OneShortcutPerCallAfterThePlainFilesBeforeIt) {
    // Items are taken in name order. A call moves plain files until it reaches a shortcut, takes
    // that shortcut, and stops.
    writeFile(user / "a-tool.exe", "MZ");
    shortcut("b.lnk", "C:\\b.exe", "B");
    shortcut("c.lnk", "C:\\c.exe", "C");
    writeFile(user / "d-tool.exe", "MZ");
    fs::create_directory(user / "Sub");
    writeFile(user / "desktop.ini", "[.ShellClassInfo]");
    writeFile(user / ".hidden", "x");

    intake();
    // The first call took a-tool.exe and b.lnk. A plain file is moved to the folder above, and its
    // command is that path, unquoted when it has no blank.
    const std::string above = corePath(user.parent_path());
    EXPECT_EQ(rig.values(alias::HcuRun),
              (Values{{"a-tool.exe", above + "\\a-tool.exe"}, {"B", "\"C:\\b.exe\" --with-args"}}));
    EXPECT_TRUE(fs::exists(user.parent_path() / "a-tool.exe"));
    EXPECT_TRUE(fs::exists(user / "c.lnk"));
    // The second call takes c.lnk and the third d-tool.exe, which makes the four values.
    intake();
    intake();
    EXPECT_EQ(rig.values(alias::HcuRun).size(), 4u);
    EXPECT_EQ(rig.values(alias::HcuRun).at("d-tool.exe"), above + "\\d-tool.exe");
    // Folders and hidden files stay; nothing was reported.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(user))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    // Folders, hidden files and desktop.ini are left where they are.
    EXPECT_EQ(left, (std::vector<std::string>{".hidden", "Sub", "desktop.ini"}));
    EXPECT_TRUE(rig.problems.reports.empty());
}

TEST_P(IntakeTest, ANameTakenInTheFolderAboveGetsAFreeOne) {
    // a.exe and "a (2).exe" are both taken in the folder above, so the file moves as "a (3).exe".
    writeFile(user / "a.exe", "new");
    writeFile(user.parent_path() / "a.exe", "old");
    writeFile(user.parent_path() / "a (2).exe", "older");
    intake();
    const std::string above = corePath(user.parent_path());
    // A path with a blank is quoted.
    EXPECT_EQ(rig.values(alias::HcuRun), (Values{{"a (3).exe", "\"" + above + "\\a (3).exe\""}}));
    EXPECT_FALSE(fs::exists(user / "a.exe"));
    EXPECT_TRUE(fs::exists(user.parent_path() / "a (3).exe"));
    EXPECT_TRUE(rig.problems.reports.empty());
}

TEST_P(IntakeTest, NothingHappensForAFolderThatDoesNotExist) {
    // A removed folder and an unknown CSIDL (99) both end quietly, with no report and no value.
    fs::remove_all(rig.startupFolder(kCsidlAltStartup));
    intake(kCsidlAltStartup);
    intake(99);
    EXPECT_TRUE(rig.problems.reports.empty());
    EXPECT_TRUE(rig.names(alias::HcuRun).empty());
}

TEST_P(IntakeTest, ItemsNeverReplaceOwnOrOtherValues) {
    // Existing values must survive the intake: its own Keelhold value and another program's
    // Backup.
    rig.put(alias::HcuRun, "Keelhold", "\"C:\\Tools\\Keelhold.exe\" /load");
    rig.put(alias::HcuRun, "Backup", "\"C:\\backup.exe\"");
    // "keelhold" differs from "Keelhold" only in case yet still gets "(2)", so names clash
    // regardless of case.
    shortcut("k.lnk", "C:\\evil.exe", "keelhold");
    intake();
    shortcut("b.lnk", "C:\\other-backup.exe", "Backup");
    intake();
    LinkParts same;
    same.localBasePath = "C:\\backup.exe";
    same.description = "Backup";
    // b2.lnk has no arguments, so its command equals the existing Backup value, which is reused
    // rather than duplicated.
    writeFile(user / "b2.lnk", buildShellLink(same)); // the same entry again: reused
    intake();
    EXPECT_EQ(rig.values(alias::HcuRun),
              (Values{{"Keelhold", "\"C:\\Tools\\Keelhold.exe\" /load"},
                      {"Backup", "\"C:\\backup.exe\""},
                      {"keelhold (2)", "\"C:\\evil.exe\" --with-args"},
                      {"Backup (2)", "\"C:\\other-backup.exe\" --with-args"}}));
}

TEST_P(IntakeTest, ModeOneTakesInAfterListingSoItemsShowAtTheNextListing) {
    shortcut("s.lnk", "C:\\s.exe", "S");
    // In RunKeys mode, listing comes before intake, so the first call lists nothing.
    fnCheckWholeStartup(rig.ctx, ListMode::RunKeys, rig.list, rig.title);
    EXPECT_EQ(rig.list.count(), 0u);
    // The second call lists the value written by the first call's intake.
    fnCheckWholeStartup(rig.ctx, ListMode::RunKeys, rig.list, rig.title);
    ASSERT_EQ(rig.list.count(), 1u);
    EXPECT_EQ(rig.list.row(0).name, "S");
    EXPECT_EQ(rig.list.row(0).location, "HCU\\RUN");
}

TEST_P(IntakeTest, TakenInEntriesSayTheyCameFromTheStartupFolder) {
    // The shortcut has no description, so its value is named "notepad" after the target's title.
    shortcut("Notes.lnk", "C:\\Windows\\notepad.exe", std::nullopt);
    writeFile(user / "tool.exe", "MZ");
    // The first call takes Notes.lnk and stops there; the second takes tool.exe.
    intake();
    intake();
    // A value that merely has the name of a taken-in one is not taken for it.
    rig.put(alias::HlmRun, "notepad", "\"C:\\Windows\\notepad.exe\" --with-args");
    // Taken-in rows carry the original item path and show "Startup folder"; the HLM value has the
    // same name and command, but another scope.
    EntryRows rows = listEntries(rig.engine, ListMode::RunKeys);
    std::map<std::string, std::pair<std::string, std::string>> seen;
    for (const EntryRow& row : rows)
        seen[row.location.alias() + " " + row.name] = {row.takenFrom, shownLocation(row)};
    EXPECT_EQ(seen, (std::map<std::string, std::pair<std::string, std::string>>{
                        {"HCU\\RUN notepad", {corePath(user / "Notes.lnk"), "Startup folder"}},
                        {"HCU\\RUN tool.exe", {corePath(user / "tool.exe"), "Startup folder"}},
                        {"HLM\\RUN notepad", {"", "All users \xE2\x80\x93 Run"}}}));

    // As a record it is still the item; with its command changed it is not.
    const std::string tool = rig.values(alias::HcuRun).at("tool.exe");
    // A disabled record with the same name and command still counts as the taken-in item.
    rig.put(alias::HcuDisabled, "tool.exe}{HCU\\RUN}{HCU\\RUN", tool);
    // The changed command breaks the match, so takenFrom is empty.
    rig.put(alias::HcuRun, "notepad", "\"C:\\Other\\notepad.exe\"");
    for (const EntryRow& row : listEntries(rig.engine, ListMode::Disabled))
        EXPECT_EQ(row.takenFrom, corePath(user / "tool.exe"));
    for (const EntryRow& row : listEntries(rig.engine, ListMode::RunKeys)) {
        if (row.name == "notepad") {
            EXPECT_EQ(row.takenFrom, "") << row.location;
        }
    }
}

// The uninstall's step: every item back where the user put it, the values and notes gone.
TEST_P(IntakeTest, ItemsGoBackIntoTheirFoldersWithTheirSwitches) {
    shortcut("Notes.lnk", "C:\\Windows\\notepad.exe", std::nullopt);
    writeFile(user / "tool.exe", "MZ");
    shortcut("old.lnk", "C:\\old.exe", "Old");
    intake();
    intake();
    intake();
    // The three calls made values for Notes.lnk, tool.exe and old.lnk.
    ASSERT_EQ(rig.values(alias::HcuRun).size(), 3u);
    // Switched off in Task Manager as a value; a new item took the shortcut's name meanwhile.
    const Bytes off{3, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
    rig.engine.reg.setValue(*approvalKey(alias::HcuRun), "notepad", kRegBinary, off);
    // A new file now takes the shortcut's name, so the returning shortcut must take another.
    writeFile(user / "Notes.lnk", "someone else's");
    // The user removed "Old": its kept shortcut stays kept.
    rig.engine.reg.aDeleteValue(alias::HcuRun, "Old");

    // Two items return: the notepad shortcut as "Notes (2).lnk" and tool.exe. Old's value is gone,
    // so its held shortcut stays and its path is reported in keptAt.
    const ItemsBack back = putTakenInItemsBack(rig.engine);
    EXPECT_EQ(back.putBack, 2);
    EXPECT_TRUE(back.notes.empty());
    EXPECT_EQ(back.keptAt,
              std::vector<std::string>{corePath(rig.startup.held / "user" / "old.lnk")});
    EXPECT_TRUE(rig.values(alias::HcuRun).empty());
    EXPECT_EQ(contents(user / "Notes.lnk"), "someone else's");
    EXPECT_TRUE(fs::exists(user / "Notes (2).lnk"));
    EXPECT_TRUE(fs::exists(user / "tool.exe"));
    EXPECT_FALSE(fs::exists(user.parent_path() / "tool.exe"));
    EXPECT_FALSE(fs::exists(rig.startup.held / "user" / "Notes.lnk"));
    // The approval bytes move to the folder item under its new name, and the Run value's approval
    // is removed.
    EXPECT_EQ(offSwitchOfFolderItem(rig.engine.reg, Scope::User, "Notes (2).lnk"), off);
    EXPECT_EQ(approvalFor(rig.engine.reg, alias::HcuRun, "notepad"), Approval::Missing);
    ASSERT_EQ(takenInItems(rig.engine.reg, Scope::User).size(), 1u) << "Old's note stays";
    // Returns 0 and removes the one remaining note, Old's.
    EXPECT_EQ(forgetAllTakenIn(rig.engine, Scope::User), 0);
    EXPECT_TRUE(takenInItems(rig.engine.reg, Scope::User).empty());
}

// A note another program wrote never moves a file the intake did not keep, nor deletes a value
// that is not the kept item's.
TEST_P(IntakeTest, NotesTheIntakeDidNotWriteAreNotActedOn) {
    // A file outside the held folder and the folder above, a real held shortcut, and two values
    // whose commands match the forged notes.
    const fs::path elsewhere = rig.startup.held.parent_path() / "elsewhere";
    fs::create_directories(elsewhere);
    writeFile(elsewhere / "secret.txt", "mine");
    fs::create_directories(rig.startup.held / "user");
    LinkParts parts;
    parts.localBasePath = "C:\\real.exe";
    writeFile(rig.startup.held / "user" / "kept.lnk", buildShellLink(parts));
    const std::string target = corePath(elsewhere / "secret.txt");
    rig.put(alias::HcuRun, "Secret", fileItemCommand(target));
    rig.put(alias::HcuRun, "Kept", "\"C:\\other.exe\"");
    // Each forged note is stored and then acted on alone. None may put anything back, move a file
    // or delete a value.
    const TakenInItem forged[] = {
        // A file outside the holding folder and the folder above.
        {"Secret", fileItemCommand(target), corePath(user / "secret.txt"), target},
        // Kept where the intake keeps shortcuts, but the value is not that shortcut's command.
        {"Kept", "\"C:\\other.exe\"", corePath(user / "kept.lnk"),
         corePath(rig.startup.held / "user" / "kept.lnk")},
        // An item that never lay in a Startup folder.
        {"Kept", "\"C:\\real.exe\"", corePath(elsewhere / "kept.lnk"),
         corePath(rig.startup.held / "user" / "kept.lnk")},
    };
    for (const TakenInItem& item : forged) {
        ASSERT_EQ(rememberTakenIn(rig.engine.reg, Scope::User, item), 0);
        const ItemsBack back = putTakenInItemsBack(rig.engine);
        EXPECT_EQ(back.putBack, 0) << item.itemPath;
    }
    EXPECT_EQ(contents(elsewhere / "secret.txt"), "mine");
    EXPECT_TRUE(fs::exists(rig.startup.held / "user" / "kept.lnk"));
    EXPECT_EQ(rig.values(alias::HcuRun).size(), 2u);
    EXPECT_TRUE(fs::is_empty(user));
}

// The registry backend exists only on Windows.
INSTANTIATE_TEST_SUITE_P(Backends, IntakeTest,
#ifdef _WIN32
                         ::testing::Values(Backend::Memory, Backend::Substitute, Backend::Registry),
#else
                         ::testing::Values(Backend::Memory, Backend::Substitute),
#endif
                         [](const auto& info) { return test::backendName(info.param); });

TEST(IntakeFailures, UnreadableShortcutsAreToldOnceWithoutABoxAndTheRestGoesOn) {
    GuardRig rig;
    const fs::path user = rig.startupFolder(kCsidlStartup);
    // The first thirty bytes of a link cannot be parsed.
    writeFile(user / "a-broken.lnk", buildShellLink({}).substr(0, 30));
    writeFile(user / "b-file.exe", "MZ");
    aGetStartupFolder(rig.ctx, kCsidlStartup);
    EXPECT_TRUE(rig.ui.messages.empty()) << "nothing waits for a person";
    // The broken shortcut is reported once, naming the function and its path. It stays in place,
    // and the plain file after it is still taken in.
    ASSERT_EQ(rig.problems.reports.size(), 1u);
    EXPECT_NE(rig.problems.reports[0].text.find(corePath(user / "a-broken.lnk")),
              std::string::npos);
    EXPECT_NE(rig.problems.reports[0].text.find("aGetStartupFolder : Cannot read the shortcut " +
                                                corePath(user / "a-broken.lnk")),
              std::string::npos);
    EXPECT_TRUE(fs::exists(user / "a-broken.lnk"));
    EXPECT_EQ(rig.names(alias::HcuRun), std::vector<std::string>{"b-file.exe"});
}

TEST(IntakeFailures, AShortcutWithoutTargetIsTakenInAsAFile) {
    GuardRig rig;
    const fs::path user = rig.startupFolder(kCsidlStartup);
    LinkParts parts;
    parts.description = "Control Panel";
    // With no target, the shortcut is handled like a plain file: moved to the folder above and
    // named with its .lnk extension.
    writeFile(user / "panel.lnk", buildShellLink(parts));
    aGetStartupFolder(rig.ctx, kCsidlStartup);
    EXPECT_EQ(rig.values(alias::HcuRun),
              (Values{{"panel.lnk", corePath(user.parent_path() / "panel.lnk")}}));
    EXPECT_TRUE(fs::exists(user.parent_path() / "panel.lnk"));
}

TEST(IntakeFailures, NothingIsLostWhenTheRunKeyCannotBeWritten) {
    GuardRig rig;
    const fs::path user = rig.startupFolder(kCsidlStartup);
    // HcuRun refuses writes, so neither the shortcut nor the plain file can get its value.
    rig.memory->failWrites(*resolveAlias(alias::HcuRun, true), kErrorAccessDenied);
    LinkParts parts;
    parts.localBasePath = "C:\\s.exe";
    writeFile(user / "s.lnk", buildShellLink(parts));
    writeFile(user / "tool.exe", "MZ");
    aGetStartupFolder(rig.ctx, kCsidlStartup);
    // The value comes first: refused, and nothing has moved.
    EXPECT_TRUE(fs::exists(user / "s.lnk"));
    EXPECT_TRUE(fs::exists(user / "tool.exe"));
    EXPECT_FALSE(fs::exists(user.parent_path() / "tool.exe"));
    // One report for each of the two items, and neither file moved.
    EXPECT_EQ(rig.problems.reports.size(), 2u);
}

} // namespace
} // namespace keelhold
