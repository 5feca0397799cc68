// CreateProcessW with the command line as it stands, started as Explorer would start it.
#include "platform/win32/Win32ProcessStarter.h"

#include "platform/win32/Handles.h"
#include "platform/win32/NativeSystem.h"
#include "platform/win32/Utf.h"

namespace keelhold {

bool Win32ProcessStarter::start(const std::string& commandLine, WindowStyle style) {
    if (commandLine.empty())
        return false;
    // CreateProcessW may write into the command line, so it gets its own copy. With no
    // application name the system resolves an unquoted program path that holds blanks.
    std::wstring command = toWide(commandLine);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = style == WindowStyle::NormalFocus ? SW_SHOWNORMAL : SW_HIDE;
    PROCESS_INFORMATION info{};
    // A 32-bit Keelhold on 64-bit Windows starts programs on Explorer's behalf as Explorer
    // does: System32 and bare names are the native ones, and the child gets the native
    // environment (Windows gives a 32-bit child its own values again).
    BOOL started = FALSE;
    if (runsUnderWow64()) {
        std::wstring environment = nativeEnvironmentBlock();
        const RedirectionOff off;
        started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                                 CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup,
                                 &info);
    } else {
        started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &startup, &info);
    }
    if (!started)
        return false;
    // Nothing waits for the program: its handles are closed at once.
    UniqueKernelHandle process(info.hProcess);
    UniqueKernelHandle thread(info.hThread);
    return true;
}

} // namespace keelhold
