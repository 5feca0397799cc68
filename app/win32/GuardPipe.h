// The guard service's named pipe (\\.\pipe\KeelholdGuard): the service's end, served in its
// event loop, and a session's end, one request and one answer at a time.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "guard/Consent.h"
#include "net/PipeMessages.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Win32MessagePump.h"
#include "services/GuardServiceLink.h"

namespace keelhold {

inline constexpr wchar_t kGuardPipeName[] = L"\\\\.\\pipe\\KeelholdGuard";
// A connection that has not asked and read its answer within this long is dropped: no
// client holds the service's end.
inline constexpr DWORD kPipeConnectionMs = 3000;

// The service's end: a few instances, each waiting for a session, reading one bounded frame,
// taking the caller's identity from the connection (its token, never the message), answering,
// and waiting for the next frame or the end of the connection. Everything is overlapped and
// runs in the pump's thread.
class GuardPipeServer {
  public:
    // The answer's payload (without its length) to a request's payload.
    using Handler = std::function<PipeMessage(const Caller& caller, const PipeMessage& request)>;

    // name: the pipe's name; another than the service's for tests only.
    GuardPipeServer(Win32MessagePump& pump, Handler handler, std::wstring name = kGuardPipeName);
    ~GuardPipeServer();
    GuardPipeServer(const GuardPipeServer&) = delete;
    GuardPipeServer& operator=(const GuardPipeServer&) = delete;

    // 0, or the system's code: another process that holds the name first is refused
    // (ERROR_ACCESS_DENIED), so that no one stands in for the service.
    int32_t start();
    // Drops connections older than kPipeConnectionMs; called at least once a second.
    void sweep();

  private:
    struct Instance;
    void listen(Instance& in);
    void read(Instance& in);
    void onSignaled(Instance& in);
    void answer(Instance& in, const std::string& payload);
    void drop(Instance& in);

    Win32MessagePump& pump_;
    Handler handler_;
    std::wstring name_;
    std::vector<std::unique_ptr<Instance>> instances_;
};

// A session's end: asks the running KeelholdGuard service (and only it: the pipe's server
// process must be the service's) and waits at most timeoutMs in all.
class Win32GuardServiceLink final : public GuardServiceLink {
  public:
    // The process the answer must come from: the running service's (0 when it does not run).
    using ServerProcess = std::function<DWORD()>;
    explicit Win32GuardServiceLink(DWORD timeoutMs = 3000);
    // For tests: another pipe name and server.
    Win32GuardServiceLink(DWORD timeoutMs, std::wstring name, ServerProcess server);
    ServiceAnswer ask(const std::string& op, const ServiceFields& fields) override;

  private:
    DWORD timeoutMs_;
    std::wstring name_;
    ServerProcess server_;
};

} // namespace keelhold
