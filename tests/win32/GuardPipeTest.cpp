// The guard service's pipe on a real named pipe (under Wine), server and client in one
// process: answers for the caller the connection carries, many requests in a row, and a
// client that misbehaves costs nobody else an answer.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/win32/GuardPipe.h"
#include "platform/win32/Handles.h"

namespace keelhold {
namespace {

const std::wstring kTestPipe = L"\\\\.\\pipe\\KeelholdGuardTest";

class PipeServerThread {
  public:
    PipeServerThread() {
        thread_ = std::thread([this] {
            Win32MessagePump pump;
            GuardPipeServer server(
                pump,
                [this](const Caller& caller, const PipeMessage& in) {
                    PipeMessage reply;
                    reply.type = static_cast<uint16_t>(PipeMessageType::Reply);
                    reply.set("code", "0");
                    reply.set("sid", caller.sid);
                    if (const std::string* op = in.field("op"))
                        reply.set("op", *op);
                    ++answered;
                    return reply;
                },
                kTestPipe);
            started = server.start();
            ready = true;
            while (!stop) {
                pump.waitAndProcess(50);
                server.sweep();
            }
        });
        while (!ready)
            Sleep(5);
    }
    ~PipeServerThread() {
        stop = true;
        thread_.join();
    }
    std::atomic<bool> ready{false};
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    int32_t started = -1;

  private:
    std::thread thread_;
};

Win32GuardServiceLink testLink() {
    return Win32GuardServiceLink(3000, kTestPipe, [] { return GetCurrentProcessId(); });
}

TEST(GuardPipe, AnswersRequestAfterRequestForTheCallerTheConnectionCarries) {
    PipeServerThread server;
    ASSERT_EQ(server.started, 0);
    Win32GuardServiceLink link = testLink();
    for (int i = 0; i < 12; ++i) {
        const ServiceAnswer answer = link.ask("status", {{"n", std::to_string(i)}});
        ASSERT_TRUE(answer.status.ok()) << i << ": " << answer.status.detail;
        ASSERT_TRUE(answer.field("sid"));
        EXPECT_EQ(answer.field("sid")->rfind("S-1-5-", 0), 0u) << *answer.field("sid");
        EXPECT_EQ(*answer.field("op"), "status");
    }
    EXPECT_EQ(server.answered, 12);
}

TEST(GuardPipe, AClientThatMisbehavesCostsOthersNoAnswer) {
    PipeServerThread server;
    ASSERT_EQ(server.started, 0);
    // A frame beyond the bound, a frame that is no request, and a client that says nothing.
    UniqueKernelHandle huge(CreateFileW(kTestPipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(huge.get(), INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(huge.get(), "\xff\xff\xff\x7fjunk", 8, &written, nullptr);
    UniqueKernelHandle silent(CreateFileW(kTestPipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                          nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(silent.get(), INVALID_HANDLE_VALUE);
    Win32GuardServiceLink link = testLink();
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(link.ask("status", {}).status.ok()) << i;
    // Another process holding the name: the client refuses its answers.
    Win32GuardServiceLink wary(3000, kTestPipe, [] { return GetCurrentProcessId() + 4; });
    EXPECT_EQ(wary.ask("status", {}).status.code, ERROR_ACCESS_DENIED);
    // A second server under the name is refused: no one stands in for the first.
    Win32MessagePump pump;
    GuardPipeServer squatter(
        pump, [](const Caller&, const PipeMessage&) { return PipeMessage{}; }, kTestPipe);
    EXPECT_NE(squatter.start(), 0);
}

} // namespace
} // namespace keelhold
