// Keelhold.exe "/load" under Wine on the user's policy Run key, which need not exist: a value
// that reg.exe writes there is blocked at once and recorded, keelholdc allows it, and the next
// log-on instance starts it. The test puts back everything it touched.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "guard/Locations.h"
#include "platform/win32/Utf.h"
#include "tests/win32/EndToEndSupport.h"

namespace keelhold {
namespace {

using namespace test;

const wchar_t kPolicyRun[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run";
const wchar_t kProbeKey[] = L"Software\\KeelholdPolicyProbe";

bool keyExists(const wchar_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Runs a command line to its end; its exit code, or nothing when it did not start or end.
std::optional<DWORD> runToEnd(const std::wstring& commandLine) {
    const UniqueKernelHandle p = startProcess(commandLine);
    if (!p)
        return std::nullopt;
    return waitForExit(p.get(), 60000);
}

template <typename Cond> bool waitFor(Cond cond, DWORD limitMs) {
    const DWORD start = GetTickCount();
    while (!cond()) {
        if (GetTickCount() - start > limitMs)
            return false;
        Sleep(10);
    }
    return true;
}

struct PolicyRunEndToEnd : EndToEndFixture {
    void TearDown() override {
        EndToEndFixture::TearDown();
        RegDeleteKeyW(HKEY_CURRENT_USER, kProbeKey);
        // The policy key goes again when this test made it (Windows has none by default).
        if (!policyKeyExisted && values(alias::HcuPolRun).empty())
            RegDeleteKeyW(HKEY_CURRENT_USER, kPolicyRun);
    }
    // Switched off, the instance ends at its next check, which the next change brings.
    void endInstance(const std::string& nudge) {
        settings.write("Settings", "Enabled", "False");
        ASSERT_EQ(reg.aSetValue(alias::HcuRun, nudge, "C:\\e2e\\nudge.exe"), 0);
        ASSERT_TRUE(waitForExit(process.get(), 20000));
        process.reset();
    }

    bool policyKeyExisted = keyExists(kPolicyRun);
};

TEST_F(PolicyRunEndToEnd, ANewPolicyRunValueIsBlockedRecordedAllowedAndLaunched) {
    ASSERT_TRUE(std::filesystem::exists(testProgramPath()));
    // Watched before it exists: the instance starts without the key.
    if (policyKeyExisted && values(alias::HcuPolRun).empty() &&
        RegDeleteKeyW(HKEY_CURRENT_USER, kPolicyRun) == ERROR_SUCCESS)
        policyKeyExisted = false;
    settings.write("Settings", "Enabled", "True");
    const std::string tag = std::to_string(GetCurrentProcessId());
    const std::string name = "KeelholdPolicy" + tag;
    // The program it starts leaves its mark in the registry.
    const std::string command =
        "reg.exe add HKCU\\Software\\KeelholdPolicyProbe /v " + name + " /t REG_SZ /d launched /f";
    // No alert for these values waits its countdown.
    const std::string helper = "C:\\e2e\\policy-helper.exe";
    settings.write("Hide", command, "1");
    settings.write("Hide", helper, "1");
    struct Unhide {
        RegistrySettings& settings;
        std::vector<std::string> commands;
        ~Unhide() {
            for (const auto& c : commands)
                settings.remove("Hide", c);
        }
    } unhide{settings, {command, helper}};

    // The first check takes this value; the watch starts right after it.
    const std::string first = "KeelholdPolicyFirst" + tag;
    ASSERT_EQ(reg.aSetValue(alias::HcuRun, first, helper), 0);
    startKeelhold(L"/load", 0);
    ASSERT_TRUE(process);
    ASSERT_TRUE(waitFor([&] { return !values(alias::HcuRun).count(first); }, 8000))
        << "no first check";
    // Watching now: a value in the Run key goes at once (all keys are watched together).
    const std::string ready = "KeelholdPolicyReady" + tag;
    ASSERT_EQ(reg.aSetValue(alias::HcuRun, ready, helper), 0);
    ASSERT_TRUE(waitFor([&] { return !values(alias::HcuRun).count(ready); }, 8000))
        << "not watching";

    ASSERT_EQ(runToEnd(L"reg.exe add \"HKCU\\" + std::wstring(kPolicyRun) + L"\" /v " +
                       toWide(name) + L" /t REG_SZ /d \"" + toWide(command) + L"\" /f"),
              DWORD{0});
    const DWORD written = GetTickCount();
    const std::string record = name + "}{HCU\\POLRUN}{HCU\\POLRUN";
    ASSERT_TRUE(waitFor(
        [&] {
            return !values(alias::HcuPolRun).count(name) &&
                   values(alias::HcuAppeared).count(record);
        },
        5000))
        << "not blocked within 5 s; the instance "
        << (WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT ? "runs" : "ended")
        << ", the key existed before: " << policyKeyExisted
        << ", still there: " << values(alias::HcuPolRun).count(name)
        << ", records: " << values(alias::HcuAppeared).size();
    const DWORD blocked = GetTickCount() - written;
    RecordProperty("BlockedAfterMs", static_cast<int>(blocked));
    EXPECT_LT(blocked, 2000u) << "blocked by the timer, not by the change";
    EXPECT_EQ(values(alias::HcuAppeared)[record], command);
    EXPECT_FALSE(keyExists(kProbeKey)) << "a blocked entry does not start";

    endInstance("KeelholdPolicyNudge" + tag);
    settings.write("Settings", "Enabled", "True");

    // Allowed with keelholdc, by the policy key's alias and the value's name.
    const auto keelholdc = testProgramPath().parent_path().parent_path() / "bin" / "keelholdc.exe";
    ASSERT_EQ(runToEnd(L"\"" + keelholdc.wstring() + L"\" allow HCU\\POLRUN " + toWide(name)),
              DWORD{0});
    EXPECT_FALSE(values(alias::HcuAppeared).count(record));
    EXPECT_EQ(values(alias::HcuSafe)[record], command);

    // The next log-on instance starts it from the allowed entries.
    startKeelhold(L"/load", 0);
    ASSERT_TRUE(process);
    EXPECT_TRUE(waitFor([&] { return keyExists(kProbeKey); }, 15000)) << "not launched";
    EXPECT_TRUE(values(alias::HcuPolRun).empty()) << "launched by Keelhold, not put back";
    endInstance("KeelholdPolicyNudge2" + tag);
}

} // namespace
} // namespace keelhold
