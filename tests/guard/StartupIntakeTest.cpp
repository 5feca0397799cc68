// The Startup-folder intake over real folders: shortcuts, plain files, what stays, and the
// path helpers.
#include <gtest/gtest.h>

#include <filesystem>

#include "guard/Lister.h"
#include "guard/Locations.h"
#include "guard/StartupIntake.h"
#include "tests/common/Fakes.h"

namespace keelhold {
namespace {

namespace fs = std::filesystem;
using test::Backend;
using test::buildShellLink;
using test::corePath;
using test::GuardRig;
using test::LinkParts;
using test::writeFile;

TEST(PathHelpers, SplitAndTitle) {
    EXPECT_EQ(fnPathPart("C:\\Tools\\tool.exe", true), "tool.exe");
    EXPECT_EQ(fnPathPart("C:\\Tools\\tool.exe", false), "C:\\Tools");
    EXPECT_EQ(fnPathPart("tool.exe", true), "");
    EXPECT_EQ(fnPathPart("tool.exe", false), "");
    EXPECT_EQ(fnPathPart("C:\\Tools\\", true), "");
    const std::pair<const char*, const char*> titles[] = {
        {"C:\\Tools\\tool.exe", "tool"},
        {"archive.tar.gz", "archive.tar"},
        {"README", ""},
        {"C:\\a.b\\README", ""},
        {"C:\\Apps\\Sync Agent.exe", "Sync Agent"}};
    for (const auto& [path, title] : titles)
        EXPECT_EQ(fnFileTitle(path), title) << path;
}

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

class IntakeTest : public ::testing::TestWithParam<Backend> {
  protected:
    GuardRig rig{GetParam()};
    fs::path user = rig.startupFolder(kCsidlStartup);

    void intake(int csidl = kCsidlStartup) { aGetStartupFolder(rig.ctx, csidl, rig.list); }
    void shortcut(const std::string& file, const std::string& target,
                  std::optional<std::string> description) {
        LinkParts parts;
        parts.localBasePath = target;
        parts.description = std::move(description);
        parts.arguments = "--with-args";
        writeFile(user / file, buildShellLink(parts));
    }
};

TEST_P(IntakeTest, AShortcutBecomesARunValueAndIsDeleted) {
    shortcut("My Tool.lnk", "C:\\Apps\\mt.exe", "My Tool");
    intake();
    EXPECT_EQ(rig.values(alias::HlmRun),
              (std::map<std::string, std::string>{{"My Tool", "C:\\Apps\\mt.exe"}}));
    EXPECT_FALSE(fs::exists(user / "My Tool.lnk"));
    EXPECT_TRUE(rig.ui.messages.empty());
    EXPECT_EQ(rig.list.count(), 0u);
}

TEST_P(IntakeTest, BlankDescriptionsTakeTheTargetsTitleAndBlanksAreQuoted) {
    shortcut("a.lnk", "C:\\Apps\\Sync Agent.exe", "");
    intake();
    shortcut("b.lnk", "C:\\Apps\\tool", std::nullopt);
    intake();
    EXPECT_EQ(rig.values(alias::HlmRun),
              (std::map<std::string, std::string>{{"Sync Agent", "\"C:\\Apps\\Sync Agent.exe\""},
                                                  {"tool", "C:\\Apps\\tool"}}));
}

TEST_P(IntakeTest, OneShortcutPerCallAfterThePlainFilesBeforeIt) {
    writeFile(user / "a-tool.exe", "MZ");
    shortcut("b.lnk", "C:\\b.exe", "B");
    shortcut("c.lnk", "C:\\c.exe", "C");
    writeFile(user / "d-tool.exe", "MZ");
    fs::create_directory(user / "Sub");
    writeFile(user / "desktop.ini", "[.ShellClassInfo]");
    writeFile(user / ".hidden", "x");

    intake();
    const std::string above = corePath(user.parent_path());
    EXPECT_EQ(rig.values(alias::HlmRun),
              (std::map<std::string, std::string>{{"a-tool.exe", above + "\\a-tool.exe"},
                                                  {"B", "C:\\b.exe"}}));
    EXPECT_TRUE(fs::exists(user.parent_path() / "a-tool.exe"));
    EXPECT_TRUE(fs::exists(user / "c.lnk"));
    intake();
    intake();
    EXPECT_EQ(rig.values(alias::HlmRun).size(), 4u);
    EXPECT_EQ(rig.values(alias::HlmRun).at("d-tool.exe"), above + "\\d-tool.exe");
    // Folders and hidden files stay; nothing was reported.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(user))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".hidden", "Sub", "desktop.ini"}));
    EXPECT_TRUE(rig.ui.messages.empty());
}

TEST_P(IntakeTest, AFileNeverReplacesOneAboveAndTheOthersGoOn) {
    writeFile(user / "a.exe", "new");
    writeFile(user.parent_path() / "a.exe", "old");
    writeFile(user / "b.exe", "b");
    intake();
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    EXPECT_EQ(rig.ui.messages[0].text,
              "aGetStartupFolder : File already exists: " + corePath(user.parent_path() / "a.exe"));
    EXPECT_TRUE(fs::exists(user / "a.exe"));
    EXPECT_TRUE(fs::exists(user.parent_path() / "b.exe"));
    EXPECT_EQ(rig.names(alias::HlmRun), std::vector<std::string>{"b.exe"});
    // The same item is met again, and reported again, at the next intake.
    intake();
    EXPECT_EQ(rig.ui.messages.size(), 2u);
}

TEST_P(IntakeTest, NothingHappensForAFolderThatDoesNotExist) {
    fs::remove_all(rig.startupFolder(kCsidlAltStartup));
    intake(kCsidlAltStartup);
    intake(99);
    EXPECT_TRUE(rig.ui.messages.empty());
    EXPECT_TRUE(rig.names(alias::HlmRun).empty());
}

TEST_P(IntakeTest, ItemsNeverReplaceOwnOrOtherValues) {
    rig.put(alias::HlmRun, "Keelhold", "\"C:\\Tools\\Keelhold.exe\" /load");
    rig.put(alias::HlmRun, "Backup", "C:\\backup.exe");
    shortcut("k.lnk", "C:\\evil.exe", "keelhold");
    intake();
    shortcut("b.lnk", "C:\\other-backup.exe", "Backup");
    intake();
    shortcut("b2.lnk", "C:\\backup.exe", "Backup"); // the same entry again: reused
    intake();
    EXPECT_EQ(rig.values(alias::HlmRun),
              (std::map<std::string, std::string>{{"Keelhold", "\"C:\\Tools\\Keelhold.exe\" /load"},
                                                  {"Backup", "C:\\backup.exe"},
                                                  {"keelhold (2)", "C:\\evil.exe"},
                                                  {"Backup (2)", "C:\\other-backup.exe"}}));
}

TEST_P(IntakeTest, ModeOneTakesInAfterListingSoItemsShowAtTheNextListing) {
    shortcut("s.lnk", "C:\\s.exe", "S");
    fnCheckWholeStartup(rig.ctx, kModeCurrentGuardOff, rig.list, rig.title);
    EXPECT_EQ(rig.list.count(), 0u);
    fnCheckWholeStartup(rig.ctx, kModeCurrentGuardOff, rig.list, rig.title);
    ASSERT_EQ(rig.list.count(), 1u);
    EXPECT_EQ(rig.list.row(0).name, "S");
    EXPECT_EQ(rig.list.row(0).location, "HLM\\RUN");
}

INSTANTIATE_TEST_SUITE_P(Backends, IntakeTest,
                         ::testing::Values(Backend::Memory, Backend::Substitute),
                         [](const auto& info) { return test::backendName(info.param); });

TEST(IntakeFailures, UnreadableShortcutsAreReportedAndLeftAndTheRestGoesOn) {
    GuardRig rig;
    const fs::path user = rig.startupFolder(kCsidlStartup);
    writeFile(user / "a-broken.lnk", buildShellLink({}).substr(0, 30));
    writeFile(user / "b-file.exe", "MZ");
    aGetStartupFolder(rig.ctx, kCsidlStartup, rig.list);
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    EXPECT_EQ(rig.ui.messages[0].text,
              "aGetStartupFolder : Cannot read the shortcut " + corePath(user / "a-broken.lnk"));
    EXPECT_TRUE(fs::exists(user / "a-broken.lnk"));
    EXPECT_EQ(rig.names(alias::HlmRun), std::vector<std::string>{"b-file.exe"});
}

TEST(IntakeFailures, AShortcutWithoutTargetIsTakenInAsAFile) {
    GuardRig rig;
    const fs::path user = rig.startupFolder(kCsidlStartup);
    LinkParts parts;
    parts.description = "Control Panel";
    writeFile(user / "panel.lnk", buildShellLink(parts));
    aGetStartupFolder(rig.ctx, kCsidlStartup, rig.list);
    EXPECT_EQ(rig.values(alias::HlmRun),
              (std::map<std::string, std::string>{
                  {"panel.lnk", corePath(user.parent_path() / "panel.lnk")}}));
    EXPECT_TRUE(fs::exists(user.parent_path() / "panel.lnk"));
}

TEST(IntakeFailures, NothingIsLostWhenTheRunKeyCannotBeWritten) {
    GuardRig rig;
    const fs::path user = rig.startupFolder(kCsidlStartup);
    rig.memory->failWrites(*resolveAlias(alias::HlmRun, true), kErrorAccessDenied);
    LinkParts parts;
    parts.localBasePath = "C:\\s.exe";
    writeFile(user / "s.lnk", buildShellLink(parts));
    writeFile(user / "tool.exe", "MZ");
    aGetStartupFolder(rig.ctx, kCsidlStartup, rig.list);
    EXPECT_TRUE(fs::exists(user / "s.lnk"));
    EXPECT_TRUE(fs::exists(user / "tool.exe")); // moved back
    EXPECT_FALSE(fs::exists(user.parent_path() / "tool.exe"));
    EXPECT_TRUE(rig.ui.messages.empty());
}

} // namespace
} // namespace keelhold
