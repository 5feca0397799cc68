// Keelhold.exe "/load" as its own process under Wine, on the real Run keys: a value that
// reg.exe writes into the user's Run key is moved into the APPEARED store within one check
// period. The test puts back everything it touched.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "guard/Locations.h"
#include "platform/win32/Utf.h"
#include "platform/win32/Win32ExecutableInfo.h"
#include "registry/RegistrySettings.h"
#include "tests/win32/EndToEndSupport.h"
#include "ui/MainController.h"

namespace keelhold {
namespace {

using namespace test;

// One "second" of the program under test; the check period is ten of them.
constexpr DWORD kSecondMs = 30;
constexpr DWORD kCheckPeriodMs = 10 * kSecondMs;

struct EndToEnd : EndToEndFixture {};

TEST_F(EndToEnd, LogonInstanceMovesANewRunValueIntoAppeared) {
    const auto exe = testProgramPath();
    ASSERT_TRUE(std::filesystem::exists(exe)) << exe.string() << " is built with the app target";
    settings.write("Settings", "Enabled", "True");

    startKeelhold(L"/load", kSecondMs);
    ASSERT_TRUE(process);
    // Still running: it was not ended by a guard that reads as off.
    Sleep(kCheckPeriodMs);
    ASSERT_EQ(WaitForSingleObject(process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

    const std::string name = "KeelholdEndToEnd" + std::to_string(GetCurrentProcessId());
    auto add =
        startProcess(L"reg.exe add HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run /v " +
                     toWide(name) + L" /t REG_SZ /d C:\\e2e\\probe.exe /f");
    ASSERT_TRUE(add);
    ASSERT_EQ(WaitForSingleObject(add.get(), 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 1;
    GetExitCodeProcess(add.get(), &code);
    ASSERT_EQ(code, 0u);
    const DWORD written = GetTickCount();

    const std::string stored = name + "}{HCU\\RUN}{HCU\\RUN";
    bool moved = false;
    DWORD took = 0;
    // One check period, with room for a slow start of the check under Wine.
    while (GetTickCount() - written < kCheckPeriodMs + 2000) {
        if (!values(alias::HcuRun).count(name) && values(alias::HcuAppeared).count(stored)) {
            moved = true;
            took = GetTickCount() - written;
            break;
        }
        Sleep(10);
    }
    ASSERT_TRUE(moved) << "the value did not move within a check period";
    EXPECT_EQ(values(alias::HcuAppeared)[stored], "C:\\e2e\\probe.exe");
    RecordProperty("MovedAfterMs", static_cast<int>(took));

    // Switched off, the instance ends at its next check.
    settings.write("Settings", "Enabled", "False");
    EXPECT_EQ(WaitForSingleObject(process.get(), 20000), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST_F(EndToEnd, AGuardSwitchedOffByAnotherProgramKeepsGuardingAndAsks) {
    settings.write("Settings", "Enabled", "True");
    startKeelhold(L"/load", kSecondMs);
    ASSERT_TRUE(process);
    Sleep(kCheckPeriodMs);
    ASSERT_EQ(WaitForSingleObject(process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

    // Another program writes the setting straight into the registry, past Keelhold's ledger.
    RegistrySettings foreign(real);
    ASSERT_TRUE(foreign.write("Settings", "Enabled", "False"));
    ScreenLog screen(GetProcessId(process.get()));
    ASSERT_TRUE(screen.watchUntil([&] { return screen.shownAlert("Switched Off") != nullptr; },
                                  kCheckPeriodMs + 5000))
        << ::testing::PrintToString(screen.alerts);
    EXPECT_EQ(WaitForSingleObject(process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the instance ended on a setting it did not write";

    // "Switch it back on" writes the setting as Keelhold's own again.
    // Its buttons are as wide as their captions: the first one from the left is pressed.
    const HWND alert = screen.shownAlert("Switched Off");
    const auto switchedOn = [&] {
        return RegistrySettings(real).read("Settings", "Enabled", "") == "True";
    };
    RECT client{};
    GetClientRect(alert, &client);
    const POINT design =
        AlertWindow::designButtonCenter(AlertButton::Allow, client.bottom, windowDpi(alert));
    for (int x = 2; x < client.right && !switchedOn(); x += 4) {
        const LPARAM at = MAKELPARAM(x, design.y);
        SendMessageW(alert, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(alert, WM_LBUTTONUP, 0, at);
    }
    ASSERT_TRUE(screen.watchUntil(switchedOn, 5000)) << ::testing::PrintToString(screen.alerts);
    // Still guarding: a newcomer is taken out after the answer.
    const std::string name = "KeelholdTamper" + std::to_string(GetCurrentProcessId());
    ASSERT_EQ(reg.aSetValue(alias::HcuRun, name, "C:\\e2e\\tamper.exe"), 0);
    ASSERT_TRUE(screen.watchUntil([&] { return !values(alias::HcuRun).count(name); },
                                  kCheckPeriodMs + 5000));
    EXPECT_TRUE(values(alias::HcuAppeared).count(name + "}{HCU\\RUN}{HCU\\RUN"));

    Sleep(kCheckPeriodMs);
    EXPECT_EQ(WaitForSingleObject(process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(std::count_if(
                  screen.alerts.begin(), screen.alerts.end(),
                  [](const std::string& a) { return a.find("Switched Off") != std::string::npos; }),
              1)
        << "told once: " << ::testing::PrintToString(screen.alerts);
    reg.aDeleteValue(alias::HcuAppeared, name + "}{HCU\\RUN}{HCU\\RUN");
}

TEST_F(EndToEnd, LogonInstanceBlocksANewValueWellBeforeItsFirstTimerTick) {
    // Real timings: the check period is ten seconds.
    ASSERT_TRUE(std::filesystem::exists(testProgramPath()));
    settings.write("Settings", "Enabled", "True");
    // No alert waits its countdown for these values.
    const std::string command = "C:\\e2e\\fast.exe";
    settings.write("Hide", command, "1");
    struct Unhide {
        RegistrySettings& settings;
        std::string command;
        ~Unhide() { settings.remove("Hide", command); }
    } unhide{settings, command};

    // The first check takes this value; the watch started just before it.
    const std::string tag = std::to_string(GetCurrentProcessId());
    const std::string first = "KeelholdFirst" + tag;
    ASSERT_EQ(reg.aSetValue(alias::HcuRun, first, command), 0);
    startKeelhold(L"/load", 0);
    ASSERT_TRUE(process);
    const DWORD started = GetTickCount();
    while (values(alias::HcuRun).count(first) && GetTickCount() - started < 8000)
        Sleep(10);
    ASSERT_FALSE(values(alias::HcuRun).count(first)) << "no first check";
    const DWORD firstCheck = GetTickCount();
    Sleep(100);

    const std::string name = "KeelholdFast" + tag;
    ASSERT_EQ(reg.aSetValue(alias::HcuRun, name, command), 0);
    const DWORD written = GetTickCount();
    while (values(alias::HcuRun).count(name) && GetTickCount() - written < 5000)
        Sleep(5);
    const DWORD blocked = GetTickCount();
    ASSERT_FALSE(values(alias::HcuRun).count(name)) << "not blocked within 5 s";
    EXPECT_TRUE(values(alias::HcuAppeared).count(name + "}{HCU\\RUN}{HCU\\RUN"));
    RecordProperty("BlockedAfterMs", static_cast<int>(blocked - written));
    // The timer started after the first check: its first tick is ten seconds after that.
    EXPECT_LT(blocked - firstCheck, 9000u) << "blocked by the timer, not by the change";
    EXPECT_LT(blocked - written, 2000u);

    // Switched off, the instance ends at the next check, which the next change brings.
    settings.write("Settings", "Enabled", "False");
    const DWORD off = GetTickCount();
    ASSERT_EQ(reg.aSetValue(alias::HcuRun, "KeelholdNudge" + tag, command), 0);
    EXPECT_EQ(WaitForSingleObject(process.get(), 20000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_LT(GetTickCount() - off, 9000u);
}

TEST_F(EndToEnd, InteractiveWindowCaptionComesFromTheVersionResource) {
    const auto exe = testProgramPath();
    ASSERT_TRUE(std::filesystem::exists(exe));
    const Version v = fileVersion(toUtf8(exe.wstring()));
    ASSERT_NE(v.major + v.minor + v.revision, 0) << "the version resource is missing";
    settings.write("Settings", "Enabled", "False");
    settings.write("Guide", "GuideDisplayed", "1");      // no help page in a browser
    settings.write("Settings", "GroupByPlace", "False"); // rows counted without place headers

    startKeelhold(L"", 0);
    ASSERT_TRUE(process);
    HWND window = nullptr;
    for (int i = 0; i < 1000 && !window; ++i) {
        window = FindWindowW(L"KeelholdMain", nullptr);
        if (!window || !IsWindowVisible(window)) {
            window = nullptr;
            Sleep(10);
        }
    }
    ASSERT_TRUE(window) << "no main window";
    wchar_t caption[64] = {};
    GetWindowTextW(window, caption, 63);
    EXPECT_EQ(toUtf8(caption), windowCaption(v));
    EXPECT_EQ(toUtf8(caption).rfind("Keelhold v", 0), 0u);

    // The open window follows the registry: a value added now shows up without a click.
    HWND list = GetDlgItem(window, 1003);
    ASSERT_TRUE(list);
    const LRESULT before = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
    const std::string name = "E2eFollow" + std::to_string(GetCurrentProcessId());
    ASSERT_EQ(reg.aSetValue(alias::HcuRun, name, "C:\\e2e\\follow.exe"), 0);
    const DWORD written = GetTickCount();
    while (SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == before && GetTickCount() - written < 5000)
        Sleep(10);
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), before + 1)
        << "the list did not follow the change";
    reg.aDeleteValue(alias::HcuRun, name);
    while (SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) != before && GetTickCount() - written < 10000)
        Sleep(10);
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), before);

    // Closing the window ends the interactive instance at once.
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(process.get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
}

} // namespace
} // namespace keelhold
