// The entry menu's shell commands: Open In Registry Editor starts the native editor, also from
// the 32-bit build, which would otherwise get the 32-bit one and its view of the machine's keys.
#include <windows.h>

#include <tlhelp32.h>

#include <set>

#include <gtest/gtest.h>

#include "platform/win32/Handles.h"
#include "platform/win32/Win32EntryShell.h"

namespace keelhold {
namespace {

std::set<DWORD> registryEditors() {
    std::set<DWORD> ids;
    UniqueKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = Process32FirstW(snapshot.get(), &entry); ok;
         ok = Process32NextW(snapshot.get(), &entry))
        if (lstrcmpiW(entry.szExeFile, L"regedit.exe") == 0)
            ids.insert(entry.th32ProcessID);
    return ids;
}

TEST(Win32EntryShell, TheRegistryEditorIsTheNativeOne) {
    const std::set<DWORD> before = registryEditors();
    ASSERT_TRUE(Win32EntryShell().showRegistryKey(
        "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"));
    DWORD started = 0;
    for (int i = 0; i < 500 && !started; ++i, Sleep(10))
        for (DWORD id : registryEditors())
            if (!before.count(id))
                started = id;
    ASSERT_NE(started, 0u) << "no Registry Editor started";
    UniqueKernelHandle editor(
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, started));
    ASSERT_TRUE(editor);
    BOOL wow64 = TRUE;
    ASSERT_TRUE(IsWow64Process(editor.get(), &wow64));
    EXPECT_FALSE(wow64) << "the 32-bit Registry Editor was started";
    TerminateProcess(editor.get(), 0);
    WaitForSingleObject(editor.get(), 5000);
}

} // namespace
} // namespace keelhold
