// The setup commands over the real registry, settings and files, with no window.
#include "app/win32/SetupCommands.h"

#include <windows.h>

#include <shlobj.h>

#include <exception>
#include <vector>

#include "app/win32/HistoryEventLog.h"
#include "cli/Transfer.h"
#include "guard/Engine.h"
#include "guard/history/EventSource.h"
#include "guard/history/HistoryRecording.h"
#include "guard/Rights.h"
#include "guard/uninstall/Uninstall.h"
#include "platform/win32/GuardServiceControl.h"
#include "platform/win32/LogonStop.h"
#include "platform/win32/Utf.h"
#include "platform/win32/Win32Clock.h"
#include "platform/win32/Win32Environment.h"
#include "platform/win32/Win32FileSystem.h"
#include "platform/win32/Win32ProcessStarter.h"
#include "platform/win32/Win32Registry.h"
#include "platform/win32/Win32RegistryViews.h"
#include "platform/win32/Win32StartupFolders.h"
#include "platform/win32/Win32UserProfiles.h"
#include "registry/Ledger.h"
#include "registry/RegistrySettings.h"
#include "services/ExecutableInfo.h"
#include "services/Status.h"
#include "services/Text.h"
#include "services/UtcTime.h"
#include "ui/ProblemWords.h"

namespace keelhold {

namespace {

// A log-on instance in the middle of an alert ends once the alert is gone.
constexpr DWORD kStopWaitMs = 30000;

// What the guard meets goes into the report.
class ReportingProblems final : public ProblemReporter {
  public:
    explicit ReportingProblems(std::vector<std::string>& lines) : lines_(lines) {}
    void report(const Problem& problem) override {
        if (!forTheLogOnly(problem))
            lines_.push_back(describe(problem));
    }
    void report(const std::string&, const std::string& text) override { lines_.push_back(text); }

  private:
    std::vector<std::string>& lines_;
};

// The guard engine wired as the program wires it, without windows.
struct WiredEngine {
    std::vector<std::string> messages;
    Win32Registry registry;
    LedgerBackend backend{registry};
    FunctionEventPump pump;
    basReg reg{backend, pump, systemHasWow64View()};
    RegistrySettings settings{backend};
    Win32Environment env;
    Win32FileSystem fs;
    Win32ProcessStarter processes;
    Win32StartupFolders startupFolders;
    ReportingProblems problems{messages};
    Win32Clock clock;
    GuardState state;
    Engine ctx{
        reg,  settings, env, fs, processes, startupFolders, problems, clock, currentExecutable(),
        state};
    // What the setup does is kept in the history too, as the setup's doing.
    WindowsHistory history{env, problems};
    WiredEngine() { history.attach(ctx, HistoryActor::Setup); }
};

std::string versionWords(const Version& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
           std::to_string(v.revision);
}

// An install or an upgrade, told apart by the version the last setup of this scope left.
void recordInstall(WiredEngine& engine) {
    const std::string section(setting::SectionSettings);
    const std::string key = "InstalledVersion";
    const std::string now = versionWords(engine.ctx.exe.version);
    const std::string before = engine.settings.read(section, key, "");
    const Scope scope = mayChange(engine.ctx, Scope::Machine) ? Scope::Machine : Scope::User;
    if (before.empty() || before == now)
        recordSetup(engine.ctx, HistoryAction::Installed, scope, now);
    else
        recordSetup(engine.ctx, HistoryAction::Upgraded, scope, now, before);
    engine.settings.write(section, key, now);
}

void writeOut(const std::vector<std::string>& lines) {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!out || out == INVALID_HANDLE_VALUE)
        return;
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    DWORD written = 0;
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Beside standard output, which a setup program run without a console may not show. In
// UTF-16LE with a byte-order mark, as Notepad and the setup program read it.
void writeReportFile(const std::vector<std::string>& lines) {
    wchar_t temp[MAX_PATH + 1] = {};
    if (!GetTempPathW(MAX_PATH + 1, temp))
        return;
    const std::wstring path = std::wstring(temp) + L"Keelhold-uninstall.txt";
    UniqueKernelHandle file = adoptFileHandle(CreateFileW(
        path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return;
    std::wstring text = L"\xFEFF";
    for (const auto& line : lines)
        text += toWide(line) + L"\r\n";
    DWORD written = 0;
    WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written,
              nullptr);
}

std::string stampNow() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    char buf[32];
    wsprintfA(buf, "%04u-%02u-%02u %02u.%02u.%02u", st.wYear, st.wMonth, st.wDay, st.wHour,
              st.wMinute, st.wSecond);
    return buf;
}

int stopCommand() {
    switch (requestLogonStop(kStopWaitMs)) {
    case StopOutcome::Stopped:
        writeOut({"The log-on instance of this session has ended."});
        return 0;
    case StopOutcome::NoneRunning:
        writeOut({"No log-on instance runs in this session."});
        return 1;
    case StopOutcome::StillRunning:
        break;
    }
    writeOut({"The log-on instance of this session was asked to end but still runs."});
    return 2;
}

std::string ownExePath(const WiredEngine& engine) {
    return engine.ctx.exe.folder + "\\" + engine.ctx.exe.baseName + ".exe";
}

// Event Viewer takes the sentences of Keelhold's events from this copy. Only a setup with
// administrator rights may say so; a copy set up for one user without them still logs its
// events, only without their sentences, which is no reason to fail its setup.
void registerOwnEventSource(WiredEngine& engine) {
    if (probeEventSource(engine.registry) != kErrorSuccess) {
        writeOut({"Set up without administrator rights: Event Viewer shows Keelhold's events "
                  "without their sentences."});
        return;
    }
    if (const int32_t code = registerEventSource(engine.registry, ownExePath(engine)))
        writeOut({"Keelhold's event log source could not be registered (" + codeText(code) + ")."});
}

int registerCommand() {
    WiredEngine engine;
    registerOwnEventSource(engine);
    recordInstall(engine);
    if (pointOwnRunValueHere(engine.ctx))
        return 0;
    writeOut({"Keelhold's own Run value could not be pointed at " + engine.ctx.exe.folder + "."});
    return 1;
}

int uninstallCommand() {
    std::vector<std::string> lines;
    int code = 1;
    if (requestLogonStop(kStopWaitMs) == StopOutcome::StillRunning) {
        lines.push_back("Uninstall stopped: the log-on instance of this session did not end; "
                        "nothing was changed.");
    } else {
        WiredEngine engine;
        UninstallPlace place{engine.history.files(), {}, stampNow(), otherUserProfiles()};
        place.keptRecordsDocument = [&](const std::vector<KeptRecord>& records,
                                        std::vector<std::string>& inexact) {
            return cli::keptRecordsJson(engine.ctx, records, isoUtc(systemUtcSeconds()), inexact);
        };
        if (auto documents = engine.startupFolders.folderPath(CSIDL_PERSONAL))
            place.documentsFolder = *documents;
        else if (auto profile = engine.env.get("USERPROFILE"))
            place.documentsFolder = *profile;
        UninstallReport report = uninstallKeelhold(engine.ctx, place);
        lines = std::move(report.lines);
        lines.insert(lines.end(), engine.messages.begin(), engine.messages.end());
        code = report.completed ? 0 : 1;
        if (report.completed)
            recordSetup(engine.ctx, HistoryAction::Uninstalled,
                        mayChange(engine.ctx, Scope::Machine) ? Scope::Machine : Scope::User,
                        versionWords(engine.ctx.exe.version));
        // Kept while the files stay; a source left behind only costs a registry key.
        if (report.completed)
            if (const int32_t failed = removeEventSource(engine.registry, ownExePath(engine)))
                lines.push_back("Keelhold's event log source could not be removed (" +
                                codeText(failed) + ").");
    }
    writeOut(lines);
    writeReportFile(lines);
    return code;
}

} // namespace

// The all-users setup's guard service: registered to run this copy, and started.
int installServiceCommand() {
    const ExecutableInfo self = currentExecutable();
    const std::string program = self.folder + "\\" + self.baseName + ".exe";
    if (const int32_t code = installGuardService(toWide(program))) {
        writeOut({"The guard service could not be registered (" + codeText(code) + ")."});
        return 1;
    }
    if (const int32_t code = startGuardService(kStopWaitMs)) {
        writeOut({"The guard service was registered but did not start (" + codeText(code) + ")."});
        return 1;
    }
    writeOut({"The guard service \"Keelhold Guard\" runs " + program + "."});
    return 0;
}

// How one step on the guard service ended, said on standard output: 0 and what stands now,
// or 1 and why not.
int serviceStep(int32_t code, const std::string& failed, const std::string& done) {
    if (code) {
        writeOut({"The guard service " + failed + " (" + codeText(code) + ")."});
        return 1;
    }
    writeOut({"The guard service " + done + "."});
    return 0;
}

std::optional<int> runSetupCommand(const std::string& args) {
    const std::string command = foldCase(trim(args));
    if (command == "/installservice")
        return installServiceCommand();
    if (command == "/startservice")
        return serviceStep(startGuardService(kStopWaitMs), "did not start", "runs");
    if (command == "/stopservice")
        return serviceStep(stopGuardService(kStopWaitMs), "did not stop", "is not running");
    if (command == "/removeservice")
        return serviceStep(removeGuardService(kStopWaitMs), "could not be removed",
                           "is not registered");
    if (command == "/stop")
        return stopCommand();
    if (command == "/register")
        return registerCommand();
    if (command == "/uninstall")
        return uninstallCommand();
    return std::nullopt;
}

} // namespace keelhold
