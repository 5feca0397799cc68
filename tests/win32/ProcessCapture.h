// Runs a program to its end and captures what it printed, for tests that check a Windows
// tool's view of what Keelhold wrote (reg.exe, regedit).
#pragma once
#include <windows.h>

#include <string>

namespace keelhold::test {

struct CapturedRun {
    bool started = false;
    DWORD exitCode = 1;
    std::string output; // stdout and stderr together, as the program wrote them
};

CapturedRun runAndCapture(const std::string& commandLine);

} // namespace keelhold::test
