// Both ends of the guard service's pipe over overlapped Win32 pipe calls.
#include "app/win32/GuardPipe.h"

#include <sddl.h>

#include <variant>

#include "platform/win32/GuardServiceControl.h"
#include "platform/win32/Utf.h"

namespace keelhold {

namespace {

// Four instances, so up to four sessions can be connected at once. The same count is passed to
// CreateNamedPipeW as the name's instance limit.
constexpr int kInstances = 4;
// Size of each read buffer on both ends and of the pipe's own in and out buffers. A longer frame
// arrives over several reads, which the reader joins: onSignaled and ask read again until next()
// yields a payload.
constexpr DWORD kBufferBytes = 8192;
// Interactive users may read and write; the system and administrators have full control;
// no one else. Remote clients are refused by the pipe's mode.
constexpr wchar_t kPipeDacl[] = L"D:P(A;;GRGW;;;IU)(A;;GA;;;SY)(A;;GA;;;BA)";

// GetLastError as the signed code that start and the failed answers carry.
int32_t lastError() {
    return static_cast<int32_t>(GetLastError());
}

// The client's identity as its connection shows it: the token the pipe impersonates at the
// level the client allowed (identification suffices to read it).
Caller callerOf(HANDLE pipe) {
    // Each failure below returns this default-constructed Caller, so the handler sees no sid and
    // no elevation for a client whose token cannot be read.
    Caller caller;
    if (!ImpersonateNamedPipeClient(pipe))
        return caller;
    HANDLE raw = nullptr;
    // OpenAsSelf is TRUE, so the token is opened under the service's own security context rather
    // than the impersonated client's.
    const BOOL opened = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &raw);
    // Reverted at once, whether or not the open worked, so nothing else in the pump's thread runs
    // as the client.
    RevertToSelf();
    if (!opened)
        return caller;
    const UniqueKernelHandle token(raw);
    DWORD size = 0;
    // This first call passes no buffer and only asks for the size. A size still 0 afterwards is
    // caught by the check below.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, user.data(), size, &size))
        return caller;
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text))
        return caller;
    // Frees the string ConvertSidToStringSidW allocated when the function returns, after toUtf8
    // has read it.
    const UniqueHlocal owner(text);
    TOKEN_ELEVATION elevation{};
    DWORD got = 0;
    // The caller counts as not elevated when TokenElevation cannot be read.
    caller.elevated =
        GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &got) &&
        elevation.TokenIsElevated != 0;
    caller.sid = toUtf8(text);
    return caller;
}

// A Reply holding only a "code" field, sent when a request is not one the handler is given.
PipeMessage refusal(int32_t code) {
    PipeMessage reply;
    reply.type = static_cast<uint16_t>(PipeMessageType::Reply);
    reply.set("code", std::to_string(code));
    return reply;
}

} // namespace

// One pipe instance and its state machine. listen sets Connecting, read sets Reading, answer sets
// Writing, and a finished write goes back to Reading. A drop while a call is pending sets Closing
// until the cancel ends. Idle means ConnectNamedPipe failed outright.
struct GuardPipeServer::Instance {
    enum class State { Idle, Connecting, Reading, Writing, Closing };
    UniqueKernelHandle pipe;
    // Manual-reset event that ends each overlapped call on ov. The pump watches it and calls
    // onSignaled.
    UniqueKernelHandle event;
    OVERLAPPED ov{};
    State state = State::Idle;
    // An overlapped call is outstanding on `ov` (ours to know: a cancel may report success
    // with nothing to cancel).
    bool pending = false;
    PipeFrameReader reader;
    std::vector<char> buffer = std::vector<char>(kBufferBytes);
    // The encoded answer frame. It must outlive the WriteFile that reads from it, which is why it
    // is held here and not in a local.
    std::string reply;
    ULONGLONG since = 0; // when the client connected
};

GuardPipeServer::GuardPipeServer(Win32MessagePump& pump, Handler handler, std::wstring name)
    : pump_(pump), handler_(std::move(handler)), name_(std::move(name)) {}

// Unwatched first, so onSignaled cannot run for an instance that is being destroyed.
GuardPipeServer::~GuardPipeServer() {
    for (auto& in : instances_) {
        pump_.unwatchHandle(in->event.get());
        // A call still pending writes into its instance when it ends: it gets a moment to end
        // before the instance goes, never an unbounded wait.
        if (in->pending && CancelIoEx(in->pipe.get(), &in->ov) &&
            WaitForSingleObject(in->event.get(), 500) == WAIT_OBJECT_0) {
            DWORD ignored = 0;
            // Collects the cancelled call's end, so that ov and buffer are no longer in use when
            // the Instance is freed.
            GetOverlappedResult(in->pipe.get(), &in->ov, &ignored, FALSE);
        }
    }
}

int32_t GuardPipeServer::start() {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kPipeDacl, SDDL_REVISION_1, &sd,
                                                              nullptr))
        return lastError();
    const UniqueHlocal owner(sd);
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    // Only the first instance carries FILE_FLAG_FIRST_PIPE_INSTANCE. If another process already
    // holds the name, this creation fails instead of joining that process's pipe.
    for (int i = 0; i < kInstances; ++i) {
        auto in = std::make_unique<Instance>();
        const DWORD first = i == 0 ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0;
        in->pipe.reset(CreateNamedPipeW(
            name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | first,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
            kInstances, kBufferBytes, kBufferBytes, 0, &sa));
        if (in->pipe.get() == INVALID_HANDLE_VALUE) {
            in->pipe.release();
            // An early return leaves the instances made so far in instances_, still listening.
            return lastError();
        }
        in->event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!in->event)
            return lastError();
        // The reference is taken before the move. The unique_ptr keeps the Instance at one
        // address, so the lambda's &ref stays valid while instances_ holds it.
        Instance& ref = *in;
        instances_.push_back(std::move(in));
        pump_.watchHandle(ref.event.get(), [this, &ref] { onSignaled(ref); });
        listen(ref);
    }
    return 0;
}

void GuardPipeServer::listen(Instance& in) {
    in.reader = PipeFrameReader();
    in.reply.clear();
    in.ov = OVERLAPPED{};
    in.ov.hEvent = in.event.get();
    in.state = Instance::State::Connecting;
    in.pending = true;
    if (ConnectNamedPipe(in.pipe.get(), &in.ov))
        return; // the event is set
    // ConnectNamedPipe failed; the code decides whether it is still waiting, already connected, or
    // broken.
    const DWORD error = GetLastError();
    // Still waiting: onSignaled takes the connection in the Connecting state.
    if (error == ERROR_IO_PENDING)
        return;
    in.pending = false;
    if (error == ERROR_PIPE_CONNECTED) {
        // A client came between the listen and now: nothing outstanding, it is read at once.
        in.since = GetTickCount64();
        read(in);
        return;
    }
    in.state = Instance::State::Idle; // tried again at the next sweep
}

void GuardPipeServer::read(Instance& in) {
    in.ov = OVERLAPPED{};
    in.ov.hEvent = in.event.get();
    in.state = Instance::State::Reading;
    in.pending = true;
    // The byte count is left null, as overlapped reads allow. onSignaled gets the count from
    // GetOverlappedResult.
    if (!ReadFile(in.pipe.get(), in.buffer.data(), kBufferBytes, nullptr, &in.ov) &&
        GetLastError() != ERROR_IO_PENDING) {
        in.pending = false;
        // A read that fails at once, for example on a broken pipe, ends the connection here and
        // not in onSignaled.
        drop(in);
    }
}

void GuardPipeServer::drop(Instance& in) {
    // A call still pending ends with the cancel, later: the instance listens again once it
    // did, so that nothing here waits for a client.
    if (in.pending)
        CancelIoEx(in.pipe.get(), &in.ov);
    // Ends the connection on the server's side even while the cancelled call has not finished yet.
    DisconnectNamedPipe(in.pipe.get());
    if (in.pending) {
        // Closing is left only through onSignaled, when the cancelled call signals the event.
        // sweep never times out this state.
        in.state = Instance::State::Closing;
        in.since = GetTickCount64();
        return;
    }
    // The event may still be set from the call that just ended. listen reuses it for the next
    // ConnectNamedPipe.
    ResetEvent(in.event.get());
    listen(in);
}

void GuardPipeServer::answer(Instance& in, const std::string& payload) {
    // The caller's identity is taken from the connection in callerOf, never from any field of the
    // payload.
    const auto decoded = decodePipeMessage(payload);
    PipeMessage reply;
    const auto* request = std::get_if<PipeMessage>(&decoded);
    if (!request || request->type != static_cast<uint16_t>(PipeMessageType::Request))
        reply = refusal(ERROR_INVALID_DATA);
    else
        reply = handler_(callerOf(in.pipe.get()), *request);
    std::optional<std::string> frame = encodePipeFrame(reply);
    if (!frame)
        frame = encodePipeFrame(refusal(ERROR_INVALID_DATA));
    // Moved into the instance so the buffer stays alive until the overlapped write completes.
    in.reply = std::move(*frame);
    in.ov = OVERLAPPED{};
    in.ov.hEvent = in.event.get();
    in.state = Instance::State::Writing;
    in.pending = true;
    if (!WriteFile(in.pipe.get(), in.reply.data(), static_cast<DWORD>(in.reply.size()), nullptr,
                   &in.ov) &&
        GetLastError() != ERROR_IO_PENDING) {
        in.pending = false;
        drop(in);
    }
}

void GuardPipeServer::onSignaled(Instance& in) {
    DWORD bytes = 0;
    const BOOL done = GetOverlappedResult(in.pipe.get(), &in.ov, &bytes, FALSE);
    // The call is still running, so this wake-up changes nothing.
    if (!done && GetLastError() == ERROR_IO_INCOMPLETE)
        return;
    in.pending = false;
    // The event is reset before the next call is started on it, since a manual-reset event stays
    // set otherwise.
    ResetEvent(in.event.get());
    switch (in.state) {
    case Instance::State::Idle:
        return;
    case Instance::State::Closing:
        listen(in);
        return;
    case Instance::State::Connecting:
        // ERROR_PIPE_CONNECTED counts as a connection, like a successful result.
        if (!done && GetLastError() != ERROR_PIPE_CONNECTED) {
            drop(in);
            return;
        }
        in.since = GetTickCount64();
        read(in);
        return;
    case Instance::State::Reading:
        // The client closed its end (or broke it): the instance waits for the next one.
        if (!done) {
            drop(in);
            return;
        }
        in.reader.feed(std::string_view(in.buffer.data(), bytes));
        if (in.reader.failed()) {
            drop(in);
            return;
        }
        // A complete frame is answered. Otherwise the partial frame waits for more bytes at 262.
        if (auto payload = in.reader.next()) {
            answer(in, *payload);
            return;
        }
        read(in);
        return;
    case Instance::State::Writing:
        // A write that took fewer bytes than the whole frame counts as a failed write.
        if (!done || bytes != in.reply.size()) {
            drop(in);
            return;
        }
        // Left to the client to close: disconnecting now would throw away an answer it has
        // not read yet.
        read(in);
        return;
    }
}

// For example, a client that connected at tick 10000 and has not finished by tick 13001 gives 3001
// > 3000, so it is dropped. Instances in Connecting or Closing are never timed out here.
void GuardPipeServer::sweep() {
    const ULONGLONG now = GetTickCount64();
    for (auto& in : instances_) {
        if (in->state == Instance::State::Idle)
            listen(*in);
        else if ((in->state == Instance::State::Reading || in->state == Instance::State::Writing) &&
                 now - in->since > kPipeConnectionMs)
            drop(*in);
    }
}

namespace {

// The process id of the running KeelholdGuard service; 0 when it does not run.
DWORD guardServiceProcess() {
    const UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return 0;
    const UniqueScHandle service(
        OpenServiceW(manager.get(), kServiceNameWide, SERVICE_QUERY_STATUS));
    if (!service)
        return 0;
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    // Any state other than SERVICE_RUNNING, such as start or stop pending, is reported as not
    // running (0).
    if (!QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO,
                              reinterpret_cast<BYTE*>(&status), sizeof status, &needed) ||
        status.dwCurrentState != SERVICE_RUNNING)
        return 0;
    return status.dwProcessId;
}

ServiceAnswer failedAnswer(int32_t code, std::string detail) {
    ServiceAnswer answer;
    answer.status =
        Status::failed(code, Step::None, "\\\\.\\pipe\\KeelholdGuard", {}, std::move(detail));
    return answer;
}

// Waits for an overlapped call on the pipe until the deadline; false (the call cancelled)
// when it did not end in time or failed.
bool finished(HANDLE pipe, OVERLAPPED& ov, ULONGLONG deadline, DWORD& bytes) {
    // When the deadline has passed, the wait is 0, which only polls the event.
    const ULONGLONG now = GetTickCount64();
    const DWORD wait = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    if (WaitForSingleObject(ov.hEvent, wait) != WAIT_OBJECT_0) {
        // The cancel is followed by a blocking GetOverlappedResult, so the call has ended before
        // ov, the event or the buffer are reused or freed.
        CancelIoEx(pipe, &ov);
        GetOverlappedResult(pipe, &ov, &bytes, TRUE);
        return false;
    }
    return GetOverlappedResult(pipe, &ov, &bytes, FALSE) != FALSE;
}

} // namespace

Win32GuardServiceLink::Win32GuardServiceLink(DWORD timeoutMs)
    : Win32GuardServiceLink(timeoutMs, kGuardPipeName, guardServiceProcess) {}

Win32GuardServiceLink::Win32GuardServiceLink(DWORD timeoutMs, std::wstring name,
                                             ServerProcess server)
    : timeoutMs_(timeoutMs), name_(std::move(name)), server_(std::move(server)) {}

ServiceAnswer Win32GuardServiceLink::ask(const std::string& op, const ServiceFields& fields) {
    // The write and every read share this one deadline. The time WaitNamedPipeW takes below is
    // spent from it too.
    const ULONGLONG deadline = GetTickCount64() + timeoutMs_;
    PipeMessage request;
    request.type = static_cast<uint16_t>(PipeMessageType::Request);
    request.set("op", op);
    for (const auto& [name, value] : fields)
        request.set(name, value);
    const std::optional<std::string> frame = encodePipeFrame(request);
    if (!frame)
        return failedAnswer(ERROR_INVALID_DATA, "the request cannot be sent");
    // 0 means the service is not running. It is read before connecting, so that the pipe's server
    // can be compared with it.
    const DWORD service = server_();
    if (!service)
        return failedAnswer(ERROR_SERVICE_NOT_ACTIVE, "the guard service is not running");
    if (!WaitNamedPipeW(name_.c_str(), timeoutMs_))
        return failedAnswer(lastError(), "the guard service's pipe is not open");
    // Identification only: the service may read who asks, never act as the caller.
    UniqueKernelHandle pipe(CreateFileW(
        name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (pipe.get() == INVALID_HANDLE_VALUE) {
        pipe.release();
        return failedAnswer(lastError(), "the guard service's pipe could not be opened");
    }
    ULONG server = 0;
    // A process that took the pipe name before the service started is refused here, before any
    // request is written to it.
    if (!GetNamedPipeServerProcessId(pipe.get(), &server) || server != service)
        return failedAnswer(ERROR_ACCESS_DENIED,
                            "another program holds the guard service's pipe name");
    // Manual-reset event, reset before each read below.
    const UniqueKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    DWORD bytes = 0;
    // Success needs the write to be accepted, to end before the deadline, and to take the whole
    // frame.
    if ((!WriteFile(pipe.get(), frame->data(), static_cast<DWORD>(frame->size()), nullptr, &ov) &&
         GetLastError() != ERROR_IO_PENDING) ||
        !finished(pipe.get(), ov, deadline, bytes) || bytes != frame->size())
        return failedAnswer(ERROR_SERVICE_REQUEST_TIMEOUT, "the request was not taken");
    PipeFrameReader reader;
    std::vector<char> buffer(kBufferBytes);
    for (;;) {
        ResetEvent(event.get());
        ov = OVERLAPPED{};
        ov.hEvent = event.get();
        if ((!ReadFile(pipe.get(), buffer.data(), kBufferBytes, nullptr, &ov) &&
             GetLastError() != ERROR_IO_PENDING) ||
            !finished(pipe.get(), ov, deadline, bytes))
            return failedAnswer(ERROR_SERVICE_REQUEST_TIMEOUT, "no answer in time");
        reader.feed(std::string_view(buffer.data(), bytes));
        if (reader.failed())
            return failedAnswer(ERROR_INVALID_DATA, "the answer is malformed");
        if (auto payload = reader.next()) {
            const auto decoded = decodePipeMessage(*payload);
            const auto* reply = std::get_if<PipeMessage>(&decoded);
            if (!reply || reply->type != static_cast<uint16_t>(PipeMessageType::Reply))
                return failedAnswer(ERROR_INVALID_DATA, "the answer is malformed");
            ServiceAnswer answer;
            for (const auto& [name, value] : reply->fields) {
                if (name == "code") {
                    // A code of 0, or text that does not parse, leaves answer.status as
                    // default-constructed. A nonzero code becomes a failure that records op.
                    const long code = std::strtol(value.c_str(), nullptr, 10);
                    if (code)
                        answer.status =
                            Status::failed(static_cast<int32_t>(code), Step::None, {}, {}, op);
                    continue;
                }
                // Every field except "code" is passed on, in the order it arrived.
                answer.fields.emplace_back(name, value);
            }
            return answer;
        }
    }
}

} // namespace keelhold
