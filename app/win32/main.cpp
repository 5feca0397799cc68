// Keelhold.exe: wires the platform services, the guard engine and the windows, and runs the
// message loop of the one user-interface thread.
#include <windows.h>

#include <commctrl.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "guard/history/HistoryRecording.h"
#include "guard/Engine.h"
#include "guard/Locations.h"
#include "services/ExecutableInfo.h"
#include "app/win32/AlertWindow.h"
#include "app/win32/GuardServiceMain.h"
#include "app/win32/HistoryEventLog.h"
#include "app/win32/MainWindow.h"
#include "app/win32/GuardPipe.h"
#include "app/win32/NotifyIcon.h"
#include "guard/launcher/ProgramFile.h"
#include "platform/win32/Win32EntryShell.h"
#include "platform/win32/Win32FileFacts.h"
#include "ui/GuardTray.h"
#include "guard/LocationNames.h"
#include "platform/win32/Handles.h"
#include "app/win32/SetupCommands.h"
#include "platform/win32/GuardServiceControl.h"
#include "platform/win32/LogonStop.h"
#include "platform/win32/NativeSystem.h"
#include "platform/win32/Utf.h"
#include "platform/win32/Win32Clock.h"
#include "platform/win32/Win32Environment.h"
#include "platform/win32/Win32FileSystem.h"
#include "platform/win32/Win32Journal.h"
#include "platform/win32/Win32LocationWatcher.h"
#include "platform/win32/Win32ProcessStarter.h"
#include "platform/win32/Win32RunningPrograms.h"
#include "platform/win32/Win32Registry.h"
#include "platform/win32/Win32RegistryViews.h"
#include "platform/win32/Win32Services.h"
#include "platform/win32/Win32TaskScheduler.h"
#include "platform/win32/Win32SocketApi.h"
#include "platform/win32/Win32StartupFolders.h"
#include "platform/win32/Win32Timer.h"
#include "app/win32/Win32UserInterface.h"
#include "app/win32/WindowPump.h"
#include "registry/Ledger.h"
#include "registry/RegistrySettings.h"
#include "registry/basReg.h"
#include "net/modNetSocket.h"
#include "support/ProgramSupport.h"
#include "support/UrlPageReader.h"
#include "services/Text.h"
#include "ui/Alert.h"
#include "ui/GuardSwitchButton.h"
#include "ui/WindowContext.h"
#include "ui/MainController.h"
#include "ui/ProblemWords.h"
#include "ui/ServiceActions.h"
#include "ui/ServiceAgent.h"
#include "platform/win32/Win32LocalTime.h"
#include "registry/UserHive.h"
#include "ui/ProblemNotices.h"

using namespace keelhold;

namespace {

// The text after the program's path on the command line, leading blanks skipped.
std::string argumentString() {
    const wchar_t* p = GetCommandLineW();
    if (*p == L'"') {
        ++p;
        while (*p && *p != L'"')
            ++p;
        if (*p)
            ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t')
            ++p;
    }
    while (*p == L' ' || *p == L'\t')
        ++p;
    return toUtf8(p);
}

// The length of one second of the program's timing. The product's second is 1000 ms. The
// copy built for the test suite alone (KEELHOLD_TEST_TIMINGS, in <build>/test-bin) reads
// KEELHOLD_TEST_SECOND_MS (1 to 1000) to run the check period, the alert countdown and the
// pauses at close faster.
uint32_t secondMs([[maybe_unused]] const Environment& env) {
#ifdef KEELHOLD_TEST_TIMINGS
    if (auto v = env.get("KEELHOLD_TEST_SECOND_MS")) {
        const long ms = std::strtol(v->c_str(), nullptr, 10);
        if (ms >= 1 && ms <= 1000)
            return static_cast<uint32_t>(ms);
    }
#endif
    return 1000;
}

Date today() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return Date{st.wYear, st.wMonth, st.wDay};
}

// The elevated Keelhold's one request to the service ("/serviceallow <token> [change]"): the
// outcome told only where it was not done.
int askServiceToAllow(const std::string& args) {
    std::vector<std::string> words;
    for (size_t at = 0; at < args.size();) {
        const size_t next = args.find(' ', at);
        const std::string word = args.substr(at, next == std::string::npos ? next : next - at);
        if (!word.empty())
            words.push_back(word);
        at = next == std::string::npos ? args.size() : next + 1;
    }
    const bool change = words.size() == 3 && words[2] == "change";
    if ((words.size() != 2 && !change) || words[1].size() != 64)
        return 2;
    Win32GuardServiceLink link;
    const std::string refused = allowThroughService(link, words[1], change);
    if (refused.empty())
        return 0;
    MessageBoxW(nullptr, toWide("The entry was not allowed. " + refused).c_str(), L"Keelhold",
                MB_OK | MB_ICONWARNING);
    return 1;
}

int run() {
    // One log-on instance per session, however many of Keelhold's own Run values start one
    // (the machine's and the user's): "Local\" names a session's own object.
    const std::string args = argumentString();
    UniqueKernelHandle logonInstance;
    // A setup program asks the log-on instance to end before it replaces the files, and waits
    // until this event is gone: it is closed last, once everything else has ended. Held from
    // the start, so that a request made while the first check runs is not missed.
    UniqueKernelHandle stopRequest;
    if (isLogonArgument(args) || isResumeArgument(args)) {
        logonInstance.reset(CreateMutexW(nullptr, TRUE, kLogonInstanceMutexName));
        if (logonInstance && GetLastError() == ERROR_ALREADY_EXISTS)
            return 0;
        stopRequest = openLogonStopEvent();
    }
    INITCOMMONCONTROLSEX icc{sizeof icc,
                             ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);

    WindowPump pump;
    Win32Clock clock;
    Win32Registry registry;
    // Where the guard service guards this user, the user's state is where only the service
    // writes: this instance reads it there (every change goes through the service) and, at
    // log-on, is the service's agent.
    Win32GuardServiceLink serviceLink(1500);
    const ServiceGuarding guarding = serviceGuardsCaller(serviceLink);
    const std::string& agentSid = guarding.sid;
    UserHiveBackend protectedState(registry, agentSid, UserState::Protected);
    RegistryBackend& own =
        agentSid.empty() ? static_cast<RegistryBackend&>(registry) : protectedState;
    // What Keelhold writes into its own places is kept in the ledger.
    LedgerBackend backend(own);
    // The Run keys' 32-bit view exists on 64-bit Windows.
    basReg reg(backend, pump, systemHasWow64View());
    // Often enough for a window that stays live to the eye.
    reg.paceEvents(clock, 15);
    RegistrySettings settings(backend);
    Win32Environment env;
    Win32FileSystem fs;
    Win32ProcessStarter processes;
    Win32StartupFolders startupFolders;
    GuardState state;
    WindowState windowState;
    EntryList lstEntry;
    TextHolder Label1("Programs List :");
    TextHolder btnenable(guardSwitchCaption(false));

    const uint32_t second = secondMs(env);
    MainWindow window(lstEntry, Label1, btnenable, &pump);
    if (!window.hwnd())
        return 1;
    window.onClosed([] { PostQuitMessage(0); });
    Win32UserInterface ui([&window] { return window.hwnd(); });

    AlertWindow alertWindow;
    Win32Timer alertTimer;
    frmAlert alert(alertWindow, alertTimer, settings, pump, clock, ui, windowState,
                   AlertTimings{second, second == 1000 ? 8u : 0u});

    // What the guard meets and cannot do is told without waiting for anyone, and logged.
    Win32Journal journal;
    ProblemNotices problems(alert, journal);
    // The first start of this version takes what stands in Keelhold's places as the user's.
    // A ledger another program deleted is told at once, not rebuilt.
    if (const int32_t code = agentSid.empty() ? startLedger(backend) : 0)
        problems.report("ledger:" + std::to_string(code), ledgerProblemText(code));

    // Scheduled tasks and services: guarded in log-on mode, listed and switched in the window.
    Win32TaskScheduler taskScheduler;
    Win32Services serviceManager;
    Win32RunningPrograms runningPrograms;
    // Program files' facts: the list's, and a changed allowed entry's signers.
    Win32FileFacts fileFacts;
    Engine engine{reg,
                  settings,
                  env,
                  fs,
                  processes,
                  startupFolders,
                  problems,
                  clock,
                  currentExecutable(),
                  state,
                  &taskScheduler,
                  &serviceManager,
                  &runningPrograms};
    engine.files = &fileFacts;
    // The protected store is the service's to write: the window's actions are asked of it.
    ServiceActions serviceActions(serviceLink);
    if (!agentSid.empty())
        engine.actionsBy = &serviceActions;
    // Every change is kept in the history of its scope, and told to the event log.
    WindowsHistory history(env, problems, guarding.dataFolder, agentSid);
    history.attach(engine, isLogonArgument(args) || isResumeArgument(args) ? HistoryActor::Guard
                                                                           : HistoryActor::User);
    alert.onAlertHidden([&engine](const std::string& name, const std::string& hidden) {
        EntryRow what;
        what.name = name;
        what.command = hidden;
        recordEntryChange(engine, HistoryAction::Hidden, what, HistoryActor::User);
    });
    WindowContext ctx{engine, ui, alert, pump, windowState, lstEntry, Label1, btnenable};
    const std::string self = "\"" + engine.exe.folder + "\\" + engine.exe.baseName + ".exe\"";
    // A flood of blocked entries is told in one alert, whose button opens the Appeared view.
    alert.setFloodAction([&processes, self] {
        processes.start(self + " " + kAppearedArgument, WindowStyle::NormalFocus);
    });

    // The socket service of the update check's page reader (notifications by window message).
    Win32SocketApi sockets;
    modNetSocket socketService(sockets);
    socketService.MessageBox = [&ui](const std::string& text, const std::string& title) {
        ui.messageBox(text, title, MessageIcon::None);
    };
    SupportContext support{settings,
                           fs,
                           processes,
                           ui,
                           alert,
                           engine.exe,
                           today,
                           [&] {
                               return std::unique_ptr<PageReader>(
                                   std::make_unique<UrlPageReader>(socketService, pump, clock));
                           },
                           [&window] { PostMessageW(window.hwnd(), WM_CLOSE, 0, 0); }};
    support.background = isLogonArgument(args) || isResumeArgument(args);
    SupportHooks hooks;
    hooks.fnCheckForUpdate = [&support](const std::string& exeFileName) {
        fnCheckForUpdate(support, exeFileName);
    };
    hooks.updateClick = [&support] { checkForUpdateCommand(support); };
    hooks.abt1Click = [&support] { aboutHelpCommand(support); };
    hooks.websiteClick = [&support] { websiteCommand(support); };
    hooks.submiterrClick = [&support] { submitErrorCommand(support); };

    // The list's program facts, read behind the list by a worker thread.
    window.setFacts(fileFacts, [&env, &fs](const EntryRow& row) {
        return programPathOf(env, fs, row.rawData);
    });
    if (!support.background)
        window.prepareFacts();
    // An entry's alert names its program's file, where it was written and its publisher
    // (the version resource only: quick, whatever the file).
    alert.setEntryDescriber([&env, &fs](const EntryRow& row) {
        AlertEntryFacts facts;
        facts.programPath = programPathOf(env, fs, row.rawData);
        facts.location = shownLocation(row);
        facts.placedInFolder = !row.takenFrom.empty();
        if (!facts.programPath.empty() && fs.exists(facts.programPath))
            facts.publisher = companyNameOf(nativeAccessPath(toWide(facts.programPath)));
        return facts;
    });

    // While the log-on instance guards, its icon sits in the notification area.
    std::unique_ptr<NotifyIcon> notifyIcon;
    GuardTray tray(alert, GuardTray::Actions{[&processes, self] {
                                                 processes.start(self, WindowStyle::NormalFocus);
                                             },
                                             [] { PostQuitMessage(0); },
                                             [&notifyIcon] {
                                                 if (notifyIcon)
                                                     notifyIcon->updateToolTip();
                                             }});
    if ((isLogonArgument(args) || isResumeArgument(args)) &&
        settings.read(std::string(setting::SectionSettings), std::string(setting::KeyEnabled),
                      "") == setting::True) {
        notifyIcon = std::make_unique<NotifyIcon>(tray);
        notifyIcon->show();
    }

    Win32EntryShell entryShell;
    Win32Timer checkTimer;
    // Log-on mode also checks within milliseconds of a change to a Run key or Startup folder.
    Win32Timer changeTimer;
    Win32LocationWatcher watcher(pump.messages());
    MainController controller(ctx, window, checkTimer, alert, hooks,
                              MainTimings{10 * second, second});
    controller.watchForChanges(watcher, changeTimer);
    controller.setEntryShell(&entryShell);
    Win32Timer agentTimer;
    ServiceAgent agent(ctx, serviceLink, agentTimer, localDateTimeText);
    if (!agentSid.empty())
        controller.serveAsAgent(agent);
    window.setController(&controller);
    controller.Form_Load(args);
    if (controller.logonMode() && stopRequest) {
        // Through the main loop's end, so that the notification icon goes with the program.
        pump.watchHandle(stopRequest.get(), [] { PostQuitMessage(0); });
    }
    const int code = pump.run();
    // Ended from the tray or by a setup program: the service is told, so that it does not
    // warn the next agent.
    if (controller.logonMode() && controller.agentMode())
        agent.stop();
    window.setController(nullptr);
    return code;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    try {
        const std::string args = argumentString();
        if (foldCase(trim(args)) == kServiceArgument)
            return runGuardService();
        if (auto code = runSetupCommand(args))
            return *code;
        if (foldCase(trim(args)).rfind(kServiceAllowArgument, 0) == 0)
            return askServiceToAllow(trim(args));
        return run();
    } catch (const std::exception& e) {
        MessageBoxW(nullptr, toWide(e.what()).c_str(), L"Keelhold", MB_OK);
    } catch (...) {
    }
    return 1;
}
