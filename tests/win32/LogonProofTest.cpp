// The log-on instance as its own process under Wine against what other programs can arrange:
// Startup items it cannot take in, values written while an alert is up, a huge command line,
// a name at the registry's limit, and RunOnce entries that must start once. It must keep
// blocking, queue its alerts, and never put up a box.
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "guard/Locations.h"
#include "guard/stores/Records.h"
#include "guard/StartupIntake.h"
#include "platform/win32/Utf.h"
#include "tests/win32/EndToEndSupport.h"

namespace keelhold {
namespace {

using namespace test;
namespace fs = std::filesystem;

constexpr DWORD kSecondMs = 30;

fs::path userStartupFolder() {
    wchar_t path[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_STARTUP | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

struct LogonProof : EndToEndFixture {
    const std::string tag = std::to_string(GetCurrentProcessId());
    std::vector<fs::path> files;

    void SetUp() override {
        EndToEndFixture::SetUp();
        settings.write("Settings", "Enabled", "True");
        settings.write("Guide", "GuideDisplayed", "1");
    }
    void TearDown() override {
        stopKeelhold();
        // Records under shortened names keep their full names beside them.
        for (auto store : {alias::HcuAppeared, alias::HcuSafe})
            for (const auto& [record, full] : keptFullNames(reg, store))
                if (full.starts_with("KeelholdLong" + tag))
                    deleteValue(reg, Slot{std::string(store), record});
        EndToEndFixture::TearDown();
        for (const fs::path& f : files) {
            std::error_code ec;
            fs::remove(f, ec);
        }
    }

    bool inRun(const std::string& name) { return values(alias::HcuRun).count(name) != 0; }
    static std::string record(const std::string& name) { return name + "}{HCU\\RUN}{HCU\\RUN"; }

    // Waits until the first check took a probe value: the instance runs and watches.
    void startAndWaitForFirstCheck(DWORD secondMs) {
        const std::string probe = "KeelholdProbe" + tag;
        settings.write("Hide", "C:\\e2e\\probe.exe", "1");
        ASSERT_EQ(reg.aSetValue(alias::HcuRun, probe, "C:\\e2e\\probe.exe"), 0);
        startKeelhold(L"/load", secondMs);
        ASSERT_TRUE(process);
        const DWORD start = GetTickCount();
        while (inRun(probe) && GetTickCount() - start < 10000)
            Sleep(10);
        settings.remove("Hide", "C:\\e2e\\probe.exe");
        ASSERT_FALSE(inRun(probe)) << "no first check";
    }

    // How long a value written now stays in the Run key; MAXDWORD when it stays past the limit.
    DWORD writeAndTimeRemoval(const std::string& name, const std::string& data, DWORD limitMs) {
        if (reg.aSetValue(alias::HcuRun, name, data) != 0)
            return MAXDWORD;
        const DWORD written = GetTickCount();
        while (GetTickCount() - written < limitMs) {
            if (!inRun(name))
                return GetTickCount() - written;
            Sleep(5);
        }
        return MAXDWORD;
    }
};

TEST_F(LogonProof, StartupItemsItCannotTakeInNeitherStopNorStallTheGuard) {
    const fs::path folder = userStartupFolder();
    ASSERT_FALSE(folder.empty());
    // A plain file whose name the folder above already holds, and a shortcut of random bytes.
    const std::string clash = "KeelholdClash" + tag;
    const fs::path item = folder / (clash + ".bat");
    const fs::path taken = folder.parent_path() / (clash + ".bat");
    const fs::path renamed = folder.parent_path() / (clash + " (2).bat");
    const fs::path junk = folder / ("KeelholdJunk" + tag + ".lnk");
    files = {item, taken, renamed, junk};
    writeFile(item, "@echo item\r\n");
    writeFile(taken, "@echo someone else's\r\n");
    std::string noise(512, '\0');
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 7919u + 13u) % 251u);
    writeFile(junk, noise);
    settings.write("Hide", fileItemCommand(renamed.string()), "1");

    startAndWaitForFirstCheck(kSecondMs);
    ScreenLog screen(GetProcessId(process.get()));
    // Taken in under a free name: the other file stays as it was.
    ASSERT_TRUE(screen.watchUntil([&] { return fs::exists(renamed); }, 5000));
    EXPECT_FALSE(fs::exists(item));
    std::ifstream other(taken, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(other), {}), "@echo someone else's\r\n");
    EXPECT_TRUE(fs::exists(junk)) << "what cannot be read stays where it is";

    // Several cycles later the guard still blocks at once, and no box ever went up.
    for (int i = 0; i < 3; ++i) {
        settings.write("Hide", "C:\\e2e\\after.exe", "1");
        const DWORD took = writeAndTimeRemoval("KeelholdAfter" + tag + std::to_string(i),
                                               "C:\\e2e\\after.exe", 5000);
        EXPECT_LT(took, 2000u) << "round " << i;
        screen.watchUntil([] { return false; }, 10 * kSecondMs);
    }
    settings.remove("Hide", "C:\\e2e\\after.exe");
    settings.remove("Hide", fileItemCommand(renamed.string()));
    EXPECT_TRUE(screen.boxes.empty()) << screen.boxes.front();
}

TEST_F(LogonProof, ValuesWrittenWhileAnAlertIsUpAreBlockedAtOnceAndAnnouncedInTurn) {
    // Long enough a countdown that the first alert is still up while the others arrive.
    constexpr DWORD kSlowSecondMs = 150;
    startAndWaitForFirstCheck(kSlowSecondMs);
    ScreenLog screen(GetProcessId(process.get()));

    const std::string a = "KeelholdQueueA" + tag, b = "KeelholdQueueB" + tag,
                      c = "KeelholdQueueC" + tag;
    ASSERT_EQ(reg.aSetValue(alias::HcuRun, a, "C:\\e2e\\a.exe"), 0);
    ASSERT_TRUE(screen.watchUntil([&] { return screen.shownAlert(a) != nullptr; }, 5000));

    ASSERT_EQ(reg.aSetValue(alias::HcuRun, b, "C:\\e2e\\b.exe"), 0);
    ASSERT_EQ(reg.aSetValue(alias::HcuRun, c, "C:\\e2e\\c.exe"), 0);
    const DWORD written = GetTickCount();
    ASSERT_TRUE(screen.watchUntil([&] { return !inRun(b) && !inRun(c); }, 5000));
    const DWORD took = GetTickCount() - written;
    RecordProperty("BlockedWhileAlertUpMs", static_cast<int>(took));
    EXPECT_NE(screen.shownAlert(a), nullptr) << "blocked only after the first alert closed";
    EXPECT_LT(took, 15 * kSlowSecondMs);
    EXPECT_TRUE(values(alias::HcuAppeared).count(record(b)));
    EXPECT_TRUE(values(alias::HcuAppeared).count(record(c)));

    // Each alert comes up in its turn; Allow on C's moves C, and only C, into SAFE.
    HWND alertC = nullptr;
    ASSERT_TRUE(screen.watchUntil([&] { return (alertC = screen.shownAlert(c)) != nullptr; },
                                  20 * 15 * kSlowSecondMs));
    EXPECT_EQ(screen.alertsAbout("Program Instance Blocked - Adding Startup Entry", a), 1u);
    EXPECT_EQ(screen.alertsAbout("Program Instance Blocked - Adding Startup Entry", b), 1u);
    pressAlertButton(alertC, AlertButton::Allow);
    ASSERT_TRUE(
        screen.watchUntil([&] { return values(alias::HcuSafe).count(record(c)) != 0; }, 5000));
    EXPECT_FALSE(values(alias::HcuAppeared).count(record(c)));
    EXPECT_TRUE(values(alias::HcuAppeared).count(record(b)));
    EXPECT_TRUE(values(alias::HcuAppeared).count(record(a)));
    EXPECT_FALSE(values(alias::HcuSafe).count(record(b)));
    EXPECT_TRUE(screen.boxes.empty());
}

TEST_F(LogonProof, AValueWrittenWhileTheFirstChecksAlertIsUpIsBlockedAtOnce) {
    const std::string first = "KeelholdFirstShown" + tag, next = "KeelholdNext" + tag;
    ASSERT_EQ(reg.aSetValue(alias::HcuRun, first, "C:\\e2e\\first.exe"), 0);
    startKeelhold(L"/load", 150);
    ASSERT_TRUE(process);
    ScreenLog screen(GetProcessId(process.get()));
    ASSERT_TRUE(screen.watchUntil([&] { return screen.shownAlert(first) != nullptr; }, 10000));
    const DWORD took = writeAndTimeRemoval(next, "C:\\e2e\\next.exe", 5000);
    RecordProperty("BlockedAfterMs", static_cast<int>(took));
    EXPECT_LT(took, 1000u);
}

TEST_F(LogonProof, AHugeCommandLineIsAnnouncedWithinASecond) {
    startAndWaitForFirstCheck(kSecondMs);
    ScreenLog screen(GetProcessId(process.get()));
    const std::string name = "KeelholdHuge" + tag;
    const std::string command = "C:\\e2e\\" + std::string(64 * 1024, 'x') + ".exe";
    ASSERT_EQ(reg.aSetValue(alias::HcuRun, name, command), 0);
    const DWORD written = GetTickCount();
    ASSERT_TRUE(screen.watchUntil([&] { return screen.shownAlert(name) != nullptr; }, 10000))
        << "no alert within 10 s";
    const DWORD took = GetTickCount() - written;
    RecordProperty("AlertAfterMs", static_cast<int>(took));
    EXPECT_LT(took, 1000u);
    EXPECT_EQ(values(alias::HcuAppeared)[record(name)], command);
}

TEST_F(LogonProof, ANameAtTheRegistrysLimitIsBlockedRecordedAndAllowedUnderItsOwnName) {
    startAndWaitForFirstCheck(kSecondMs);
    ScreenLog screen(GetProcessId(process.get()));
    const std::string name = "KeelholdLong" + tag + std::string(16370 - 12 - tag.size(), 'n');
    ASSERT_EQ(name.size(), 16370u);
    ASSERT_LT(writeAndTimeRemoval(name, "C:\\e2e\\long.exe", 5000), 5000u) << "not blocked";

    // Its record has a shortened name; the full one is kept beside it.
    const auto keptIn = [&](std::string_view store) {
        for (const auto& [record, full] : keptFullNames(reg, store))
            if (full == name)
                return utf16Units(record) <= kMaxValueNameUnits;
        return false;
    };
    EXPECT_TRUE(keptIn(alias::HcuAppeared)) << "no record names it";

    HWND alert = nullptr;
    ASSERT_TRUE(screen.watchUntil(
        [&] { return (alert = screen.shownAlert("KeelholdLong")) != nullptr; }, 5000));
    pressAlertButton(alert, AlertButton::Allow);
    ASSERT_TRUE(screen.watchUntil([&] { return keptIn(alias::HcuSafe); }, 5000));
    EXPECT_FALSE(keptIn(alias::HcuAppeared));
}

TEST_F(LogonProof, RunOnceEntriesStartOnceAndMarkedOnesOnlyOnceStarted) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const fs::path plainLog = fs::path(temp) / ("keelhold-once-" + tag + ".txt");
    const fs::path markedLog = fs::path(temp) / ("keelhold-marked-" + tag + ".txt");
    files = {plainLog, markedLog};
    const auto appendTo = [](const fs::path& log) {
        return "cmd.exe /c echo started>>\"" + log.string() + "\"";
    };
    const std::string plain = "KeelholdOnce" + tag, marked = "KeelholdMarked" + tag;
    const auto safeName = [](const std::string& n) { return n + "}{HCU\\RUNONCE}{HCU\\RUNONCE"; };
    ASSERT_EQ(reg.aSetValue(alias::HcuSafe, safeName(plain), appendTo(plainLog)), 0);
    ASSERT_EQ(reg.aSetValue(alias::HcuSafe, safeName(marked), "!" + appendTo(markedLog)), 0);
    const auto lines = [](const fs::path& log) {
        std::ifstream in(log);
        int n = 0;
        for (std::string line; std::getline(in, line);)
            n += line.find("started") != std::string::npos;
        return n;
    };

    for (int logon = 0; logon < 2; ++logon) {
        startAndWaitForFirstCheck(kSecondMs);
        ScreenLog screen(GetProcessId(process.get()));
        screen.watchUntil([&] { return lines(plainLog) >= 1 && lines(markedLog) >= 1; }, 5000);
        // Room for a second start that must not come.
        screen.watchUntil([] { return false; }, 20 * kSecondMs);
        stopKeelhold();
        EXPECT_EQ(lines(plainLog), 1) << "log-on " << logon;
        EXPECT_EQ(lines(markedLog), 1) << "log-on " << logon;
        EXPECT_FALSE(values(alias::HcuSafe).count(safeName(plain)));
        EXPECT_FALSE(values(alias::HcuSafe).count(safeName(marked)));
        settings.write("Settings", "Enabled", "True");
    }
}

TEST_F(LogonProof, AnAllowedProgramThatRenewsItsValueAtEachLogonRaisesNoAlert) {
    const std::string name = "KeelholdRenew" + tag;
    // Started by Keelhold at each log-on; at its start it writes its own value again, as
    // chat and cloud clients do when their "start with Windows" setting is on.
    const std::string command = "cmd.exe /c rem " + name;
    ASSERT_EQ(reg.aSetValue(alias::HcuSafe, record(name), command), 0);
    for (int logon = 0; logon < 3; ++logon) {
        startAndWaitForFirstCheck(kSecondMs);
        ScreenLog screen(GetProcessId(process.get()));
        ASSERT_EQ(reg.aSetValue(alias::HcuRun, name, command), 0);
        EXPECT_TRUE(screen.watchUntil([&] { return !inRun(name); }, 5000)) << "log-on " << logon;
        // Room for an alert that must not come.
        screen.watchUntil([] { return false; }, 20 * kSecondMs);
        stopKeelhold();
        for (const std::string& alert : screen.alerts)
            EXPECT_EQ(alert.find(name), std::string::npos) << alert;
        EXPECT_EQ(values(alias::HcuSafe)[record(name)], command) << "log-on " << logon;
        EXPECT_FALSE(values(alias::HcuAppeared).count(record(name))) << "log-on " << logon;
        settings.write("Settings", "Enabled", "True");
    }
    deleteValue(reg, Slot{std::string(alias::HcuSafe), record(name)});
}

} // namespace
} // namespace keelhold
