// The guard service's process: its status towards the service manager, the platform's
// services for the engines, and the loop that checks each part when its places change.
#include "app/win32/GuardServiceMain.h"

#include <windows.h>

#include <wtsapi32.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "app/win32/GuardPipe.h"
#include "app/win32/HistoryEventLog.h"
#include "guard/service/AgentMailbox.h"
#include "guard/service/GuardService.h"
#include "guard/service/ServiceRequests.h"
#include "platform/win32/GuardServiceControl.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Utf.h"
#include "platform/win32/Win32Clock.h"
#include "platform/win32/Win32Environment.h"
#include "platform/win32/Win32FileFacts.h"
#include "platform/win32/Win32FileSystem.h"
#include "platform/win32/Win32Journal.h"
#include "platform/win32/Win32LocationWatcher.h"
#include "platform/win32/Win32MessagePump.h"
#include "platform/win32/Win32ProcessStarter.h"
#include "platform/win32/Win32Registry.h"
#include "platform/win32/Win32RegistryViews.h"
#include "platform/win32/Win32RunningPrograms.h"
#include "platform/win32/Win32Services.h"
#include "platform/win32/Win32StartupFolders.h"
#include "platform/win32/Win32TaskScheduler.h"
#include "ui/ProblemWords.h"

namespace keelhold {

namespace {

// Every part is checked this often whatever the notifications said: a key that could not be
// watched, a hive that came without a notification.
constexpr DWORD kPeriodMs = 10000;
constexpr DWORD kStopHintMs = 10000;
constexpr DWORD kPipeSweepMs = 1000;

// What the service meets is kept in its own log beside the machine's history, and in the
// event log; nobody waits for it.
class JournalProblems final : public ProblemReporter {
  public:
    explicit JournalProblems(Journal& journal) : journal_(journal) {}
    void report(const Problem& problem) override {
        journal_.write(problemCause(problem), describe(problem));
    }
    void report(const std::string& cause, const std::string& text) override {
        if (told_.insert(cause).second)
            journal_.write(cause, text);
    }
    void note(const std::string& cause, const std::string& text) override { report(cause, text); }

  private:
    Journal& journal_;
    std::set<std::string> told_;
};

// What the parts met, told in the service's log once per check and user: the history keeps
// each entry (counted where one program floods it), and a flood must not become thousands of
// log lines and events.
class ServiceLog final : public ServiceSink {
  public:
    explicit ServiceLog(Journal& journal) : journal_(journal) {}
    void announce(const std::string& sid, std::vector<Newcomer> newcomers) override {
        if (newcomers.empty())
            return;
        std::string names;
        const size_t shown = std::min<size_t>(newcomers.size(), 3);
        for (size_t i = 0; i < shown; ++i)
            names += (i ? ", \"" : "\"") + newcomers[i].entry.name + "\"";
        if (newcomers.size() > shown)
            names += " and " + std::to_string(newcomers.size() - shown) + " more";
        journal_.write(owner(sid), "took out " + names);
    }
    void tellTampering(const std::string& sid, std::vector<Tampering> changes) override {
        journal_.write(owner(sid), std::to_string(changes.size()) +
                                       " change(s) another program made in Keelhold's places");
    }
    void tellFighter(const std::string& sid, Fighter fighter) override {
        journal_.write(owner(sid),
                       "\"" + fighter.entry.name + "\" is written back again and again");
    }

  private:
    static std::string owner(const std::string& sid) {
        return sid.empty() ? "all users" : "user " + sid;
    }
    Journal& journal_;
};

class ServiceRun {
  public:
    ServiceRun()
        : stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          nudge_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

    static void WINAPI serviceMain(DWORD, LPWSTR*);

  private:
    static DWORD WINAPI control(DWORD code, DWORD eventType, void*, void* context);
    void setState(DWORD state, DWORD exitCode = NO_ERROR, DWORD waitHint = 0);
    void guard();

    SERVICE_STATUS_HANDLE status_ = nullptr;
    UniqueKernelHandle stop_;
    // A session logged on or off: the users' hives are looked at again at once.
    UniqueKernelHandle nudge_;
};

ServiceRun* theRun = nullptr;

void ServiceRun::setState(DWORD state, DWORD exitCode, DWORD waitHint) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted =
        state == SERVICE_RUNNING
            ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_SESSIONCHANGE
            : 0;
    status.dwWin32ExitCode = exitCode;
    status.dwWaitHint = waitHint;
    SetServiceStatus(status_, &status);
}

DWORD WINAPI ServiceRun::control(DWORD code, DWORD eventType, void*, void* context) {
    auto* run = static_cast<ServiceRun*>(context);
    switch (code) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        run->setState(SERVICE_STOP_PENDING, NO_ERROR, kStopHintMs);
        SetEvent(run->stop_.get());
        return NO_ERROR;
    case SERVICE_CONTROL_SESSIONCHANGE:
        // A log-on loads the user's hive before the shell reads it; a log-off is the last
        // sweep of the user's places before the hive goes.
        if (eventType == WTS_SESSION_LOGON || eventType == WTS_SESSION_LOGOFF)
            SetEvent(run->nudge_.get());
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI ServiceRun::serviceMain(DWORD, LPWSTR*) {
    ServiceRun& run = *theRun;
    run.status_ = RegisterServiceCtrlHandlerExW(kServiceNameWide, &ServiceRun::control, &run);
    if (!run.status_)
        return;
    run.setState(SERVICE_START_PENDING, NO_ERROR, 30000);
    try {
        run.guard();
        run.setState(SERVICE_STOPPED);
    } catch (const std::exception&) {
        // Ended by a fault: the service manager's failure actions start it again.
        run.setState(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR);
    }
}

void ServiceRun::guard() {
    Win32Environment env;
    const DataFolders folders = dataFolders(env);
    const int32_t folderCode = folders.machine.empty()
                                   ? ERROR_PATH_NOT_FOUND
                                   : protectServiceFolder(toWide(folders.machine));
    Win32Journal journal(folders.machine.empty() ? std::wstring()
                                                 : toWide(folders.machine + "\\Service.log"));
    JournalProblems problems(journal);
    ServiceLog log(journal);
    // Told, and the guard goes on: what a user could change there is the history, never what
    // the guard decides by.
    if (folderCode)
        problems.report("service-folder:" + std::to_string(folderCode),
                        "Keelhold's service could not close its folder " + folders.machine +
                            " to users (" + codeText(folderCode) + ").");
    if (const int32_t code = protectServiceState())
        problems.report("service-state:" + std::to_string(code),
                        "Keelhold's service could not close its registry key to users (" +
                            codeText(code) + ").");

    Win32MessagePump pump;
    Win32Registry registry;
    Win32Clock clock;
    Win32FileSystem fs;
    Win32ProcessStarter processes;
    Win32StartupFolders machineFolders;
    Win32TaskScheduler tasks;
    Win32Services services;
    Win32RunningPrograms running;
    Win32FileFacts facts;
    const std::unique_ptr<DurableFileSystem> historyFiles = makeDurableFileSystem();
    HistoryEventLog eventLog;
    ServiceSystem system{registry,
                         pump,
                         systemHasWow64View(),
                         env,
                         fs,
                         processes,
                         problems,
                         clock,
                         currentExecutable(),
                         machineFolders,
                         {}};
    system.tasks = &tasks;
    system.services = &services;
    system.running = &running;
    system.files = &facts;
    system.historyFiles = historyFiles.get();
    system.dataFolder = folders.machine;
    system.historySink = &eventLog;

    // What the parts meet goes into the log and waits for each user's agent.
    GuardService* served = nullptr;
    AgentMailbox mailbox(
        clock, [&served] { return served ? served->users() : std::vector<std::string>{}; });
    if (historyFiles && !folders.machine.empty())
        mailbox.keepIn(*historyFiles, folders.machine);
    ServiceSinks sinks({&log, &mailbox});
    GuardService service(system, sinks);
    served = &service;
    // The sessions ask over the pipe; who asks is the connection's caller, never the message's.
    GuardPipeServer pipe(
        pump, [&service, &mailbox](const Caller& caller, const PipeMessage& request) {
            std::string op;
            ServiceFields fields;
            for (const auto& [name, value] : request.fields) {
                if (name == "op")
                    op = value;
                else
                    fields.emplace_back(name, value);
            }
            ServiceAnswer answer;
            try {
                answer = answerRequest(service, mailbox, caller, op, fields);
            } catch (const std::exception& e) {
                // One request that fails leaves the guard and the other sessions as they are.
                answer = {};
                answer.status = Status::failed(kErrorCanNotComplete, Step::None, {});
                answer.fields.emplace_back("reason", e.what());
            }
            PipeMessage reply;
            reply.type = static_cast<uint16_t>(PipeMessageType::Reply);
            reply.set("code", std::to_string(answer.status.code));
            // Names and commands come from the registry: a value that is not valid UTF-8 would
            // make the whole answer unsendable.
            for (const auto& [name, value] : answer.fields)
                reply.set(name, pipeText(value));
            return reply;
        });
    if (const int32_t code = pipe.start())
        problems.report("service-pipe:" + std::to_string(code),
                        "Keelhold's service could not open its pipe for the sessions (" +
                            codeText(code) + "); it guards on, and the sessions cannot ask it.");
    bool machineDirty = true;
    bool hivesDirty = true;
    std::set<std::string> usersDirty;
    Win32LocationWatcher machineWatch(pump);
    machineWatch.start(service.machine().watched(), [&] { machineDirty = true; });
    Win32LocationWatcher hivesWatch(pump);
    hivesWatch.start(WatchedLocations{{KeyRef{kHkeyUsers, "", RegView::Native}}, {}, {}},
                     [&] { hivesDirty = true; });
    std::map<std::string, std::unique_ptr<Win32LocationWatcher>> userWatch;
    bool stopping = false;
    pump.watchHandle(stop_.get(), [&] { stopping = true; });
    // A log-on or log-off: the hives are looked at again, and every user's places swept (the
    // last sweep of a user who logs off comes before the hive goes).
    pump.watchHandle(nudge_.get(), [&] {
        hivesDirty = true;
        for (const std::string& sid : service.users())
            usersDirty.insert(sid);
    });
    setState(SERVICE_RUNNING);
    ULONGLONG lastFull = GetTickCount64();

    while (!stopping) {
        try {
            if (std::exchange(hivesDirty, false)) {
                const std::vector<std::string> before = service.users();
                for (const std::string& sid : service.followHives()) {
                    protectUserState(sid);
                    if (!folders.machine.empty())
                        protectUserFolder(toWide(folders.machine), sid);
                }
                std::map<std::string, std::unique_ptr<Win32LocationWatcher>> kept;
                for (const std::string& sid : service.users()) {
                    auto it = userWatch.find(sid);
                    if (it != userWatch.end()) {
                        kept.emplace(sid, std::move(it->second));
                        continue;
                    }
                    auto watch = std::make_unique<Win32LocationWatcher>(pump);
                    watch->start(service.user(sid)->watched(),
                                 [&usersDirty, sid] { usersDirty.insert(sid); });
                    kept.emplace(sid, std::move(watch));
                }
                userWatch = std::move(kept);
                // A session that ended took its agent with it: the next log-on's agent is not
                // told of an agent ended early.
                for (const std::string& sid : before)
                    if (!service.user(sid))
                        mailbox.loggedOff(sid);
            }
            if (std::exchange(machineDirty, false))
                service.checkMachine();
            for (const std::string& sid : std::exchange(usersDirty, {}))
                service.checkUser(sid);
        } catch (const std::exception& e) {
            problems.report(std::string("service: ") + e.what(),
                            std::string("Keelhold's service check stopped early: ") + e.what());
        }
        if (stopping)
            break;
        // A second at a time, so that no connection to the pipe is held for long.
        pump.waitAndProcess(kPipeSweepMs);
        pipe.sweep();
        if (GetTickCount64() - lastFull >= kPeriodMs) {
            lastFull = GetTickCount64();
            machineDirty = true;
            hivesDirty = true;
            for (const std::string& sid : service.users())
                usersDirty.insert(sid);
        }
    }
    setState(SERVICE_STOP_PENDING, NO_ERROR, kStopHintMs);
    pump.unwatchHandle(stop_.get());
    pump.unwatchHandle(nudge_.get());
}

} // namespace

int runGuardService() {
    ServiceRun run;
    theRun = &run;
    SERVICE_TABLE_ENTRYW table[] = {
        {const_cast<wchar_t*>(kServiceNameWide), &ServiceRun::serviceMain}, {nullptr, nullptr}};
    const bool served = StartServiceCtrlDispatcherW(table) != FALSE;
    theRun = nullptr;
    return served ? 0 : 1;
}

} // namespace keelhold
