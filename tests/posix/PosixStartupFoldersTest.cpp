// The POSIX Startup folders under the store folder, and one intake through them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "guard/Locations.h"
#include "services/ShellLink.h"
#include "guard/StartupIntake.h"
#include "platform/posix/PosixStartupFolders.h"
#include "registry/SubstituteStore.h"
#include "tests/common/Fakes.h"

namespace keelhold {
namespace {

namespace fs = std::filesystem;
using test::buildShellLink;
using test::corePath;
using test::LinkParts;
using test::writeFile;

// A folder that does not exist yet has no path, so each of the four numbers first gives none.
TEST(PosixStartupFolders, FoldersLiveUnderTheStoreFolder) {
    test::TempDir dir;
    PosixStartupFolders folders(dir.str());
    for (int csidl : {24, 29, 7, 30})
        EXPECT_FALSE(folders.folderPath(csidl)) << csidl;
    // Each number maps to the subfolder paired with it. Once that subfolder exists, `folderPath`
    // gives its backslash form.
    const std::pair<int, const char*> places[] = {{24, "startup/common"},
                                                  {29, "startup/user-alt"},
                                                  {7, "startup/user"},
                                                  {30, "startup/common-alt"}};
    for (const auto& [csidl, sub] : places) {
        EXPECT_EQ(startupSubfolder(csidl), sub);
        fs::create_directories(dir.path() / sub);
        EXPECT_EQ(folders.folderPath(csidl), corePath(dir.path() / sub));
    }
    // A number outside these four, or an empty store folder, never yields a path.
    EXPECT_FALSE(folders.folderPath(2));
    EXPECT_FALSE(PosixStartupFolders("").folderPath(7));

    // `KEELHOLD_STORE_DIR` alone decides the store folder under the POSIX rules.
    const test::MapEnvironment env({{"KEELHOLD_STORE_DIR", dir.str()}});
    EXPECT_EQ(storePlaceFromEnvironment(env, StoreRules::Posix).folder, dir.str());
}

TEST(PosixStartupFolders, ItemsAndShortcutsAsTheShellShowsThem) {
    test::TempDir dir;
    const fs::path user = dir.path() / "startup" / "user";
    fs::create_directories(user / "Sub");
    LinkParts parts;
    parts.localBasePath = "C:\\Apps\\mt.exe";
    parts.description = "My Tool";
    // The upper-case `.LNK` extension must still be recognised as a shortcut.
    writeFile(user / "My Tool.LNK", buildShellLink(parts));
    writeFile(user / "b.exe", "MZ");
    writeFile(user / "Desktop.ini", "[.ShellClassInfo]");
    writeFile(user / ".hidden", "x");
    // One byte over `kMaxShellLinkSize`: still listed as a link, but never read.
    writeFile(user / "huge.lnk", std::string(kMaxShellLinkSize + 1, '\0'));
    // A FIFO with a `.lnk` name. Opening it for reading would wait for a writer, so `readShortcut`
    // has to avoid a blocking open.
    ASSERT_EQ(::mkfifo((user / "pipe.lnk").c_str(), 0600), 0);

    PosixStartupFolders folders(dir.str());
    const std::string core = *folders.folderPath(7);
    std::vector<std::string> seen;
    for (const auto& item : folders.items(core))
        seen.push_back(fnPathPart(item.path, true) + (item.isFolder ? "/" : "") +
                       (item.isLink ? "@" : ""));
    // `Desktop.ini` and the dot file are left out, and names come in order ignoring case. An entry
    // is marked a link by its name, even when its content cannot be read.
    EXPECT_EQ(seen, (std::vector<std::string>{"b.exe", "huge.lnk@", "My Tool.LNK@", "pipe.lnk@",
                                              "Sub/"}));
    // `core` is the backslash form, so `readShortcut` must map it back to the real folder.
    const auto link = folders.readShortcut(core + "\\My Tool.LNK");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->targetPath, "C:\\Apps\\mt.exe");
    EXPECT_EQ(link->description, "My Tool");
    EXPECT_FALSE(folders.readShortcut(core + "\\huge.lnk"));
    EXPECT_FALSE(folders.readShortcut(core + "\\pipe.lnk")); // returns at once
    EXPECT_FALSE(folders.readShortcut(core + "\\missing.lnk"));
}

TEST(PosixStartupFolders, AnIntakeThroughThem) {
    test::GuardRig rig;
    const fs::path user = rig.dir.path() / "store" / "startup" / "user";
    fs::create_directories(user);
    LinkParts parts;
    // Only a relative path is given. The test checks it is joined to the folder as written,
    // without resolving the `..` parts.
    parts.relativePath = "..\\..\\tools\\agent";
    writeFile(user / "agent.lnk", buildShellLink(parts));
    PosixStartupFolders folders((rig.dir.path() / "store").string());
    const Engine& c = rig.engine;
    // A copy of the rig's engine with only the startup-folder service swapped for the POSIX
    // folders under the rig's store.
    Engine ctx{c.reg,   c.settings, c.env,   c.fs,  c.processes,
               folders, c.problems, c.clock, c.exe, c.state};
    aGetStartupFolder(ctx, kCsidlStartup);
    // The user's Startup folder goes into the user's Run key; the shortcut is kept aside.
    EXPECT_EQ(rig.values(alias::HcuRun),
              (std::map<std::string, std::string>{
                  {"agent", "\"" + corePath(user) + "\\..\\..\\tools\\agent\""}}));
    // The shortcut is moved into `held/user` under the store folder, not deleted, as the next
    // check confirms.
    EXPECT_FALSE(fs::exists(user / "agent.lnk"));
    EXPECT_TRUE(fs::exists(rig.dir.path() / "store" / "held" / "user" / "agent.lnk"));
}

} // namespace
} // namespace keelhold
