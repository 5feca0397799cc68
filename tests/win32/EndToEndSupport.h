// What the end-to-end tests of Keelhold.exe as its own process share: the program built for
// the tests, starting a process, and a fixture that puts back every Run key, store and
// setting the run touched.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/win32/WindowPump.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Win32Registry.h"
#include "platform/win32/Win32RegistryViews.h"
#include "registry/RegistrySettings.h"
#include "registry/basReg.h"

namespace keelhold::test {

// The Keelhold.exe built for the tests (in <build>/test-bin), whose second the environment
// variable KEELHOLD_TEST_SECOND_MS can shorten.
std::filesystem::path testProgramPath();

// Starts a command line as it stands; an empty handle when it could not start.
UniqueKernelHandle startProcess(const std::wstring& commandLine);

// Waits for a process to end and gives its exit code; nothing after the time limit.
std::optional<DWORD> waitForExit(HANDLE process, DWORD limitMs);

class EndToEndFixture : public ::testing::Test {
  protected:
    using Values = std::map<std::string, std::string>;
    using Snapshot = std::map<std::string, Values>;

    void SetUp() override;
    void TearDown() override;

    // Every value of an alias as text.
    Values values(std::string_view alias);
    // Starts Keelhold.exe with the arguments and a second of secondMs (0: the real one).
    void startKeelhold(const std::wstring& arguments, DWORD secondMs);
    // Asks the running instance to end the way the guard switch does and waits for it.
    void stopKeelhold();

    Win32Registry backend;
    WindowPump pump;
    // The program watches the 32-bit view's Run keys too: the snapshot covers them.
    basReg reg{backend, pump, systemHasWow64View()};
    RegistrySettings settings{backend};
    UniqueKernelHandle process;

  private:
    Snapshot snapshot();

    std::string previousEnabled_, previousGuide_, previousSite_;
    Snapshot before_;
};

} // namespace keelhold::test
