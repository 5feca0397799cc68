// The guard on the machine's Run keys of the 32-bit view, in Wine's 64-bit prefix: values
// that a 32-bit installer writes (reg.exe /reg:32) are listed, blocked, recorded and moved
// back into that view. Only those keys are real, and only this test's own values in them
// are seen; every other location of the rig is a scratch key.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

#include "guard/road/CheckCycle.h"
#include "guard/Lister.h"
#include "guard/Locations.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Utf.h"
#include "platform/win32/Win32Registry.h"
#include "platform/win32/Win32RegistryViews.h"
#include "tests/common/Fakes.h"
#include "ui/GuardSwitchButton.h"
#include "tests/win32/ProcessCapture.h"
#include "ui/EntryActions.h"
#include "guard/GuardSwitch.h"

namespace keelhold {
namespace {

using test::AlertAnswer;
using test::Backend;
using test::GuardRig;
using Values = std::map<std::string, std::string>;

// Both paths live under HKLM. Only the cleanup uses RunOnce, and reg.exe is only pointed at Run.
const std::string kRunPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kRunOncePath = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// The counter separates stems made in the same tick, e.g. "KeelholdWow32-4242-123456-0-". The
// trailing dash lets value names be appended directly.
std::string uniqueStem() {
    static std::atomic<int> counter{0};
    return "KeelholdWow32-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(GetTickCount()) + "-" + std::to_string(counter++) + "-";
}

// Keys of the 32-bit view go to the real registry, where only values named with the stem
// are seen, written or deleted; everything else goes to the rig's scratch subtree.
class Real32BitRunKeys final : public RegistryBackend {
  public:
    // scratch_ is held by reference, so the scratch backend must outlive this router; the fixture
    // declares rig before routed for that reason.
    Real32BitRunKeys(RegistryBackend& scratch, std::string stem)
        : scratch_(scratch), stem_(std::move(stem)) {}

    // The real key is listed and then filtered down to names with the stem, so other values in the
    // live key stay invisible; the real call's result code is kept.
    ListResult listValues(const KeyRef& key) override {
        if (key.view != RegView::Wow32)
            return scratch_.listValues(key);
        ListResult result = real_.listValues(key);
        std::erase_if(result.values, [&](const RawValue& v) { return !ours(v.name); });
        return result;
    }
    // In the 32-bit view, a write to any other name returns access denied and never reaches the
    // registry.
    int32_t setValue(const KeyRef& key, const std::string& name, uint32_t type,
                     const Bytes& data) override {
        if (key.view != RegView::Wow32)
            return scratch_.setValue(key, name, type, data);
        return ours(name) ? real_.setValue(key, name, type, data) : kErrorAccessDenied;
    }
    DeleteResult deleteValue(const KeyRef& key, const std::string& name) override {
        if (key.view != RegView::Wow32)
            return scratch_.deleteValue(key, name);
        return ours(name) ? real_.deleteValue(key, name) : DeleteResult{true, kErrorAccessDenied};
    }
    // Any 32-bit-view key refuses a tree delete, so no whole real key can be removed through the
    // rig.
    int32_t deleteTree(const KeyRef& key) override {
        return key.view == RegView::Wow32 ? kErrorAccessDenied : scratch_.deleteTree(key);
    }

  private:
    bool ours(const std::string& name) const { return name.starts_with(stem_); }

    RegistryBackend& scratch_;
    Win32Registry real_;
    std::string stem_;
};

// Removes this test's values from both views of the real Run keys, whatever the test did.
class RealValuesCleanup {
  public:
    explicit RealValuesCleanup(std::vector<std::string> names) : names_(std::move(names)) {}
    // The destructor tries every name in Run and RunOnce under both the Native and Wow32 views: 2
    // × 2 × names deletes. It ignores their results, because most of those values never exist.
    ~RealValuesCleanup() {
        Win32Registry registry;
        for (const std::string* path : {&kRunPath, &kRunOncePath})
            for (RegView view : {RegView::Native, RegView::Wow32})
                for (const auto& name : names_)
                    registry.deleteValue(KeyRef{kHkeyLocalMachine, *path, view}, name);
    }
    // The object cannot be copied, so its deletes run once.
    RealValuesCleanup(const RealValuesCleanup&) = delete;
    RealValuesCleanup& operator=(const RealValuesCleanup&) = delete;

  private:
    std::vector<std::string> names_;
};

// reg.exe run to its end: its output and exit code.
test::CapturedRun runReg(const std::string& arguments) {
    return test::runAndCapture("reg.exe " + arguments);
}

// The whole key is quoted for reg.exe's command line, e.g.
// "\"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\"".
const std::string kRunKeyArg = "\"HKLM\\" + kRunPath + "\"";

// viewSwitch is "/reg:32" or "/reg:64". The value counts as seen only when reg.exe exits with zero
// and its output contains the name.
bool regSees(const std::string& name, const char* viewSwitch) {
    const test::CapturedRun query =
        runReg("query " + kRunKeyArg + " /v " + name + " " + viewSwitch);
    return query.exitCode == 0 && query.output.find(name) != std::string::npos;
}

TEST(Wow32ViewOnWine, ThePlatformSaysWhetherThe32BitViewIsApart) {
    // Written in the 32-bit view under a scratch key: seen natively only where both are one.
    const std::string path = "Software\\" + uniqueStem() + "probe";
    Win32Registry registry;
    const KeyRef wow{kHkeyLocalMachine, path, RegView::Wow32};
    const KeyRef native{kHkeyLocalMachine, path, RegView::Native};
    ASSERT_EQ(registry.setValue(wow, "v", kRegSz, Bytes{'x'}), kErrorSuccess);
    // Any result other than not-found, success included, counts as one shared view.
    const bool apart = registry.listValues(native).code == kErrorFileNotFound;
    registry.deleteTree(wow);
    registry.deleteTree(native);
    EXPECT_EQ(systemHasWow64View(), apart);
}

// Members are built in declaration order and destroyed in reverse. cleanup comes first, so it runs
// last, and it still runs when SetUp skips the test.
class GuardOnWineWow32 : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!systemHasWow64View())
            GTEST_SKIP() << "a 32-bit Wine prefix has no 32-bit view of its own";
    }

    const std::string stem = uniqueStem();
    const std::string name = stem + "Updater";
    const std::string data = "C:\\Program Files (x86)\\Up\\up32.exe /s";
    RealValuesCleanup cleanup{{name}};
    GuardRig rig{Backend::Registry, true};
    Real32BitRunKeys routed{rig.backend, stem};
    // reg sees the world through routed: real 32-bit Run keys, with every other location in the
    // scratch subtree.
    basReg reg{routed, rig.pump, true};
    Engine ctxEngine = rig.engineWith(reg);
    WindowContext ctx = rig.windowOver(ctxEngine);

    // reg.exe writes the value into the 32-bit view only, as a 32-bit installer would, and the
    // query confirms the 64-bit view lacks it.
    void install() {
        const test::CapturedRun add =
            runReg("add " + kRunKeyArg + " /v " + name + " /d \"" + data + "\" /f /reg:32");
        ASSERT_EQ(add.exitCode, 0u) << add.output;
        ASSERT_TRUE(regSees(name, "/reg:32"));
        ASSERT_FALSE(regSees(name, "/reg:64"));
    }
    // The value list is read from index 1 through Count.
    Values storeValues(std::string_view alias) {
        Values out;
        const RegValueList list = reg.aGetValues(alias);
        for (int32_t i = 1; i <= list.Count; ++i)
            out[list.Names[static_cast<size_t>(i)]] =
                regDataToText(list.Data[static_cast<size_t>(i)]);
        return out;
    }
};

// A listing shows the value as "HLM\\RUN32". A check cycle moves it into HlmAppeared while the
// alert waits, and into HlmSafe after Allow. Turning the guard off writes it back into the 32-bit
// view only.
TEST_F(GuardOnWineWow32, AnEntryOfA32BitInstallerIsBlockedAndGoesBackIntoItsView) {
    install();
    fnCheckWholeStartup(ctx, ListMode::RunKeys, rig.list, rig.title);
    ASSERT_EQ(rig.list.count(), 1u);
    EXPECT_EQ(rig.list.row(0).name, name);
    EXPECT_EQ(rig.list.row(0).location, "HLM\\RUN32");
    EXPECT_EQ(rig.list.row(0).command, data);

    rig.settings.write("Settings", "Enabled", "True");
    const std::string record = name + "}{HLM\\RUN32}{HLM\\RUN32";
    Values appearedDuringAlert;
    bool realKeyHeldIt = true;
    rig.alerts.answers = {AlertAnswer::Allow};
    // Runs while the alert is open, which proves the value already left the real key before any
    // answer was given.
    rig.alerts.whileWaiting = [&](const auto&) {
        appearedDuringAlert = storeValues(alias::HlmAppeared);
        realKeyHeldIt = regSees(name, "/reg:32");
    };
    GuardAlerts newcomerAlerts(ctx);
    CheckCycle cycle(ctx.engine, newcomerAlerts);
    cycle.run();
    EXPECT_EQ(appearedDuringAlert, (Values{{record, data}}));
    EXPECT_FALSE(realKeyHeldIt);
    EXPECT_EQ(storeValues(alias::HlmSafe), (Values{{record, data}}));

    // With the caption set to the disabling text, the click is expected to empty HlmSafe and
    // restore the value in the 32-bit key.
    rig.guardCaption.setText("Disable Keelhold");
    btnenableClick(ctx);
    EXPECT_TRUE(storeValues(alias::HlmSafe).empty());
    EXPECT_TRUE(regSees(name, "/reg:32"));
    EXPECT_FALSE(regSees(name, "/reg:64"));
}

// Unticking the entry moves it out of the real key into HlmDisabled under a "}{HLM\\RUN32" record.
// Ticking it again in the Disabled list writes it back into the 32-bit view and not the 64-bit
// one.
TEST_F(GuardOnWineWow32, TickedInTheDisabledViewWithTheGuardOffItGoesBackIntoItsView) {
    install();
    fnCheckWholeStartup(ctx, ListMode::RunKeys, rig.list, rig.title);
    ASSERT_EQ(rig.list.count(), 1u);
    rig.list.setChecked(0, false);
    fnEntryClicked(ctx, 0);
    EXPECT_FALSE(regSees(name, "/reg:32"));
    EXPECT_EQ(storeValues(alias::HlmDisabled), (Values{{name + "}{HLM\\RUN32}{HLM\\RUN32", data}}));

    fnCheckWholeStartup(ctx, ListMode::Disabled, rig.list, rig.title);
    ASSERT_EQ(rig.list.count(), 1u);
    rig.list.setChecked(0, true);
    fnEntryClicked(ctx, 0);
    EXPECT_TRUE(storeValues(alias::HlmDisabled).empty());
    EXPECT_TRUE(regSees(name, "/reg:32"));
    EXPECT_FALSE(regSees(name, "/reg:64"));
}

} // namespace
} // namespace keelhold
