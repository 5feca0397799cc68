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
#include <vector>

#include "app/win32/AlertWindow.h"
#include "app/win32/WindowPump.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Win32Registry.h"
#include "platform/win32/Win32RegistryViews.h"
#include "registry/Ledger.h"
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

// A window's text and class name.
std::string windowText(HWND h);
std::wstring classOf(HWND h);

// What one process shows on screen, looked at again and again: every alert it showed, in
// order (an alert window that came up or changed its text), and every dialog box.
class ScreenLog {
  public:
    explicit ScreenLog(DWORD pid) : pid_(pid) {}

    void look();

    // Looks every 10 ms until the condition holds or the time is up.
    template <typename Cond> bool watchUntil(Cond cond, DWORD limitMs) {
        const DWORD start = GetTickCount();
        for (;;) {
            look();
            if (cond())
                return true;
            if (GetTickCount() - start >= limitMs)
                return false;
            Sleep(10);
        }
    }

    size_t alertsAbout(const std::string& title, const std::string& name) const;
    // The alert window on show now whose text holds the part; null when there is none.
    HWND shownAlert(const std::string& part) const;

    std::vector<std::string> alerts;
    std::vector<std::string> boxes;

  private:
    struct Walk {
        ScreenLog* self;
        std::map<HWND, std::string>* now;
    };
    static BOOL CALLBACK visit(HWND h, LPARAM lp);

    DWORD pid_;
    std::map<HWND, std::string> visible_;
};

// Clicks a button of an alert window of another process, where its own caption puts it (the
// captions "Allow" and "Hide", no shield).
void pressAlertButton(HWND alert, AlertButton b);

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

    // Writes as Keelhold writes them, recorded in its ledger: what the tests put into the
    // stores and settings is taken as the user's, not as another program's.
    Win32Registry real;
    LedgerBackend backend{real};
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
