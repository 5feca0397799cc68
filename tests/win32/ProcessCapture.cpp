// A program run through a pipe until it ends.
#include "tests/win32/ProcessCapture.h"

#include "platform/win32/Handles.h"
#include "platform/win32/Utf.h"

namespace keelhold::test {

// Failure to create the pipe or the process returns the struct's defaults, so started stays false
// and exitCode 1; on success output holds stdout and stderr in the order they reached the pipe.
CapturedRun runAndCapture(const std::string& commandLine) {
    CapturedRun run;
    // Inheritable, so that the child process receives the pipe's write end as its standard output
    // and error.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    UniqueKernelHandle readEnd;
    UniqueKernelHandle writeEnd;
    if (!CreatePipe(readEnd.put(), writeEnd.put(), &inherit, 0))
        return run;
    // Only the write end goes to the child; the read end is kept back from inheritance.
    SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd.get();
    startup.hStdError = writeEnd.get();
    // The child reads from this process's own standard input.
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION info{};
    std::wstring command = toWide(commandLine);
    // CreateProcessW may write into its command-line buffer, so a writable wide copy is passed;
    // TRUE lets the inheritable write end reach the child.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &info))
        return run;
    run.started = true;
    const UniqueKernelHandle process(info.hProcess);
    const UniqueKernelHandle thread(info.hThread);
    writeEnd.reset(); // the read ends when the child's copy closes
    char buffer[4096];
    DWORD got = 0;
    // Draining before waiting keeps a child that prints a lot from blocking on a full pipe;
    // ReadFile fails once every write end is closed, which ends the loop.
    while (ReadFile(readEnd.get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
        run.output.append(buffer, got);
    WaitForSingleObject(process.get(), INFINITE);
    // Read only after the wait, so it holds the final exit code.
    GetExitCodeProcess(process.get(), &run.exitCode);
    return run;
}

} // namespace keelhold::test
