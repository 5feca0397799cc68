// The log-on instance of this build (32-bit or 64-bit) in Wine's 64-bit prefix starts allowed
// entries as Explorer does: programs that exist only in the native System32, the native
// Program Files or Common Files, named directly, through %ProgramFiles% or by a bare name, and
// a RunOnceEx section that calls a 64-bit and a 32-bit library. None is disabled, each is
// listed by keelholdc with its file found. One table of cases; test_win32 runs it for both.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "guard/sources/RunOnceEx.h"
#include "platform/win32/NativeSystem.h"
#include "platform/win32/Utf.h"
#include "platform/win32/Win32Environment.h"
#include "services/Text.h"
#include "tests/win32/EndToEndSupport.h"
#include "tests/win32/ProcessCapture.h"

namespace keelhold {
namespace {

namespace fs = std::filesystem;
using namespace test;

std::string windowsFolder() {
    wchar_t folder[MAX_PATH] = {};
    GetSystemWindowsDirectoryW(folder, MAX_PATH);
    return toUtf8(folder);
}

fs::path fixture(const char* name) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(self).parent_path() / "fixtures" / name;
}

// Where a native process sees the path: copies go there through Sysnative from a 32-bit test.
fs::path native(const std::string& path) {
    return fs::path(nativeAccessPath(toWide(path)));
}

struct ProbeLine {
    std::string bits;
    std::string image;
    std::string programFiles;
};

// The probes' lines by their first argument.
std::map<std::string, ProbeLine> probeLines(const fs::path& log) {
    std::ifstream in(log);
    std::map<std::string, ProbeLine> lines;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("\xEF\xBB\xBF"))
            line.erase(0, 3);
        std::vector<std::string> parts;
        for (size_t at = 0;;) {
            const size_t bar = line.find('|', at);
            parts.push_back(line.substr(at, bar == std::string::npos ? bar : bar - at));
            if (bar == std::string::npos)
                break;
            at = bar + 1;
        }
        if (parts.size() >= 4)
            lines[parts[0]] = {parts[1], parts[2], trim(parts[3])};
    }
    return lines;
}

struct NativeLaunch : EndToEndFixture {
    void SetUp() override {
        EndToEndFixture::SetUp();
        const Win32Environment env;
        windows = windowsFolder();
        programFiles = env.get("ProgramFiles").value_or("");
        commonFiles = env.get("CommonProgramFiles").value_or("");
        programFilesX86 = env.get("ProgramFiles(x86)").value_or("");
        ASSERT_FALSE(programFilesX86.empty()) << "a 64-bit prefix";
        ASSERT_NE(programFiles, programFilesX86) << "the native Program Files";
        const std::string folder = "KeelholdProbe" + tag;
        copies = {
            {fixture("khprobe64.exe"), windows + "\\System32\\" + exe64},
            {fixture("khprobe64.exe"), programFiles + "\\" + folder + "\\probe.exe"},
            {fixture("khprobe64.exe"), commonFiles + "\\" + folder + "\\probe.exe"},
            {fixture("khprobe32.exe"), programFilesX86 + "\\" + folder + "\\probe32.exe"},
            {fixture("khprobe64.dll"), windows + "\\System32\\" + dll64},
            {fixture("khprobe32.dll"), windows + "\\SysWOW64\\" + dll32},
        };
        for (const auto& [from, to] : copies) {
            std::error_code ec;
            fs::create_directories(native(to).parent_path(), ec);
            ASSERT_TRUE(fs::copy_file(from, native(to), fs::copy_options::overwrite_existing, ec))
                << to << ": " << ec.message();
        }
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, temp);
        log = fs::path(temp) / ("keelhold-probe-" + tag + ".log");
        fs::remove(log);
        SetEnvironmentVariableW(L"KEELHOLD_PROBE_LOG", log.wstring().c_str());
    }
    void TearDown() override {
        EndToEndFixture::TearDown();
        SetEnvironmentVariableW(L"KEELHOLD_PROBE_LOG", nullptr);
        std::error_code ec;
        for (const auto& [from, to] : copies) {
            fs::remove(native(to), ec);
            if (fs::is_empty(native(to).parent_path(), ec) &&
                native(to).parent_path().filename().string().starts_with("KeelholdProbe"))
                fs::remove(native(to).parent_path(), ec);
        }
        fs::remove(log, ec);
    }

    std::string tag = std::to_string(GetCurrentProcessId());
    std::string exe64 = "khp" + tag + ".exe";
    std::string dll64 = "khp" + tag + ".dll";
    std::string dll32 = "khp32-" + tag + ".dll";
    std::string windows, programFiles, commonFiles, programFilesX86;
    std::vector<std::pair<fs::path, std::string>> copies;
    fs::path log;
};

TEST_F(NativeLaunch, EveryNativeProgramAndLibraryStartsAndNoneIsDisabled) {
    struct Case {
        std::string store;
        std::string location; // the record's location, which says where it goes back
        uint32_t type;
        std::string command;
        std::string probe; // the probe's first argument
        std::string bits;
        std::string image; // the program path the probe sees as its own
    };
    const std::string folder = "KeelholdProbe" + tag;
    const Case cases[] = {
        {"HCU\\SAFE", "HCU\\RUN", kRegSz, windows + "\\System32\\" + exe64 + " system32",
         "system32", "64", windows + "\\System32\\" + exe64},
        {"HCU\\SAFE", "HCU\\RUN", kRegExpandSz, "%windir%\\system32\\" + exe64 + " expanded",
         "expanded", "64", windows + "\\system32\\" + exe64},
        {"HCU\\SAFE", "HCU\\RUN", kRegSz, exe64 + " bare", "bare", "64",
         windows + "\\system32\\" + exe64},
        {"HCU\\SAFE", "HCU\\RUN", kRegExpandSz,
         "\"%ProgramFiles%\\" + folder + "\\probe.exe\" programfiles", "programfiles", "64",
         programFiles + "\\" + folder + "\\probe.exe"},
        {"HCU\\SAFE", "HCU\\RUN", kRegExpandSz,
         "\"%CommonProgramFiles%\\" + folder + "\\probe.exe\" commonfiles", "commonfiles", "64",
         commonFiles + "\\" + folder + "\\probe.exe"},
        {"HCU\\SAFE", "HCU\\RUN", kRegSz,
         "\"" + programFiles + "\\" + folder + "\\probe.exe\" direct", "direct", "64",
         programFiles + "\\" + folder + "\\probe.exe"},
        // A 32-bit program of the 32-bit view's Run key, named by its own folder.
        {"HLM\\SAFE", "HLM\\RUN32", kRegExpandSz,
         "\"%ProgramFiles(x86)%\\" + folder + "\\probe32.exe\" run32", "run32", "32",
         programFilesX86 + "\\" + folder + "\\probe32.exe"},
    };
    std::vector<std::string> records;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string record =
            "KhNative" + std::to_string(i) + "-" + tag + "}{" + c.location + "}{" + c.location;
        records.push_back(record);
        ASSERT_EQ(reg.aSetTypedValue(c.store, record, c.type, stringData(c.command)), 0);
    }
    // A section with a library of each machine type, both named bare as installers write them.
    const std::string section = "KhNativeSection-" + tag + "}{HCU\\RUNONCEEX}{HCU\\RUNONCEEX";
    const Bytes packed = packSubkey({{"1", kRegSz, stringData(dll64 + "|Probe|library64")},
                                     {"2", kRegSz, stringData(dll32 + "|Probe|library32")}});
    ASSERT_EQ(reg.aSetTypedValue("HCU\\SAFE", section, kRegBinary, packed), 0);
    settings.write("Settings", "Enabled", "True");

    // A short second: the instance ends at its next check once the test is done.
    startKeelhold(L"/load", 100);
    ASSERT_TRUE(process);
    const DWORD start = GetTickCount();
    std::map<std::string, ProbeLine> lines;
    while (GetTickCount() - start < 30000) {
        lines = probeLines(log);
        if (lines.size() >= std::size(cases) + 2)
            break;
        Sleep(50);
    }
    for (const Case& c : cases) {
        ASSERT_TRUE(lines.count(c.probe)) << c.command << " did not start";
        const ProbeLine& line = lines.at(c.probe);
        EXPECT_EQ(line.bits, c.bits) << c.command;
        // Its own path, never the Sysnative alias, whatever build started it.
        EXPECT_TRUE(equalsIgnoringCase(line.image, c.image))
            << c.command << " started as " << line.image;
        if (c.bits == "64") {
            EXPECT_TRUE(equalsIgnoringCase(line.programFiles, programFiles))
                << c.command << " got ProgramFiles=" << line.programFiles;
        }
    }
    for (const auto& [probe, bits] : {std::pair{"library64", "64"}, {"library32", "32"}}) {
        ASSERT_TRUE(lines.count(probe)) << probe << " was not called";
        EXPECT_EQ(lines.at(probe).bits, bits) << probe;
    }

    // None was disabled; the section ran once.
    for (const char* store : {"HCU\\DISABLED", "HLM\\DISABLED"})
        for (const auto& [name, data] : values(store))
            EXPECT_EQ(name.find(tag), std::string::npos) << name << " was disabled";
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_TRUE(values(cases[i].store).count(records[i])) << records[i];
    EXPECT_FALSE(values("HCU\\SAFE").count(section));
    stopKeelhold();

    // keelholdc of this build lists each with its file found.
    const fs::path keelholdc =
        testProgramPath().parent_path().parent_path() / "bin" / "keelholdc.exe";
    const CapturedRun listed =
        runAndCapture("\"" + toUtf8(keelholdc.wstring()) + "\" list --json --state allowed");
    ASSERT_EQ(listed.exitCode, 0u) << listed.output;
    const auto json = nlohmann::json::parse(listed.output);
    size_t found = 0;
    for (const auto& entry : json) {
        if (entry["name"].get<std::string>().find(tag) == std::string::npos)
            continue;
        ++found;
        EXPECT_EQ(entry["fileExists"], true) << entry.dump();
        EXPECT_EQ(entry["program"].get<std::string>().find("Sysnative"), std::string::npos)
            << entry.dump();
    }
    EXPECT_EQ(found, std::size(cases));
}

} // namespace
} // namespace keelhold
