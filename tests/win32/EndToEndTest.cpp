// Keelhold.exe "/load" as its own process under Wine, on the real Run keys: a value that
// reg.exe writes into the user's Run key is moved into the APPEARED store within one check
// period. The test puts back everything it touched.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <filesystem>
#include <map>
#include <string>

#include "guard/Locations.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Utf.h"
#include "platform/win32/Win32ExecutableInfo.h"
#include "platform/win32/Win32Registry.h"
#include "platform/win32/Win32RegistryViews.h"
#include "app/win32/WindowPump.h"
#include "registry/RegistrySettings.h"
#include "registry/basReg.h"
#include "ui/MainController.h"

namespace keelhold {
namespace {

// One "second" of the program under test; the check period is ten of them.
constexpr DWORD kSecondMs = 30;
constexpr DWORD kCheckPeriodMs = 10 * kSecondMs;

std::filesystem::path programPath() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The test program lives in <build>/tests; the program built for the tests, whose second
    // the environment can shorten, in <build>/test-bin.
    return std::filesystem::path(self).parent_path().parent_path() / "test-bin" / "Keelhold.exe";
}

UniqueKernelHandle start(const std::wstring& commandLine) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring line = commandLine;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return {};
    CloseHandle(pi.hThread);
    return UniqueKernelHandle(pi.hProcess);
}

using Snapshot = std::map<std::string, std::map<std::string, std::string>>;

struct EndToEnd : ::testing::Test {
    Win32Registry backend;
    WindowPump pump;
    // The program watches the 32-bit view's Run keys too: the snapshot covers them.
    basReg reg{backend, pump, systemHasWow64View()};
    RegistrySettings settings{backend};
    std::string previousEnabled;
    std::string previousGuide;
    std::string previousSite;
    Snapshot before;
    UniqueKernelHandle process;

    std::map<std::string, std::string> values(std::string_view a) {
        std::map<std::string, std::string> out;
        const RegValueList l = reg.aGetValues(a);
        for (int32_t i = 1; i <= l.Count; ++i)
            out[l.Names[static_cast<size_t>(i)]] = regDataToText(l.Data[static_cast<size_t>(i)]);
        return out;
    }
    Snapshot snapshot() {
        Snapshot s;
        for (auto a : watchedRunKeys(reg.wow64View()))
            s[std::string(a)] = values(a);
        for (auto a : {alias::HlmSafe, alias::HlmAppeared, alias::HlmDisabled, alias::HcuSafe,
                       alias::HcuAppeared, alias::HcuDisabled})
            s[std::string(a)] = values(a);
        return s;
    }

    void SetUp() override {
        previousEnabled = settings.read("Settings", "Enabled", "");
        previousGuide = settings.read("Guide", "GuideDisplayed", "");
        previousSite = settings.read("Settings", "SupportSite", "");
        // The update check at start asks a port on this machine where nothing listens.
        settings.write("Settings", "SupportSite", "http://127.0.0.1:1");
        before = snapshot();
    }

    void TearDown() override {
        // Stop the instance the way the guard switch does, then wait for it to end.
        settings.write("Settings", "Enabled", "False");
        if (process && WaitForSingleObject(process.get(), 20000) != WAIT_OBJECT_0)
            TerminateProcess(process.get(), 1);
        // Put every value back where it was and drop what the run added.
        const Snapshot after = snapshot();
        for (const auto& [aliasText, vals] : after)
            for (const auto& [name, data] : vals)
                if (!before.at(aliasText).count(name))
                    reg.aDeleteValue(aliasText, name);
        for (const auto& [aliasText, vals] : before)
            for (const auto& [name, data] : vals)
                if (!after.at(aliasText).count(name))
                    reg.aSetValue(aliasText, name, data);
        if (previousSite.empty())
            settings.remove("Settings", "SupportSite");
        else
            settings.write("Settings", "SupportSite", previousSite);
        if (previousGuide.empty())
            settings.remove("Guide", "GuideDisplayed");
        else
            settings.write("Guide", "GuideDisplayed", previousGuide);
        if (previousEnabled.empty())
            settings.remove("Settings", "Enabled");
        else
            settings.write("Settings", "Enabled", previousEnabled);
    }
};

TEST_F(EndToEnd, LogonInstanceMovesANewRunValueIntoAppeared) {
    const auto exe = programPath();
    ASSERT_TRUE(std::filesystem::exists(exe)) << exe.string() << " is built with the app target";
    settings.write("Settings", "Enabled", "True");

    SetEnvironmentVariableW(L"KEELHOLD_TEST_SECOND_MS", std::to_wstring(kSecondMs).c_str());
    process = start(L"\"" + exe.wstring() + L"\" /load");
    SetEnvironmentVariableW(L"KEELHOLD_TEST_SECOND_MS", nullptr);
    ASSERT_TRUE(process);
    // Still running: it was not ended by a guard that reads as off.
    Sleep(kCheckPeriodMs);
    ASSERT_EQ(WaitForSingleObject(process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

    const std::string name = "KeelholdEndToEnd" + std::to_string(GetCurrentProcessId());
    auto add = start(L"reg.exe add HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run /v " +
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

TEST_F(EndToEnd, LogonInstanceBlocksANewValueWellBeforeItsFirstTimerTick) {
    // Real timings: the check period is ten seconds.
    const auto exe = programPath();
    ASSERT_TRUE(std::filesystem::exists(exe));
    settings.write("Settings", "Enabled", "True");
    // No alert waits its countdown for these values.
    const std::string command = "C:\\e2e\\fast.exe";
    settings.write("Hide", command, "1");
    struct Unhide {
        RegistrySettings& settings;
        std::string command;
        ~Unhide() { settings.remove("Hide", command); }
    } unhide{settings, command};

    // The first check takes this value; the watch starts right after it.
    const std::string tag = std::to_string(GetCurrentProcessId());
    const std::string first = "KeelholdFirst" + tag;
    ASSERT_EQ(reg.aSetValue(alias::HcuRun, first, command), 0);
    SetEnvironmentVariableW(L"KEELHOLD_TEST_SECOND_MS", nullptr);
    process = start(L"\"" + exe.wstring() + L"\" /load");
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
    const auto exe = programPath();
    ASSERT_TRUE(std::filesystem::exists(exe));
    const Version v = fileVersion(toUtf8(exe.wstring()));
    ASSERT_NE(v.major + v.minor + v.revision, 0) << "the version resource is missing";
    settings.write("Settings", "Enabled", "False");
    settings.write("Guide", "GuideDisplayed", "1"); // no help page in a browser

    process = start(L"\"" + exe.wstring() + L"\"");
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
