// Failures the real sockets seldom produce on demand, made by failing single calls.
#include <gtest/gtest.h>

#include "ForwardingSocketApi.h"
#include "tests/common/NetTestSupport.h"
#include "net/urlDownload.h"

namespace keelhold {
namespace {

// Each field makes one call fail with a fixed code; with all fields at their defaults, every call
// forwards. failStartups counts down, so the first n startups fail and later ones reach the real
// api.
struct FailingApi : test::ForwardingSocketApi {
    using ForwardingSocketApi::ForwardingSocketApi;

    int32_t startup() override {
        if (failStartups > 0) {
            --failStartups;
            // startup answers its code directly rather than -1 plus a last error, so failWith
            // isn't used here.
            return 10091;
        }
        return inner_.startup();
    }
    // Short-circuiting means the inner channel is never created while failChannel is set.
    bool createChannel() override { return !failChannel && inner_.createChannel(); }
    int32_t selectEvents(NativeSocket s) override {
        return failSelect ? failWith(10038) : inner_.selectEvents(s);
    }
    LookupHandle startLookup(const std::string& host, std::shared_ptr<LookupArea> area) override {
        if (failLookup) {
            failWith(10055);
            // A zero handle is the failed-lookup answer; the code is left for lastError.
            return 0;
        }
        return inner_.startLookup(host, std::move(area));
    }
    NativeSocket open(SocketKind kind) override {
        if (failOpen) {
            failWith(10024);
            return kNoSocket;
        }
        // Clearing first means a real failure of inner_.open reports the inner api's code, not a
        // code injected by an earlier call.
        clearError();
        return inner_.open(kind);
    }
    int32_t connect(NativeSocket s, SocketAddress to) override {
        return connectError ? failWith(connectError) : inner_.connect(s, to);
    }
    int32_t send(NativeSocket s, const uint8_t* data, int32_t length) override {
        return failSend ? failWith(10054) : inner_.send(s, data, length);
    }

    int failStartups = 0;
    bool failChannel = false;
    bool failSelect = false;
    bool failLookup = false;
    bool failOpen = false;
    int32_t connectError = 0;
    bool failSend = false;
};

struct FailEnv {
    // env is declared first, so it is built before api wraps its sockets. service is built over
    // the failing api, so every call the service makes passes through it.
    FailEnv() : api(*env.net.sockets), service(api) {}
    test::NetEnv env;
    FailingApi api;
    modNetSocket service;
};

// Without a NetError the test fails here; any other exception type leaves this helper and fails
// the test through gtest.
void expectNetError(const std::function<void()>& call, int32_t number, const std::string& source) {
    try {
        call();
        ADD_FAILURE() << "no error, expected " << number << " from " << source;
    } catch (const NetError& e) {
        EXPECT_EQ(e.Number, number) << e.what();
        EXPECT_EQ(e.Source, source) << e.what();
    }
}

TEST(NetFailureTest, ServiceThatCannotStartFailsTheObjectAndIsTriedAgain) {
    FailEnv f;
    f.api.failStartups = 1;
    // The failed start leaves no instance counted, and the next object tries the start again.
    expectNetError([&] { CNetSocket s(f.service); }, 10091, "modNetSocket.InitiateProcesses");
    EXPECT_FALSE(f.service.serviceStarted());
    EXPECT_EQ(f.service.instanceCount(), 0);
    CNetSocket later(f.service);
    EXPECT_TRUE(f.service.serviceStarted());
}

TEST(NetFailureTest, ReaderWithoutConnectionReportsTheServiceFailureToItsCaller) {
    FailEnv f;
    // The first failure is spent when the reader is built, which ends with no connection and
    // raises nothing; the second is raised by ReadUrl.
    f.api.failStartups = 2;
    urlDownload reader(f.service, *f.env.net.pump, f.env.clock);
    EXPECT_EQ(reader.connection(), nullptr);
    expectNetError([&] { reader.ReadUrl("http://127.0.0.1/x"); }, 10091,
                   "modNetSocket.InitiateProcesses");
    // Once the service starts, the reader makes its connection and works on.
    EXPECT_EQ(
        reader.ReadUrl("http://127.0.0.1:" + std::to_string(test::unusedPort(f.service)) + "/x"),
        "");
    EXPECT_NE(reader.connection(), nullptr);
}

TEST(NetFailureTest, RegistrationFailures) {
    FailEnv f;
    CNetSocket s(f.service);
    f.api.failChannel = true;
    // With no channel no row remains, so the socket can still close back to sckClosed with no
    // handle.
    expectNetError([&] { s.Connect("127.0.0.1", 80); }, 7, "modNetSocket.RegisterSocket");
    EXPECT_TRUE(f.service.socketRows().empty());
    s.CloseSck();
    EXPECT_EQ(s.State(), sckClosed);
    EXPECT_EQ(s.SocketHandle(), kNoSocket);

    f.api.failChannel = false;
    f.api.failSelect = true;
    // With select failing, the row had already been added, so it lives until CloseSck removes it.
    expectNetError([&] { s.Connect("127.0.0.1", 80); }, 10038, "modNetSocket.RegisterSocket");
    // The row stays until the object closes its socket.
    EXPECT_EQ(f.service.socketOwner(s.SocketHandle()), &s);
    s.CloseSck();
    EXPECT_TRUE(f.service.socketRows().empty());
}

// These failures go to the Error event instead of being raised and leave the state sckError. Each
// case gets a fresh FailEnv, so flags never carry over.
TEST(NetFailureTest, FailuresReportedByEvent) {
    struct Case {
        const char* name;
        std::function<void(FailingApi&)> arrange;
        std::string host;
        int32_t number;
        const char* source;
    } cases[] = {
        {"socket cannot be made", [](FailingApi& a) { a.failOpen = true; }, "127.0.0.1", 10024,
         "CNetSocket.SocketExists"},
        {"lookup cannot start", [](FailingApi& a) { a.failLookup = true; }, "localhost", 10055,
         "CNetSocket.ResolveIfHostname"},
        {"connect refused at once", [](FailingApi& a) { a.connectError = 10061; }, "127.0.0.1",
         10061, "CNetSocket.ConnectToIP"},
    };
    for (const auto& c : cases) {
        FailEnv f;
        c.arrange(f.api);
        CNetSocket s(f.service);
        std::vector<std::pair<int32_t, std::string>> errors;
        s.events.Error = [&](SocketErrorEvent& e) { errors.emplace_back(e.Number, e.Source); };
        s.Connect(c.host, 80);
        EXPECT_EQ(s.State(), sckError) << c.name;
        ASSERT_EQ(errors.size(), 1u) << c.name;
        EXPECT_EQ(errors[0].first, c.number) << c.name;
        EXPECT_EQ(errors[0].second, c.source) << c.name;
        s.CloseSck();
        EXPECT_EQ(s.State(), sckClosed) << c.name;
    }
}

// Unlike the refused connect above, 10049 is raised from Connect, and the state stays
// sckConnecting until the socket is closed.
TEST(NetFailureTest, ConnectThatCannotAssignItsAddressIsRaised) {
    FailEnv f;
    f.api.connectError = 10049;
    CNetSocket s(f.service);
    expectNetError([&] { s.Connect("127.0.0.1", 80); }, 10049, "CNetSocket.ConnectToIP");
    EXPECT_EQ(s.State(), sckConnecting);
    s.CloseSck();
}

TEST(NetFailureTest, FailedSendIsReportedByEvent) {
    FailEnv f;
    CNetSocket listener(f.service);
    listener.Bind(NetValue(0), std::string("127.0.0.1"));
    listener.Listen();
    CNetSocket server(f.service);
    listener.events.ConnectionRequest = [&](int32_t id) { server.Accept(id); };
    CNetSocket client(f.service);
    std::vector<std::pair<int32_t, std::string>> errors;
    client.events.Error = [&](SocketErrorEvent& e) { errors.emplace_back(e.Number, e.Source); };
    client.Connect("127.0.0.1", listener.LocalPort());
    // The flag is set only once the connection is made, so that connecting itself is untouched and
    // only SendData fails.
    ASSERT_TRUE(f.env.pumpUntil([&] { return client.State() == sckConnected; }));
    f.api.failSend = true;
    client.SendData(std::string("x"));
    EXPECT_EQ(client.State(), sckError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, 10054);
    EXPECT_EQ(errors[0].second, "CNetSocket.SendBufferedData");
}

} // namespace
} // namespace keelhold
