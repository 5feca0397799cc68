// Keelhold.exe as a user without administrator rights runs it on Windows with UAC: deny ACEs
// on the machine's store and Run keys (which Wine enforces) take the rights away, and the
// log-on instance, started by itself or by a log-on (wineboot), must guard the user's own
// entries completely, announce the machine's newcomers once, lose nothing and wait for no one.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "guard/road/CheckCycle.h"
#include "guard/road/ElevatedBlock.h"
#include "guard/Locations.h"
#include "platform/win32/LogonStop.h"
#include "platform/win32/RegistryKeys.h"
#include "platform/win32/Utf.h"
#include "tests/win32/DeniedWrites.h"
#include "tests/win32/EndToEndSupport.h"
#include "ui/GuardAlerts.h"

namespace keelhold {
namespace {

using namespace test;

constexpr DWORD kSecondMs = 30;
constexpr DWORD kCheckPeriodMs = 10 * kSecondMs;

struct StandardUser : EndToEndFixture {
    DeniedWrites denied;
    UniqueHkey machineRun; // opened for writing before the rights went
    const std::string tag = std::to_string(GetCurrentProcessId());

    void SetUp() override {
        EndToEndFixture::SetUp();
        settings.write("Settings", "Enabled", "True");
        settings.write("Guide", "GuideDisplayed", "1");
        ASSERT_EQ(openKey(*reg.resolve(alias::HlmRun), KEY_SET_VALUE, machineRun), ERROR_SUCCESS);
        // The store's own key first, so that a store key made here is made under it.
        KeyRef store = *reg.resolve(alias::HlmSafe);
        store.path.resize(store.path.rfind('\\'));
        ASSERT_TRUE(denied.deny(store));
        std::vector<std::string_view> machine{alias::HlmSafe,     alias::HlmDisabled,
                                              alias::HlmAppeared, alias::HlmRun,
                                              alias::HlmRunOnce,  alias::HlmRunOnceEx};
        if (reg.wow64View()) {
            machine.push_back(alias::HlmRun32);
            machine.push_back(alias::HlmRunOnce32);
        }
        for (auto a : machine)
            ASSERT_TRUE(denied.deny(*reg.resolve(a))) << a;
        // What a standard user meets: reads work, writes are refused.
        ASSERT_EQ(reg.aSetValue(alias::HlmRun, "KeelholdProbe" + tag, "x"), kErrorAccessDenied);
        ASSERT_EQ(reg.aSetValue(alias::HlmAppeared, "KeelholdProbe" + tag, "x"),
                  kErrorAccessDenied);
    }

    void TearDown() override {
        stopKeelhold();
        requestLogonStop(20000); // one that a log-on started

        machineRun.reset();
        denied.restore();
        EndToEndFixture::TearDown();
    }

    // Some installer, run by an administrator earlier, wrote a value for all users.
    void putMachineValue(const std::string& name, const std::string& data) {
        const std::wstring wide = toWide(data);
        ASSERT_EQ(RegSetValueExW(machineRun.get(), toWide(name).c_str(), 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(wide.c_str()),
                                 static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
};

TEST_F(StandardUser, TheUsersNewcomerIsBlockedAndTheMachinesAnnouncedOnceAndKept) {
    const std::string machineName = "KeelholdMachine" + tag;
    const std::string userName = "KeelholdUser" + tag;
    putMachineValue(machineName, "C:\\e2e\\machine.exe");

    startKeelhold(L"/load", kSecondMs);
    ASSERT_TRUE(process);
    ScreenLog screen(GetProcessId(process.get()));
    ASSERT_TRUE(screen.watchUntil(
        [&] { return screen.alertsAbout(kMachineNewcomerTitle, machineName) > 0; }, 10000))
        << "the machine's newcomer was not announced";

    ASSERT_EQ(reg.aSetValue(alias::HcuRun, userName, "C:\\e2e\\user.exe"), kErrorSuccess);
    const std::string stored = userName + "}{HCU\\RUN}{HCU\\RUN";
    ASSERT_TRUE(screen.watchUntil(
        [&] {
            return !values(alias::HcuRun).count(userName) &&
                   values(alias::HcuAppeared).count(stored);
        },
        5000))
        << "the user's newcomer was not blocked into the user's store";
    EXPECT_EQ(values(alias::HcuAppeared)[stored], "C:\\e2e\\user.exe");
    ASSERT_TRUE(screen.watchUntil(
        [&] { return screen.alertsAbout(kBlockedAlertTitle, userName) > 0; }, 5000));

    // Ten more checks: the machine's value is still where it was, announced once, and no box
    // waits for anyone.
    screen.watchUntil([] { return false; }, 10 * kCheckPeriodMs);
    EXPECT_EQ(values(alias::HlmRun)[machineName], "C:\\e2e\\machine.exe");
    EXPECT_TRUE(values(alias::HlmAppeared).empty());
    EXPECT_EQ(screen.alertsAbout(kMachineNewcomerTitle, machineName), 1u);
    EXPECT_EQ(screen.alertsAbout(kBlockedAlertTitle, userName), 1u);
    EXPECT_TRUE(screen.boxes.empty()) << screen.boxes.front();
    EXPECT_EQ(WaitForSingleObject(process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

    // The alert's "Block" starts Keelhold as administrator with the entry's own command;
    // under Wine that is a plain start, so its effect is tried directly, with the rights back.
    stopKeelhold();
    denied.restore();
    startKeelhold(toWide(blockArguments(std::string(alias::HlmRun), machineName)), kSecondMs);
    ASSERT_TRUE(process);
    ASSERT_TRUE(waitForExit(process.get(), 20000)) << "the elevated run did not end";
    EXPECT_FALSE(values(alias::HlmRun).count(machineName));
    EXPECT_EQ(values(alias::HlmAppeared)[machineName + "}{HLM\\RUN}{HLM\\RUN"],
              "C:\\e2e\\machine.exe");
}

TEST_F(StandardUser, ALogOnStartsTheGuardFromTheUsersOwnRunValue) {
    // Switched on without the rights, the own value sits in the user's Run key.
    const std::string own = "\"" + toUtf8(testProgramPath().wstring()) + "\" /load";
    ASSERT_EQ(reg.aSetValue(alias::HcuRun, "Keelhold", own), kErrorSuccess);
    const std::string early = "KeelholdEarly" + tag;
    ASSERT_EQ(reg.aSetValue(alias::HcuRun, early, "C:\\e2e\\early.exe"), kErrorSuccess);

    // wineboot starts the Run keys' programs as a log-on does; they inherit its environment.
    SetEnvironmentVariableW(L"KEELHOLD_TEST_SECOND_MS", std::to_wstring(kSecondMs).c_str());
    UniqueKernelHandle boot = startProcess(L"wineboot.exe");
    SetEnvironmentVariableW(L"KEELHOLD_TEST_SECOND_MS", nullptr);
    ASSERT_TRUE(boot);
    ASSERT_TRUE(waitForExit(boot.get(), 60000));

    const DWORD start = GetTickCount();
    while ((values(alias::HcuRun).count(early) ||
            !values(alias::HcuAppeared).count(early + "}{HCU\\RUN}{HCU\\RUN")) &&
           GetTickCount() - start < 15000)
        Sleep(20);
    EXPECT_FALSE(values(alias::HcuRun).count(early)) << "no log-on instance guarded the key";
    EXPECT_TRUE(values(alias::HcuAppeared).count(early + "}{HCU\\RUN}{HCU\\RUN"));
    EXPECT_EQ(values(alias::HcuRun)["Keelhold"], own) << "the own value is exempt";

    // One instance per session: it holds the session's mutex. Asked to end, it lets go.
    UniqueKernelHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, L"Local\\Keelhold.LogonInstance"));
    EXPECT_TRUE(mutex) << "the log-on instance holds no session mutex";
    mutex.reset();
    EXPECT_EQ(requestLogonStop(20000), StopOutcome::Stopped);
    mutex.reset(OpenMutexW(SYNCHRONIZE, FALSE, L"Local\\Keelhold.LogonInstance"));
    EXPECT_FALSE(mutex) << "the log-on instance did not end when asked";
}

} // namespace
} // namespace keelhold
