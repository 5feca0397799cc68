// Running programs on Wine: a child found by its file among the user's processes, and ended.
#include <windows.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/win32/Handles.h"
#include "platform/win32/Utf.h"
#include "platform/win32/Win32RunningPrograms.h"

namespace keelhold {
namespace {

TEST(Win32RunningPrograms, FindsAProgramByItsFileAndEndsIt) {
    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    // The full path of notepad in the system directory, quoted, started hidden with no window
    // shown.
    std::wstring line = L"\"" + std::wstring(system) + L"\\notepad.exe\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &si, &pi));
    // Both handles are owned, so they are closed when the test ends.
    const UniqueKernelHandle process(pi.hProcess);
    const UniqueKernelHandle thread(pi.hThread);
    // Waits up to 5 s for the program to be ready before it is looked up.
    WaitForInputIdle(process.get(), 5000);
    // Its file as the system names it (a 32-bit test on 64-bit Windows starts SysWOW64's).
    wchar_t image[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    ASSERT_TRUE(QueryFullProcessImageNameW(process.get(), 0, image, &size));
    // size now holds the characters written. The name is upper-cased so the lookup must ignore
    // letter case.
    std::wstring upper(image, size);
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));

    Win32RunningPrograms running;
    const std::vector<RunningProgram> found = running.withFile(toUtf8(upper));
    const auto mine = std::find_if(found.begin(), found.end(),
                                   [&](const RunningProgram& p) { return p.id == pi.dwProcessId; });
    ASSERT_NE(mine, found.end()) << "letter case is no matter";
    // 0 means ended. Ending it again after it has exited also gives 0.
    EXPECT_EQ(running.end(*mine), 0);
    EXPECT_EQ(WaitForSingleObject(process.get(), 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(running.end(*mine), 0) << "a program that is gone is ended";
    EXPECT_TRUE(running.withFile("C:\\no\\such\\program.exe").empty());
}

} // namespace
} // namespace keelhold
