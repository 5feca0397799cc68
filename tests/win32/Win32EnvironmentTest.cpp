// Environment variables and the executable's own description on Windows.
#include <windows.h>

#include <fstream>

#include <gtest/gtest.h>

#include "platform/win32/Utf.h"
#include "platform/win32/Win32Environment.h"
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
