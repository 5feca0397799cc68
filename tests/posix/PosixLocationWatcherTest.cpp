// The POSIX change watcher on real folders: writes through the substitute store, items
// dropped into a Startup folder, folders that appear late or are made anew, and silence for
// reads and for files that do not count.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "guard/Locations.h"
#include "services/DurableFile.h"
#include "platform/posix/PosixLocationWatcher.h"
#include "registry/SubstituteStore.h"
#include "tests/common/TempDir.h"

namespace keelhold {
namespace {

namespace fs = std::filesystem;

KeyRef key(std::string_view aliasText) {
    auto k = resolveAlias(aliasText, true);
    EXPECT_TRUE(k);
    return *k;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

void touch(const fs::path& p) {
    std::ofstream(p) << "x";
}

struct PosixLocationWatcherTest : ::testing::Test {
    test::TempDir dir;
    fs::path storeFolder = dir.path() / "store";
    SubstituteStore store{makeDurableFileSystem(), StorePlace{storeFolder.string(), "tester"}};
    PosixEventLoop loop;
    PosixLocationWatcher watcher{loop, [this](uint32_t root) { return store.hivePath(root); }};
    int changes = 0;

    void watch(WatchedLocations where) {
        watcher.start(where, [this] { ++changes; });
    }
    // Events are queued by the call that caused them; the wait only bounds a slow machine.
    bool changed() {
        for (int i = 0; i < 50 && changes == 0; ++i)
            loop.waitAndProcess(100);
        const bool any = changes > 0;
        changes = 0;
        return any;
    }
    bool quiet() {
        loop.processPending();
        const bool none = changes == 0;
        changes = 0;
        return none;
    }
};

TEST_F(PosixLocationWatcherTest, WritesThroughTheStoreSignalFromItsFirstOnReadsDoNot) {
    watch({{key(alias::HcuRun), key(alias::HlmRun)}, {}});
    // The store's folder is made by its first write; until then its parent is watched.
    EXPECT_EQ(watcher.watchedFolders(), std::vector<std::string>{dir.path().string()});

    ASSERT_EQ(store.setValue(key(alias::HcuRun), "Updater", kRegSz, text("C:\\up.exe")), 0);
    EXPECT_TRUE(changed());
    EXPECT_EQ(watcher.watchedFolders(), std::vector<std::string>{storeFolder.string()});

    ASSERT_EQ(store.setValue(key(alias::HlmRun), "Helper", kRegSz, text("C:\\help.exe")), 0);
    EXPECT_TRUE(changed());
    ASSERT_EQ(store.deleteValue(key(alias::HcuRun), "Updater").code, 0);
    EXPECT_TRUE(changed());

    // Reads take the lock files and leave the hives alone; other files do not count.
    EXPECT_EQ(store.listValues(key(alias::HlmRun)).values.size(), 1u);
    EXPECT_TRUE(quiet());
    touch(storeFolder / "notes.txt");
    EXPECT_TRUE(quiet());
}

TEST_F(PosixLocationWatcherTest, OnlyTheHivesOfTheWatchedKeysCount) {
    watch({{key(alias::HlmRun)}, {}});
    ASSERT_EQ(store.setValue(key(alias::HcuRun), "Updater", kRegSz, text("C:\\up.exe")), 0);
    // The folder appeared: the watcher cannot know yet that only another hive was written.
    changed();
    ASSERT_EQ(store.setValue(key(alias::HcuRun), "Other", kRegSz, text("C:\\o.exe")), 0);
    EXPECT_TRUE(quiet());
    ASSERT_EQ(store.setValue(key(alias::HlmRun), "Helper", kRegSz, text("C:\\help.exe")), 0);
    EXPECT_TRUE(changed());
}

TEST_F(PosixLocationWatcherTest, ItemsInAStartupFolderSignalAlsoAfterItIsMadeAnew) {
    const fs::path startup = storeFolder / "startup" / "user";
    fs::create_directories(startup);
    watch({{}, {startup.string()}});

    touch(startup / "tool.exe");
    EXPECT_TRUE(changed());
    fs::rename(startup / "tool.exe", dir.path() / "tool.exe"); // the intake's move
    EXPECT_TRUE(changed());
    touch(dir.path() / "elsewhere.lnk");
    EXPECT_TRUE(quiet());
    fs::rename(dir.path() / "elsewhere.lnk", startup / "moved.lnk");
    EXPECT_TRUE(changed());

    fs::remove_all(storeFolder / "startup");
    changed();
    EXPECT_NE(watcher.watchedFolders(), std::vector<std::string>{startup.string()});
    fs::create_directories(startup);
    changed();
    EXPECT_EQ(watcher.watchedFolders(), std::vector<std::string>{startup.string()});
    touch(startup / "again.lnk");
    EXPECT_TRUE(changed());
}

TEST_F(PosixLocationWatcherTest, StoppedItSeesNothing) {
    const fs::path startup = dir.path() / "startup";
    fs::create_directories(startup);
    watch({{key(alias::HcuRun)}, {startup.string()}});
    watcher.stop();
    touch(startup / "tool.exe");
    ASSERT_EQ(store.setValue(key(alias::HcuRun), "Updater", kRegSz, text("C:\\up.exe")), 0);
    EXPECT_TRUE(quiet());
    EXPECT_TRUE(watcher.watchedFolders().empty());
}

} // namespace
} // namespace keelhold
