// The socket service: shared start and stop, the registries' row rules, the notification
// channel's life and the dispatch of notifications to their owners.
#include <gtest/gtest.h>

#include "tests/common/NetTestSupport.h"
#include "net/NetError.h"

namespace keelhold {
namespace {

using test::NetEnv;

struct RecordingOwner : NetSocketOwner {
    struct Call {
        int32_t uMsg, wParam, lParam;
    };
    void WndProc(int32_t, int32_t uMsg, int32_t wParam, int32_t lParam) override {
        calls.push_back({uMsg, wParam, lParam});
        if (throws)
            throw NetError(1, "test", "thrown");
    }
    std::vector<Call> calls;
    bool throws = false;
};

TEST(ModNetSocketTest, TwoConnectionsShareOneServiceStart) {
    NetEnv env;
    auto& service = *env.service;
    EXPECT_FALSE(service.serviceStarted());
    auto first = std::make_unique<CNetSocket>(service);
    EXPECT_TRUE(service.serviceStarted());
    auto second = std::make_unique<CNetSocket>(service);
    EXPECT_EQ(service.instanceCount(), 2);
    first.reset();
    EXPECT_TRUE(service.serviceStarted());
    EXPECT_EQ(service.instanceCount(), 1);
    second.reset();
    EXPECT_FALSE(service.serviceStarted());
    EXPECT_EQ(service.instanceCount(), 0);
    // A new connection starts the service again.
    CNetSocket third(service);
    EXPECT_TRUE(service.serviceStarted());
}

TEST(ModNetSocketTest, RegistrationRowRules) {
    NetEnv env;
    auto& service = *env.service;
    CNetSocket keepAlive(service);
    RecordingOwner a, b;
    auto handles = [&] {
        std::vector<int32_t> h;
        for (const auto& row : service.socketRows())
            h.push_back(row.handle);
        return h;
    };
    service.RegisterSocket(101, &a, false);
    service.RegisterSocket(102, &a, false);
    service.RegisterSocket(103, &b, false);
    EXPECT_EQ(handles(), (std::vector<int32_t>{101, 102, 103}));
    // A handle already held stops the walk without change.
    service.RegisterSocket(102, &b, false);
    EXPECT_EQ(handles(), (std::vector<int32_t>{101, 102, 103}));
    EXPECT_EQ(service.socketOwner(102), &a);
    // Removal frees the row; the next registration takes the first free row.
    service.UnregisterSocket(102);
    EXPECT_EQ(handles(), (std::vector<int32_t>{101, -1, 103}));
    EXPECT_EQ(service.socketOwner(102), nullptr);
    service.RegisterSocket(104, &b, false);
    EXPECT_EQ(handles(), (std::vector<int32_t>{101, 104, 103}));
    // A free row before a row with the same handle is taken first.
    service.UnregisterSocket(101);
    service.RegisterSocket(103, &a, false);
    EXPECT_EQ(handles(), (std::vector<int32_t>{103, 104, 103}));
    EXPECT_EQ(service.socketOwner(103), &a);
    // The last socket gone empties both tables.
    service.UnregisterSocket(103);
    service.UnregisterSocket(104);
    EXPECT_TRUE(service.socketRows().empty());
    EXPECT_TRUE(service.lookupRows().empty());
}

TEST(ModNetSocketTest, ChannelLivesWhileSocketsAreRegistered) {
    NetEnv env;
    auto& service = *env.service;
    CNetSocket keepAlive(service);
    SocketApi& api = *env.net.sockets;
    RecordingOwner owner;
    EXPECT_FALSE(api.hasChannel());
    service.RegisterSocket(7, &owner, false);
    service.RegisterSocket(8, &owner, false);
    EXPECT_TRUE(api.hasChannel());
    service.UnregisterSocket(7);
    EXPECT_TRUE(api.hasChannel());
    service.UnregisterSocket(8);
    EXPECT_FALSE(api.hasChannel());
    service.UnregisterSocket(8); // not registered: no error
    service.RegisterSocket(9, &owner, false);
    EXPECT_TRUE(api.hasChannel());
    service.UnregisterSocket(9);
}

TEST(ModNetSocketTest, DispatchReachesOwnersAndIgnoresRowsThatAreGone) {
    NetEnv env;
    auto& service = *env.service;
    CNetSocket keepAlive(service);
    RecordingOwner owner, other;
    service.RegisterSocket(5, &owner, false);
    service.RegisterSocket(6, &other, false);

    EXPECT_TRUE(service.dispatch(0, kSocketMessage, 5, makeNotifyParam(kEventRead, 0)));
    ASSERT_EQ(owner.calls.size(), 1u);
    EXPECT_EQ(owner.calls[0].uMsg, kSocketMessage);
    EXPECT_EQ(notifyLow(owner.calls[0].lParam), kEventRead);

    // Gone socket, unknown lookup, other messages: nobody is called.
    service.UnregisterSocket(5);
    EXPECT_FALSE(service.dispatch(0, kSocketMessage, 5, makeNotifyParam(kEventRead, 0)));
    EXPECT_FALSE(service.dispatch(0, kLookupMessage, 5, 0));
    EXPECT_FALSE(service.dispatch(0, 0x0400, 6, 0));
    EXPECT_EQ(owner.calls.size(), 1u);
    EXPECT_TRUE(other.calls.empty());

    // An owner's error ends in the dispatcher.
    other.throws = true;
    EXPECT_TRUE(service.dispatch(0, kSocketMessage, 6, makeNotifyParam(kEventClose, 10054)));
    EXPECT_EQ(other.calls.size(), 1u);
    EXPECT_EQ(notifyHigh(other.calls[0].lParam), 10054);
    service.UnregisterSocket(6);
}

TEST(ModNetSocketTest, LookupRowsStayUntilUnregisteredOrTheLastSocketGoes) {
    NetEnv env;
    auto& service = *env.service;
    CNetSocket keepAlive(service);
    RecordingOwner owner;
    service.RegisterSocket(11, &owner, false);
    const LookupHandle h =
        service.StartLookup("name.invalid", env.net.sockets->newLookupArea(), &owner);
    ASSERT_NE(h, 0);
    ASSERT_TRUE(env.pumpUntil([&] { return !owner.calls.empty(); }));
    EXPECT_EQ(owner.calls[0].uMsg, kLookupMessage);
    EXPECT_EQ(owner.calls[0].wParam, h);
    EXPECT_NE(notifyHigh(owner.calls[0].lParam), 0);
    // The completed lookup's row stays until the last socket goes.
    ASSERT_EQ(service.lookupRows().size(), 1u);
    service.UnregisterSocket(11);
    EXPECT_TRUE(service.lookupRows().empty());
}

} // namespace
} // namespace keelhold
