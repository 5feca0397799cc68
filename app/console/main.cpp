// keelholdc.exe: Keelhold's command line. Wires the platform layer and the guard engine for a
// console, without a window, and hands the arguments to the portable commands of cli/.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "app/win32/GuardPipe.h"
#include "app/win32/HistoryEventLog.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "guard/Engine.h"
#include "platform/win32/Handles.h"
#include "platform/win32/LogonStop.h"
#include "platform/win32/Utf.h"
#include "platform/win32/Win32Clock.h"
#include "platform/win32/Win32Environment.h"
#include "platform/win32/Win32FileFacts.h"
#include "platform/win32/Win32FileSystem.h"
#include "platform/win32/Win32ProcessStarter.h"
#include "platform/win32/Win32Registry.h"
#include "platform/win32/Win32Services.h"
#include "platform/win32/Win32TaskScheduler.h"
#include "platform/win32/Win32RegistryViews.h"
#include "platform/win32/Win32StartupFolders.h"
#include "registry/Ledger.h"
#include "registry/UserHive.h"
#include "ui/ProblemWords.h"
#include "ui/ServiceActions.h"
#include "registry/RegistrySettings.h"
#include "registry/basReg.h"

using namespace keelhold;

namespace {

// What the console's control handler and the command share. The handler runs on a thread of
// its own that the system starts.
std::atomic<bool> holding{false};
std::atomic<bool> interruptedFlag{false};
HANDLE commandEnded = nullptr; // set once the command has finished

BOOL WINAPI onConsoleControl(DWORD event) {
    if (!holding)
        return FALSE; // nothing is being changed: the default, which ends the program
    interruptedFlag = true;
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    // A closed console, a log-off or a shutdown ends the process once this returns: the
    // change in progress gets the seconds the system grants to finish.
    if (commandEnded)
        WaitForSingleObject(commandEnded, 4000);
    return TRUE;
}

bool isConsole(HANDLE h) {
    DWORD mode = 0;
    return h && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

// UTF-8 to a console window as wide text, whatever its code page; to a pipe or a file as the
// bytes themselves.
void writeText(DWORD stream, std::string_view text) {
    const HANDLE h = GetStdHandle(stream);
    if (!h || h == INVALID_HANDLE_VALUE)
        return;
    if (isConsole(h)) {
        const std::wstring wide = toWide(text);
        std::wstring_view rest(wide);
        while (!rest.empty()) {
            size_t n = std::min<size_t>(rest.size(), 8192);
            if (n < rest.size() && n > 1 && rest[n - 1] >= 0xD800 && rest[n - 1] <= 0xDBFF)
                --n; // a surrogate pair stays whole
            DWORD written = 0;
            if (!WriteConsoleW(h, rest.data(), static_cast<DWORD>(n), &written, nullptr) ||
                written == 0)
                return;
            rest.remove_prefix(written);
        }
        return;
    }
    while (!text.empty()) {
        DWORD written = 0;
        const auto n = static_cast<DWORD>(std::min<size_t>(text.size(), 1 << 20));
        if (!WriteFile(h, text.data(), n, &written, nullptr) || written == 0)
            return;
        text.remove_prefix(written);
    }
}

class Win32Console final : public cli::Console {
  public:
    void out(std::string_view text) override { writeText(STD_OUTPUT_HANDLE, text); }
    void err(std::string_view text) override { writeText(STD_ERROR_HANDLE, text); }

    bool interactive() const override { return isConsole(GetStdHandle(STD_INPUT_HANDLE)); }

    std::optional<std::string> readLine() override {
        const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
        if (!isConsole(in))
            return std::nullopt;
        std::wstring line;
        wchar_t c = 0;
        DWORD got = 0;
        while (ReadConsoleW(in, &c, 1, &got, nullptr) && got == 1) {
            if (c == L'\n')
                return toUtf8(line);
            if (c != L'\r')
                line += c;
        }
        return line.empty() ? std::nullopt : std::optional<std::string>(toUtf8(line));
    }

    std::optional<std::string> readAll(size_t most) override {
        const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
        if (!in || in == INVALID_HANDLE_VALUE)
            return std::nullopt;
        if (isConsole(in)) {
            // Typed text ends with Ctrl+Z, as Windows' own tools read it.
            std::wstring text;
            wchar_t buffer[4096];
            DWORD got = 0;
            while (text.size() < most && ReadConsoleW(in, buffer, 4096, &got, nullptr) && got > 0) {
                text.append(buffer, got);
                if (const size_t end = text.find(L'\x1A'); end != std::wstring::npos) {
                    text.resize(end);
                    break;
                }
            }
            return toUtf8(text);
        }
        std::string bytes;
        char buffer[65536];
        while (bytes.size() < most) {
            DWORD got = 0;
            const auto want = static_cast<DWORD>(std::min(sizeof buffer, most - bytes.size()));
            if (!ReadFile(in, buffer, want, &got, nullptr))
                return GetLastError() == ERROR_BROKEN_PIPE ? std::optional<std::string>(bytes)
                                                           : std::nullopt;
            if (got == 0)
                return bytes;
            bytes.append(buffer, got);
        }
        return bytes;
    }

    void holdInterrupts() override { holding = true; }
    bool interrupted() const override { return interruptedFlag; }
};

// The time now in UTC, as ISO 8601.
std::string utcNow() {
    SYSTEMTIME st;
    GetSystemTime(&st);
    char buf[32];
    wsprintfA(buf, "%04u-%02u-%02uT%02u:%02u:%02uZ", st.wYear, st.wMonth, st.wDay, st.wHour,
              st.wMinute, st.wSecond);
    return buf;
}

// The executable Keelhold's own Run value starts: Keelhold.exe beside this program, so that
// the own value is recognised (and left out of the lists) as the main window does.
ExecutableInfo keelholdBesideThis() {
    ExecutableInfo exe = currentExecutable();
    exe.baseName = std::string(kAppName);
    return exe;
}

int run(const std::vector<std::string>& args) {
    Win32Console console;
    cli::ConsoleUserInterface ui(console, false);
    cli::ConsoleProblems problems(ui);
    Win32Registry registry;
    // Where the guard service guards this user, the user's state is where only the service
    // writes: it is read there, and every change is asked of the service.
    Win32GuardServiceLink serviceLink;
    const ServiceGuarding guarding = serviceGuardsCaller(serviceLink);
    const std::string& serviceSid = guarding.sid;
    UserHiveBackend protectedState(registry, serviceSid, UserState::Protected);
    RegistryBackend& own =
        serviceSid.empty() ? static_cast<RegistryBackend&>(registry) : protectedState;
    // What Keelhold writes into its own places is kept in the ledger.
    LedgerBackend backend(own);
    // The first start of this version takes what stands as the user's; a ledger another
    // program deleted is told, not rebuilt.
    if (const int32_t code = serviceSid.empty() ? startLedger(backend) : 0)
        problems.report("ledger:" + std::to_string(code), ledgerProblemText(code));
    FunctionEventPump pump;
    basReg reg(backend, pump, systemHasWow64View());
    RegistrySettings settings(backend);
    Win32Environment env;
    Win32FileSystem fs;
    Win32ProcessStarter processes;
    Win32StartupFolders startupFolders;
    Win32Clock clock;
    GuardState state;
    Engine ctx{
        reg,  settings, env, fs, processes, startupFolders, problems, clock, keelholdBesideThis(),
        state};
    // Startup tasks and services are listed beside the Run keys.
    Win32TaskScheduler taskScheduler;
    Win32Services serviceManager;
    ctx.tasks = &taskScheduler;
    ctx.services = &serviceManager;
    ServiceActions serviceActions(serviceLink);
    if (!serviceSid.empty())
        ctx.actionsBy = &serviceActions;
    Win32FileFacts facts(false);
    // What the commands change is kept in the history, as the console's doing.
    WindowsHistory history(env, problems, guarding.dataFolder, serviceSid);
    history.attach(ctx, HistoryActor::Console);
    cli::CliHost host{ctx, ui, console, facts, history.files(), logonInstanceRuns, utcNow};
    host.service = &serviceLink;
    return cli::runCommandLine(host, args);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    // Text to a console window is written wide; this serves what reads the console as bytes.
    // The console's own code page is given back at the end: it outlives this program.
    const UINT codePage = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
    const UniqueKernelHandle ended(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    commandEnded = ended.get();
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
    int code = cli::exit_code::Failed;
    try {
        std::vector<std::string> args;
        for (int i = 1; i < argc; ++i)
            args.push_back(toUtf8(argv[i]));
        code = run(args);
    } catch (...) {
        writeText(STD_ERROR_HANDLE, "keelholdc: an unexpected error ended the command.\n");
    }
    if (codePage)
        SetConsoleOutputCP(codePage);
    SetEvent(commandEnded);
    return code;
}
