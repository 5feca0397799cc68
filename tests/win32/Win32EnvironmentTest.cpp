// Environment variables and the executable's own description on Windows.
#include <windows.h>

#include <fstream>

#include <gtest/gtest.h>

#include "platform/win32/NativeSystem.h"
#include "platform/win32/Utf.h"
#include "platform/win32/Win32Environment.h"
#include "platform/win32/Win32FileFacts.h"
#include "platform/win32/Win32ExecutableInfo.h"
#include "platform/win32/Win32FileSystem.h"
#include "tests/common/TempDir.h"

namespace keelhold {
namespace {

constexpr const wchar_t* kVariable = L"KEELHOLD_TEST_VALUE";

TEST(Win32Environment, ValuesOfAnyLengthTheSystemAccepts) {
    Win32Environment env;
    // 32,767 characters with the terminator is the system's limit (Wine cuts longer values
    // short when they are set, so they cannot be asked back whole).
    for (const size_t length : {1u, 254u, 255u, 256u, 300u, 32766u}) {
        std::wstring value(length, L'v');
        value.front() = L'\u00C4';
        value.back() = L'Z';
        ASSERT_TRUE(SetEnvironmentVariableW(kVariable, value.c_str())) << length;
        const auto got = env.get("KEELHOLD_TEST_VALUE");
        ASSERT_TRUE(got) << length;
        EXPECT_EQ(got->size(), toUtf8(value).size()) << length;
        EXPECT_TRUE(*got == toUtf8(value)) << length;
    }
    ASSERT_TRUE(SetEnvironmentVariableW(kVariable, L""));
    EXPECT_EQ(env.get("KEELHOLD_TEST_VALUE"), "");
    ASSERT_TRUE(SetEnvironmentVariableW(kVariable, nullptr));
    EXPECT_EQ(env.get("KEELHOLD_TEST_VALUE"), std::nullopt);
}

// Either build, in Wine's 64-bit prefix, sees what a native process sees: the native values of
// the variables WOW64 changes, and the native System32.
TEST(NativeSystem, EitherBuildSeesTheMachineAsExplorerDoes) {
    const Win32Environment env;
    EXPECT_EQ(env.get("ProgramFiles"), env.get("ProgramW6432"));
    EXPECT_EQ(env.get("CommonProgramFiles"), env.get("CommonProgramW6432"));
    EXPECT_EQ(env.get("PROCESSOR_ARCHITECTURE"), "AMD64");
    EXPECT_NE(env.get("ProgramFiles"), env.get("ProgramFiles(x86)"));
#ifdef _WIN64
    EXPECT_FALSE(runsUnderWow64());
#else
    EXPECT_TRUE(runsUnderWow64());
#endif

    wchar_t windows[MAX_PATH] = {};
    GetSystemWindowsDirectoryW(windows, MAX_PATH);
    const std::wstring system32 = std::wstring(windows) + L"\\System32";
    const std::wstring alias = runsUnderWow64() ? std::wstring(windows) + L"\\Sysnative" : system32;
    const std::pair<std::wstring, std::wstring> paths[] = {
        {system32 + L"\\x.exe", alias + L"\\x.exe"},
        {L"\\\\?\\" + system32 + L"\\x.exe", L"\\\\?\\" + alias + L"\\x.exe"},
        {system32, alias},
        {system32 + L"x\\y.exe", system32 + L"x\\y.exe"},
        {std::wstring(windows) + L"\\SysWOW64\\x.exe",
         std::wstring(windows) + L"\\SysWOW64\\x.exe"},
        {L"C:\\Program Files\\x.exe", L"C:\\Program Files\\x.exe"},
    };
    for (const auto& [in, out] : paths)
        EXPECT_EQ(nativeAccessPath(in), out) << toUtf8(in);

    // A file that only the native System32 holds is there, with its facts.
    const std::string name = "keelhold-native-" + std::to_string(GetCurrentProcessId()) + ".exe";
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    ASSERT_TRUE(CopyFileW(self, nativeAccessPath(system32 + L"\\" + toWide(name)).c_str(), TRUE));
    const std::string path = toUtf8(system32) + "\\" + name;
    EXPECT_TRUE(Win32FileSystem().exists(path));
    EXPECT_EQ(Win32FileSystem().findFirst(toUtf8(system32) + "\\keelhold-native-*"), name);
    EXPECT_TRUE(Win32FileFacts(false).facts(path).exists);
    DeleteFileW(nativeAccessPath(system32 + L"\\" + toWide(name)).c_str());

    // The block a child gets: the native values in place of this process's own.
    const std::wstring block = nativeEnvironmentBlock();
    ASSERT_GE(block.size(), 2u);
    EXPECT_EQ(block.substr(block.size() - 2), std::wstring(2, L'\0'));
    const std::wstring programFiles = L"ProgramFiles=" + toWide(*env.get("ProgramW6432"));
    EXPECT_NE(block.find(std::wstring(1, L'\0') + programFiles + L'\0'), std::wstring::npos);
}

TEST(Win32ExecutableInfo, ReadsTheRunningProgramAndItsVersionResource) {
    const ExecutableInfo info = currentExecutable();
    EXPECT_EQ(info.baseName, "test_win32");
    EXPECT_TRUE(Win32FileSystem().exists(info.folder + "\\test_win32.exe"));
    // FILEVERSION 3,14,159,2: the third field is the revision; the product version is 7.
    EXPECT_EQ(info.version.major, 3);
    EXPECT_EQ(info.version.minor, 14);
    EXPECT_EQ(info.version.revision, 159);
}

TEST(Win32ExecutableInfo, AFileWithoutVersionResourceIsZero) {
    test::TempDir dir;
    const std::string path = dir.str() + "\\plain.exe";
    std::ofstream(dir.path() / "plain.exe") << "MZ";
    for (const std::string& p : {path, dir.str() + "\\missing.exe"}) {
        const Version v = fileVersion(p);
        EXPECT_EQ(v.major + v.minor + v.revision, 0) << p;
    }
}

} // namespace
} // namespace keelhold
