// The window pump's handle waits, and the Windows change watcher on scratch keys and a
// scratch folder: values written with RegSetValueExW, keys that appear late or are deleted,
// the registry views kept apart, items dropped into a folder; silence where nothing counts.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>

#include "platform/win32/Utf.h"
#include "platform/win32/Win32LocationWatcher.h"
#include "platform/win32/Win32Registry.h"
#include "tests/common/ScratchBackend.h"
#include "tests/common/TempDir.h"

namespace keelhold {
namespace {

namespace fs = std::filesystem;

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Counts the reports of one watcher.
struct Counter {
    int changes = 0;
    std::function<void()> fn() {
        return [this] { ++changes; };
    }
};

struct Win32LocationWatcherTest : ::testing::Test {
    Win32Registry registry;
    test::ScratchBackend scratch{registry};
    Win32MessagePump pump;
    Win32LocationWatcher watcher{pump};
    Counter counter;

    KeyRef scratchKey(const std::string& path, uint32_t root = kHkeyCurrentUser,
                      RegView view = RegView::Native) {
        return scratch.inner(KeyRef{root, path, view});
    }
    void put(const std::string& path, const std::string& name, uint32_t root = kHkeyCurrentUser,
             RegView view = RegView::Native) {
        ASSERT_EQ(scratch.setValue(KeyRef{root, path, view}, name, kRegSz, text("C:\\x.exe")), 0);
    }
    // Wine signals the events within the call that made the change; the wait only bounds a
    // slow machine.
    bool changed(Counter& c) {
        for (int i = 0; i < 50 && c.changes == 0; ++i)
            pump.waitAndProcess(100);
        const bool any = c.changes > 0;
        c.changes = 0;
        return any;
    }
    bool changed() { return changed(counter); }
    bool quiet(Counter& c) {
        for (int i = 0; i < 100 && pump.waitAndProcess(0); ++i) {
        }
        const bool none = c.changes == 0;
        c.changes = 0;
        return none;
    }
    bool quiet() { return quiet(counter); }
};

TEST(MessagePumpHandles, ASignaledHandleIsServedOnceByLoopOrPassUntilUnwatched) {
    Win32MessagePump pump;
    UniqueKernelHandle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    ASSERT_TRUE(event);
    int served = 0;
    ASSERT_TRUE(pump.watchHandle(event.get(), [&] { ++served; }));
    EXPECT_FALSE(pump.waitAndProcess(0));

    SetEvent(event.get());
    EXPECT_TRUE(pump.waitAndProcess(0));
    EXPECT_EQ(served, 1);
    EXPECT_FALSE(pump.waitAndProcess(0)) << "an auto-reset event is served once";

    // A long operation that pumps by hand (an alert sliding) serves it too.
    SetEvent(event.get());
    pump.processPending();
    EXPECT_EQ(served, 2);
    pump.processPending();
    EXPECT_EQ(served, 2);

    // Messages still come through the same wait.
    PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
    EXPECT_TRUE(pump.waitAndProcess(0));

    pump.unwatchHandle(event.get());
    SetEvent(event.get());
    EXPECT_FALSE(pump.waitAndProcess(0));
    pump.processPending();
    EXPECT_EQ(served, 2);
}

TEST_F(Win32LocationWatcherTest, ValuesWrittenOrDeletedUnderAWatchedKeySignal) {
    put("Run", "Seed");
    watcher.start({{scratchKey("Run")}, {}}, counter.fn());
    EXPECT_EQ(watcher.keysWatchedDirectly(), 1u);
    EXPECT_TRUE(quiet());

    put("Run", "Updater"); // RegSetValueExW
    EXPECT_TRUE(changed());
    ASSERT_EQ(scratch.deleteValue(KeyRef{kHkeyCurrentUser, "Run"}, "Updater").code, 0);
    EXPECT_TRUE(changed());

    // Another key does not count; two writes before the loop comes round may give one
    // report, and the watch is armed again for the next.
    put("Other", "Updater");
    EXPECT_TRUE(quiet());
    put("Run", "A");
    put("Run", "B");
    EXPECT_TRUE(changed());
    put("Run", "C");
    EXPECT_TRUE(changed()) << "the watch was armed again after the first report";

    watcher.stop();
    put("Run", "D");
    EXPECT_TRUE(quiet());
}

TEST_F(Win32LocationWatcherTest, AKeyThatAppearsLaterIsWatchedFromThenOn) {
    put("Base", "Seed");
    watcher.start({{scratchKey("Base\\Missing\\Run")}, {}}, counter.fn());
    EXPECT_EQ(watcher.keysWatchedDirectly(), 0u);

    // The parent's own traffic stays silent while the key is still missing.
    put("Base\\Missing", "Unrelated");
    put("Base\\Sibling", "Unrelated");
    EXPECT_TRUE(quiet());

    put("Base\\Missing\\Run", "Updater"); // creates the key and writes a value
    EXPECT_TRUE(changed());
    EXPECT_EQ(watcher.keysWatchedDirectly(), 1u);
    put("Base\\Missing\\Run", "Second");
    EXPECT_TRUE(changed());

    // Deleted, it is watched through its parent again, and again once it is back.
    ASSERT_EQ(scratch.deleteTree(KeyRef{kHkeyCurrentUser, "Base\\Missing\\Run"}), 0);
    changed();
    put("Base\\Missing\\Run", "Third");
    EXPECT_TRUE(changed());
    EXPECT_EQ(watcher.keysWatchedDirectly(), 1u);
    put("Base\\Missing\\Run", "Fourth");
    EXPECT_TRUE(changed());
}

TEST_F(Win32LocationWatcherTest, EachKeyIsWatchedInItsOwnRegistryView) {
    // The machine's software key has two views on 64-bit Windows; a 32-bit installer writes
    // into the 32-bit one.
    put("Run", "Seed", kHkeyLocalMachine, RegView::Native);
    put("Run", "Seed", kHkeyLocalMachine, RegView::Wow32);
    Win32LocationWatcher wow32Watcher{pump};
    Counter native;
    Counter wow32;
    watcher.start({{scratchKey("Run", kHkeyLocalMachine, RegView::Native)}, {}}, native.fn());
    wow32Watcher.start({{scratchKey("Run", kHkeyLocalMachine, RegView::Wow32)}, {}}, wow32.fn());
    ASSERT_EQ(watcher.keysWatchedDirectly(), 1u);
    ASSERT_EQ(wow32Watcher.keysWatchedDirectly(), 1u);

    put("Run", "Installer32", kHkeyLocalMachine, RegView::Wow32);
    EXPECT_TRUE(changed(wow32));
    EXPECT_TRUE(quiet(native));
    put("Run", "Installer64", kHkeyLocalMachine, RegView::Native);
    EXPECT_TRUE(changed(native));
    EXPECT_TRUE(quiet(wow32));
}

TEST_F(Win32LocationWatcherTest, ItemsCreatedMovedOrWrittenInAFolderSignal) {
    test::TempDir dir;
    const fs::path startup = dir.path() / "Startup";
    fs::create_directories(startup);
    watcher.start({{}, {toUtf8(startup.wstring())}}, counter.fn());
    ASSERT_EQ(watcher.foldersWatched(), 1u);

    std::ofstream(startup / "tool.lnk") << "x";
    EXPECT_TRUE(changed());
    fs::rename(startup / "tool.lnk", dir.path() / "tool.lnk");
    EXPECT_TRUE(changed());
    std::ofstream(dir.path() / "elsewhere.exe") << "x";
    EXPECT_TRUE(quiet());

    std::ofstream(startup / "setup.exe") << "x";
    EXPECT_TRUE(changed());
    std::ofstream(startup / "setup.exe", std::ios::app) << "more";
    EXPECT_TRUE(changed());

    watcher.stop();
    EXPECT_EQ(watcher.foldersWatched(), 0u);
    std::ofstream(startup / "late.lnk") << "x";
    EXPECT_TRUE(quiet());
}

} // namespace
} // namespace keelhold
