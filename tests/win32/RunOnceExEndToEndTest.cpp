// RunOnceEx sections under Wine: one that reg.exe writes into the machine's RunOnceEx key is
// taken out whole by the log-on instance (Keelhold.exe /load) and recorded as one entry, and
// keelholdc puts it back whole, values in their order; the same moves on the real registry's
// key calls (a scratch subtree) through the guard engine. Everything touched is put back.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "guard/road/CheckCycle.h"
#include "ui/EntryActions.h"
#include "guard/Lister.h"
#include "guard/Locations.h"
#include "guard/sources/RunOnceEx.h"
#include "platform/win32/Utf.h"
#include "tests/common/Fakes.h"
#include "tests/win32/EndToEndSupport.h"
#include "tests/win32/ProcessCapture.h"

namespace keelhold {
namespace {

using namespace test;

const std::string kRunOnceEx = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx";

RawValue sz(const std::string& name, const std::string& text) {
    return {name, kRegSz, stringData(text)};
}

std::vector<std::string> namesOf(const std::vector<RawValue>& values) {
    std::vector<std::string> out;
    for (const RawValue& v : values)
        out.push_back(v.name);
    return out;
}

TEST(RunOnceExOnWine, ASectionMovesWholeThroughTheRealRegistry) {
    GuardRig rig(Backend::Registry);
    const KeyRef section{kHkeyLocalMachine, kRunOnceEx + "\\0001", RegView::Native};
    const std::vector<RawValue> values = {sz("", "Wine section"),
                                          sz("2", "C:\\two.exe"),
                                          {"Flags", kRegDword, {4, 0, 0, 0}},
                                          sz("1", "||C:\\one.exe /q")};
    for (const RawValue& v : values)
        ASSERT_EQ(rig.backend.setValue(section, v.name, v.type, v.data), kErrorSuccess);
    // The order the registry gives them in (Wine's is by name, Windows' as written) is the
    // order they are kept and written back in.
    const std::vector<RawValue> before = rig.backend.listValues(section).values;
    ASSERT_EQ(before.size(), values.size());
    fnCheckWholeStartup(rig.ctx, ListMode::RunKeys, rig.list, rig.title);
    ASSERT_EQ(rig.list.count(), 1u);
    EXPECT_EQ(rig.list.row(0).name, "Wine section");
    EXPECT_EQ(rig.list.row(0).command, "C:\\one.exe /q ; C:\\two.exe");

    rig.list.setChecked(0, false);
    fnEntryClicked(rig.ctx, 0);
    EXPECT_EQ(rig.backend.listValues(section).code, kErrorFileNotFound) << "the key went too";
    fnCheckWholeStartup(rig.ctx, ListMode::Disabled, rig.list, rig.title);
    ASSERT_EQ(rig.list.count(), 1u);
    EXPECT_EQ(rig.list.row(0).held.name, "0001}{HLM\\RUNONCEEX}{HLM\\RUNONCEEX");
    rig.list.setChecked(0, true);
    fnEntryClicked(rig.ctx, 0);
    const ListResult back = rig.backend.listValues(section);
    ASSERT_EQ(back.code, kErrorSuccess);
    EXPECT_EQ(namesOf(back.values), namesOf(before));
    for (size_t i = 0; i < before.size() && i < back.values.size(); ++i) {
        EXPECT_EQ(back.values[i].type, before[i].type);
        EXPECT_EQ(back.values[i].data, before[i].data);
    }
    EXPECT_TRUE(rig.names(alias::HlmDisabled).empty());
}

struct RunOnceExEndToEnd : EndToEndFixture {
    void TearDown() override {
        EndToEndFixture::TearDown();
        // In the native view, where the registry layer and reg.exe /reg:64 write it.
        HKEY parent = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, toWide(kRunOnceEx).c_str(), 0,
                          KEY_ALL_ACCESS | KEY_WOW64_64KEY, &parent) == ERROR_SUCCESS) {
            RegDeleteTreeW(parent, toWide(sectionName).c_str());
            RegCloseKey(parent);
        }
    }
    std::string sectionName = "K" + std::to_string(GetCurrentProcessId());
};

TEST_F(RunOnceExEndToEnd, TheLogonInstanceTakesASectionOutWholeAndItGoesBackInOrder) {
    ASSERT_TRUE(std::filesystem::exists(testProgramPath()));
    settings.write("Settings", "Enabled", "True");
    const std::string tag = std::to_string(GetCurrentProcessId());
    const std::string first = "KeelholdSectionFirst" + tag;
    ASSERT_EQ(reg.aSetValue(alias::HcuRun, first, "C:\\e2e\\first.exe"), 0);
    startKeelhold(L"/load", 0);
    ASSERT_TRUE(process);
    const DWORD started = GetTickCount();
    while (values(alias::HcuRun).count(first) && GetTickCount() - started < 8000)
        Sleep(10);
    ASSERT_FALSE(values(alias::HcuRun).count(first)) << "no first check";
    Sleep(100);

    // As an installer writes it: the key, then its values one by one.
    const std::string key = "HKLM\\" + kRunOnceEx + "\\" + sectionName;
    const std::vector<std::pair<std::string, std::string>> written = {
        {"1", "C:\\e2e\\one.exe"}, {"2", "C:\\e2e\\two.exe"}, {"10", "C:\\e2e\\ten.exe"}};
    for (const auto& [name, data] : written) {
        const CapturedRun run =
            runAndCapture("reg.exe add \"" + key + "\" /v " + name + " /d " + data + " /f /reg:64");
        ASSERT_EQ(run.exitCode, 0u) << run.output;
    }
    // As the registry lists it (Wine: by name; Windows: as written), while it settles.
    const CapturedRun asWritten = runAndCapture("reg.exe query \"" + key + "\" /reg:64");
    ASSERT_EQ(asWritten.exitCode, 0u) << asWritten.output;
    const std::string record = sectionName + "}{HLM\\RUNONCEEX}{HLM\\RUNONCEEX";
    const DWORD wrote = GetTickCount();
    // Once it has stayed the same for a while; the periodic check takes it at the latest.
    while (!values(alias::HlmAppeared).count(record) && GetTickCount() - wrote < 15000)
        Sleep(10);
    ASSERT_TRUE(values(alias::HlmAppeared).count(record)) << "not blocked within 15 s";
    EXPECT_EQ(values(alias::HlmAppeared).size(), 1u) << "one record for the whole section";
    RecordProperty("BlockedAfterMs", static_cast<int>(GetTickCount() - wrote));
    EXPECT_NE(runAndCapture("reg.exe query \"" + key + "\" /reg:64").exitCode, 0u)
        << "the key is gone";

    // Off, and put back with keelholdc: the section returns whole, in its order.
    settings.write("Settings", "Enabled", "False");
    ASSERT_EQ(reg.aSetValue(alias::HcuRun, "KeelholdSectionNudge" + tag, "C:\\e2e\\n.exe"), 0);
    ASSERT_TRUE(waitForExit(process.get(), 20000));
    process.reset();
    const auto keelholdc = testProgramPath().parent_path().parent_path() / "bin" / "keelholdc.exe";
    const CapturedRun enabled = runAndCapture("\"" + toUtf8(keelholdc.wstring()) +
                                              "\" enable HLM\\RUNONCEEX " + sectionName);
    ASSERT_EQ(enabled.exitCode, 0u) << enabled.output;
    EXPECT_FALSE(values(alias::HlmAppeared).count(record));
    const CapturedRun query = runAndCapture("reg.exe query \"" + key + "\" /reg:64");
    ASSERT_EQ(query.exitCode, 0u) << query.output;
    EXPECT_EQ(query.output, asWritten.output) << "the same values, in the same order";
    for (const auto& [name, data] : written)
        EXPECT_NE(query.output.find("    " + name + "    REG_SZ    " + data), std::string::npos)
            << name << " in\n"
            << query.output;
}

} // namespace
} // namespace keelhold
