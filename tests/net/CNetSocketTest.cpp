// The connection object against real sockets on 127.0.0.1: state errors, connecting,
// refusals and failed lookups, sending in chunks, receiving every kind, accepting, closing.
#include <gtest/gtest.h>

#include "tests/common/NetTestSupport.h"

namespace keelhold {
namespace {

using test::NetEnv;

struct ErrorRecord {
    int32_t number;
    std::string source;
};

// Runs call and passes only if it throws a NetError whose Number and Source both match. Returning
// normally records a failure. Any other exception type is not caught here and escapes into the
// test.
void expectNetError(const std::function<void()>& call, int32_t number, const std::string& source) {
    try {
        call();
        ADD_FAILURE() << "no error, expected " << number << " from " << source;
    } catch (const NetError& e) {
        EXPECT_EQ(e.Number, number) << e.what();
        EXPECT_EQ(e.Source, source) << e.what();
    }
}

// A listening server and a connected client with the server's side accepted.
struct ConnectedPair {
    explicit ConnectedPair(NetEnv& env)
        : env(env), listener(*env.service), client(*env.service), server(*env.service) {
        listener.Bind(NetValue(0), std::string("127.0.0.1"));
        listener.Listen();
        listener.events.ConnectionRequest = [this](int32_t id) { server.Accept(id); };
        client.events.Connect = [this] { ++connects; };
        client.Connect("127.0.0.1", listener.LocalPort());
        EXPECT_TRUE(env.pumpUntil(
            [&] { return client.State() == sckConnected && server.State() == sckConnected; }));
    }
    // Declared first because the initializer list reads env.service before the three sockets are
    // built.
    NetEnv& env;
    CNetSocket listener;
    CNetSocket client;
    CNetSocket server;
    // Counts the client's Connect events. The constructor waits on the two states, not on this
    // count.
    int connects = 0;
};

// Checks a fresh closed object first, then a connected one. Every rejected call must leave state,
// handle and remote address as they were.
TEST(CNetSocketTest, StateAndArgumentErrorsNameTheirSources) {
    NetEnv env;
    CNetSocket s(*env.service);
    EXPECT_EQ(s.State(), sckClosed);
    EXPECT_EQ(s.SocketHandle(), kNoSocket);
    EXPECT_EQ(s.Protocol(), sckTCPProtocol);

    // On a closed object, sending, reading and peeking all fail with 40006, and each error names
    // its own method as the source.
    expectNetError([&] { s.SendData(std::string("x")); }, 40006, "CNetSocket.SendData");
    NetValue data;
    expectNetError([&] { s.GetData(data); }, 40006, "CNetSocket.GetData");
    expectNetError([&] { s.PeekData(data); }, 40006, "CNetSocket.PeekData");
    // Port 0 and port 65536 are both rejected with 40014. The port properties reject -1 and 65536
    // the same way.
    expectNetError([&] { s.Connect("127.0.0.1", 0); }, 40014, "CNetSocket.Connect");
    expectNetError([&] { s.Connect("127.0.0.1", 65536); }, 40014, "CNetSocket.Connect");
    // A port given as text that is not a number fails with 40018, not the range error.
    expectNetError([&] { s.Connect(std::string("127.0.0.1"), NetValue(std::string("eighty"))); },
                   40018, "CNetSocket.Connect");
    expectNetError([&] { s.RemotePort(-1); }, 40014, "CNetSocket.RemotePort");
    expectNetError([&] { s.LocalPort(65536); }, 40014, "CNetSocket.LocalPort");
    // None of the failed calls opened a socket.
    EXPECT_EQ(s.State(), sckClosed);
    EXPECT_EQ(s.SocketHandle(), kNoSocket);

    ConnectedPair pair(env);
    CNetSocket& c = pair.client;
    // Host and port are saved so the checks after the failing setters can show those setters left
    // them untouched.
    const std::string host = c.RemoteHost();
    const int32_t port = c.RemotePort();
    // Once connected, every call that would reconfigure or reopen the object fails with 40020.
    // Each error names the method that was called.
    expectNetError([&] { c.Connect("127.0.0.1", 80); }, 40020, "CNetSocket.Connect");
    expectNetError([&] { c.Protocol(sckUDPProtocol); }, 40020, "CNetSocket.Protocol");
    expectNetError([&] { c.RemoteHost("other"); }, 40020, "CNetSocket.RemoteHost");
    expectNetError([&] { c.RemotePort(1); }, 40020, "CNetSocket.RemotePort");
    expectNetError([&] { c.LocalPort(1); }, 40020, "CNetSocket.LocalPort");
    expectNetError([&] { c.Bind(); }, 40020, "CNetSocket.Bind");
    expectNetError([&] { c.Listen(); }, 40020, "CNetSocket.Listen");
    EXPECT_EQ(c.State(), sckConnected);
    EXPECT_EQ(c.RemoteHost(), host);
    EXPECT_EQ(c.RemotePort(), port);

    // A negative maxLen is a range error from GetData or PeekData itself. A kind of 9 fails with
    // 40018 but names CNetSocket.RecvData, so that check happens only after GetData hands the work
    // on.
    expectNetError([&] { c.GetData(data, vbByteArray, NetValue(int32_t(-1))); }, 40014,
                   "CNetSocket.GetData");
    expectNetError([&] { c.PeekData(data, vbByteArray, NetValue(int32_t(-1))); }, 40014,
                   "CNetSocket.PeekData");
    expectNetError([&] { c.GetData(data, 9); }, 40018, "CNetSocket.RecvData");
    // An empty NetValue has nothing to send and is rejected rather than ignored.
    expectNetError([&] { c.SendData(NetValue()); }, 40018, "CNetSocket.SendData");
}

TEST(CNetSocketTest, ConnectToDottedAddressSkipsTheLookupAndRaisesConnect) {
    NetEnv env;
    CNetSocket listener(*env.service);
    listener.Bind(NetValue(0), std::string("127.0.0.1"));
    listener.Listen();
    EXPECT_EQ(listener.State(), sckListening);
    // LocalIP reports the address given to Bind.
    EXPECT_EQ(listener.LocalIP(), "127.0.0.1");
    CNetSocket server(*env.service);
    listener.events.ConnectionRequest = [&](int32_t id) {
        EXPECT_EQ(listener.RemoteHostIP(), "127.0.0.1");
        EXPECT_EQ(listener.RemoteHost(), "");
        server.Accept(id);
    };

    CNetSocket client(*env.service);
    int connects = 0;
    client.events.Connect = [&] {
        EXPECT_EQ(client.State(), sckConnected);
        ++connects;
    };
    client.Connect("127.0.0.1", listener.LocalPort());
    EXPECT_EQ(client.State(), sckConnecting);
    ASSERT_TRUE(env.pumpUntil([&] { return connects == 1 && server.State() == sckConnected; }));
    EXPECT_EQ(client.RemoteHostIP(), "127.0.0.1");
    EXPECT_EQ(client.RemotePort(), listener.LocalPort());
    // Each end's remote port is the other end's local port.
    EXPECT_EQ(server.RemotePort(), client.LocalPort());
    EXPECT_GT(client.sendChunkLength(), 0);
    EXPECT_GT(client.receiveChunkLength(), 0);
    // The listener shows its own values again after the request.
    EXPECT_EQ(listener.RemoteHostIP(), "");

    // CloseSck drops the handle and clears RemoteHostIP but keeps RemoteHost and RemotePort. That
    // is what lets the argument-free Connect below reuse them.
    client.CloseSck();
    EXPECT_EQ(client.State(), sckClosed);
    EXPECT_EQ(client.SocketHandle(), kNoSocket);
    EXPECT_EQ(client.RemoteHost(), "127.0.0.1");
    EXPECT_EQ(client.RemotePort(), listener.LocalPort());
    EXPECT_EQ(client.RemoteHostIP(), "");
    // Connect with no arguments goes to the same place again.
    client.Connect();
    EXPECT_EQ(client.State(), sckConnecting);
    CNetSocket second(*env.service);
    // The first server still holds the earlier connection, so the second request is accepted into
    // a fresh object. connects reaching 2 shows Connect was raised again.
    listener.events.ConnectionRequest = [&](int32_t id) { second.Accept(id); };
    ASSERT_TRUE(env.pumpUntil([&] { return connects == 2; }));
}

TEST(CNetSocketTest, HostNameConnectsThroughALookup) {
    NetEnv env;
    CNetSocket listener(*env.service);
    listener.Bind(NetValue(0), std::string("127.0.0.1"));
    listener.Listen();
    CNetSocket server(*env.service);
    listener.events.ConnectionRequest = [&](int32_t id) { server.Accept(id); };
    CNetSocket client(*env.service);
    client.Connect("localhost", listener.LocalPort());
    // A host name first passes through sckResolvingHost before any connect starts.
    EXPECT_EQ(client.State(), sckResolvingHost);
    ASSERT_TRUE(env.pumpUntil([&] { return client.State() == sckConnected; }));
    EXPECT_EQ(client.RemoteHostIP(), "127.0.0.1");
}

// Both cases target the same port. For the .invalid name the lookup fails first, so the port is
// never used. The two failures report different sources: the refused connect names PostSocket, the
// failed lookup names ConnectToIP.
TEST(CNetSocketTest, FailuresArriveAsErrorEvents) {
    NetEnv env;
    struct Case {
        const char* name;
        std::string host;
        int32_t number;
        const char* source;
    } cases[] = {
        {"refused port", "127.0.0.1", 10061, "CNetSocket.PostSocket"},
        {"name that never resolves", "keelhold-test.invalid", 11001, "CNetSocket.ConnectToIP"},
    };
    const int32_t refused = test::unusedPort(*env.service);
    for (const auto& c : cases) {
        CNetSocket s(*env.service);
        std::vector<ErrorRecord> errors;
        // Besides recording the error, the handler checks the event's defaults. The description is
        // SocketErrorText of the number, the other fields are zero or empty, and CancelDisplay
        // starts true.
        s.events.Error = [&](SocketErrorEvent& e) {
            errors.push_back({e.Number, e.Source});
            EXPECT_EQ(e.Description, SocketErrorText(e.Number));
            EXPECT_EQ(e.sCode, 0);
            EXPECT_EQ(e.HelpFile, "");
            EXPECT_EQ(e.HelpContext, 0);
            EXPECT_TRUE(e.CancelDisplay);
        };
        int boxes = 0;
        // CancelDisplay is left true, so this per-object hook must never be called.
        s.MessageBox = [&](const std::string&, const std::string&) { ++boxes; };
        s.Connect(c.host, refused);
        ASSERT_TRUE(env.pumpUntil([&] { return s.State() == sckError; })) << c.name;
        ASSERT_EQ(errors.size(), 1u) << c.name;
        EXPECT_EQ(errors[0].number, c.number) << c.name;
        EXPECT_EQ(errors[0].source, c.source) << c.name;
        EXPECT_EQ(boxes, 0) << c.name;
        // CloseSck leads from sckError back to sckClosed.
        s.CloseSck();
        EXPECT_EQ(s.State(), sckClosed);
    }
}

// The handler clears CancelDisplay, so a box is shown. No per-object hook is set here, so it goes
// to the service's MessageBox. Its text is the error description and its title is the error
// source.
TEST(CNetSocketTest, ErrorHandlerClearingCancelDisplayShowsABoxTitledWithTheSource) {
    NetEnv env;
    std::vector<std::pair<std::string, std::string>> shown;
    env.service->MessageBox = [&](const std::string& text, const std::string& title) {
        shown.emplace_back(text, title);
    };
    CNetSocket s(*env.service);
    s.events.Error = [](SocketErrorEvent& e) { e.CancelDisplay = false; };
    s.Connect("127.0.0.1", test::unusedPort(*env.service));
    ASSERT_TRUE(env.pumpUntil([&] { return s.State() == sckError; }));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "Connection refused.");
    EXPECT_EQ(shown[0].second, "CNetSocket.PostSocket");
}

// Closing while a lookup is pending must make its later answer a no-op: no Error event and no
// change of state.
TEST(CNetSocketTest, LookupNotificationAfterLeavingResolvingIsIgnored) {
    NetEnv env;
    CNetSocket s(*env.service);
    std::vector<ErrorRecord> errors;
    s.events.Error = [&](SocketErrorEvent& e) { errors.push_back({e.Number, e.Source}); };
    s.Connect("keelhold-late.invalid", 80);
    ASSERT_EQ(s.State(), sckResolvingHost);
    // The answer arrives for an object that has moved on.
    s.CloseSck();
    EXPECT_EQ(s.State(), sckClosed);
    // Gives the pending lookup time to answer before checking that it was ignored.
    env.pumpFor(50);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(s.State(), sckClosed);
    // Direct delivery of a stale completion changes nothing either.
    s.WndProc(0, kLookupMessage, 12345, makeNotifyParam(0, 11001));
    EXPECT_EQ(s.State(), sckClosed);
    EXPECT_TRUE(errors.empty());
}

TEST(CNetSocketTest, LargeSendGoesOutInChunksWithProgressThenComplete) {
    NetEnv env;
    ConnectedPair pair(env);
    // The chunk length is fixed once connected and sizes the blocks below.
    const int32_t chunk = pair.client.sendChunkLength();
    ASSERT_GT(chunk, 0);

    std::vector<std::pair<int32_t, int32_t>> progress;
    int completes = 0;
    bool completeFollowedLastProgress = false;
    // SendProgress receives the bytes sent in one pass and the bytes still remaining. It must
    // never fire after SendComplete.
    pair.client.events.SendProgress = [&](int32_t sent, int32_t remaining) {
        EXPECT_EQ(completes, 0);
        progress.emplace_back(sent, remaining);
    };
    // Records whether the last progress report before completion showed zero remaining.
    pair.client.events.SendComplete = [&] {
        ++completes;
        completeFollowedLastProgress = !progress.empty() && progress.back().second == 0;
    };
    ByteArray received;
    // Each DataArrival drains all waiting bytes, because GetData on a ByteArray value with no
    // maxLen takes everything. bytesTotal never exceeds BytesReceived.
    pair.server.events.DataArrival = [&](int32_t bytesTotal) {
        EXPECT_LE(bytesTotal, pair.server.BytesReceived());
        NetValue part = ByteArray{};
        pair.server.GetData(part);
        const auto& b = std::get<ByteArray>(part);
        received.insert(received.end(), b.begin(), b.end());
    };
    // Nothing is read until the socket has refused some: the first passes stop half-way.
    // How much the system buffers differs, so blocks are added until that happens.
    ByteArray payload;
    // Eight chunks plus 123 bytes, so a block never divides evenly into chunks. With a chunk of
    // 8192 a block is 65659 bytes: 8 full chunks and a 123-byte tail.
    const size_t block = static_cast<size_t>(chunk) * 8 + 123;
    // Blocks keep going out until one SendData leaves bytes unsent, capped at 64 MiB in total.
    // progress and completes are reset each round so they describe only the latest block. The byte
    // pattern, (offset*7) cut to 8 bits, makes loss or reordering show up in the final comparison.
    while (payload.size() < (size_t{64} << 20) &&
           (progress.empty() || progress.back().second == 0)) {
        ByteArray more(block);
        for (size_t i = 0; i < block; ++i)
            more[i] = static_cast<uint8_t>((payload.size() + i) * 7);
        payload.insert(payload.end(), more.begin(), more.end());
        progress.clear();
        completes = 0;
        pair.client.SendData(more);
    }
    ASSERT_FALSE(progress.empty());
    ASSERT_GT(progress.back().second, 0) << "the socket never refused a chunk";
    // What the first, synchronous pass could not hand to the socket; the pumped passes must send
    // exactly this.
    const int32_t leftAfterFirstPass = progress.back().second;
    // Earlier blocks also arrive, so completion waits for the whole payload and not just the last
    // block.
    ASSERT_TRUE(env.pumpUntil([&] { return completes == 1 && received.size() == payload.size(); }));
    EXPECT_EQ(received, payload);
    EXPECT_TRUE(completeFollowedLastProgress);
    ASSERT_GE(progress.size(), 2u);
    int64_t sum = 0;
    for (const auto& [sent, remaining] : progress) {
        EXPECT_GT(sent, 0);
        sum += sent;
    }
    // The passes after the first took what it left.
    EXPECT_EQ(sum - progress.front().first, leftAfterFirstPass);
    EXPECT_EQ(progress.back().second, 0);
}

// An empty string and an empty byte array are both accepted silently, unlike the empty NetValue
// that fails with 40018 above.
TEST(CNetSocketTest, EmptyTextSendsNothingAndRaisesNoEvent) {
    NetEnv env;
    ConnectedPair pair(env);
    int events = 0;
    pair.client.events.SendProgress = [&](int32_t, int32_t) { ++events; };
    pair.client.events.SendComplete = [&] { ++events; };
    pair.client.SendData(std::string());
    pair.client.SendData(ByteArray{});
    EXPECT_EQ(events, 0);
}

TEST(CNetSocketTest, GetDataOfEveryKindAndTooFewBytesForAFixedKind) {
    NetEnv env;
    ConnectedPair pair(env);
    // Sends v and pumps until the server's count has grown by expectBytes over its value before
    // the send. The count is relative because earlier bytes may still be waiting.
    auto deliver = [&](const NetValue& v, size_t expectBytes) {
        const size_t before = static_cast<size_t>(pair.server.BytesReceived());
        pair.client.SendData(v);
        ASSERT_TRUE(env.pumpUntil([&] {
            return static_cast<size_t>(pair.server.BytesReceived()) >= before + expectBytes;
        }));
    };

    // 3 bytes waiting: a 32-bit integer takes nothing and leaves data as it was.
    deliver(ByteArray{1, 2, 3}, 3);
    // With no kind given, the kind comes from the value already held. An int32 needs 4 bytes, so
    // with 3 waiting it takes 0 and keeps 99.
    NetValue number = int32_t(99);
    EXPECT_EQ(pair.server.GetData(number), 0);
    EXPECT_EQ(number, NetValue(int32_t(99)));
    NetValue empty;
    // A fixed kind that cannot be filled leaves an empty value empty and consumes nothing; all 3
    // bytes still wait.
    EXPECT_EQ(pair.server.GetData(empty, vbLong), 0);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(empty));
    EXPECT_EQ(pair.server.BytesReceived(), 3);
    deliver(uint8_t(4), 1);
    EXPECT_EQ(pair.server.GetData(number), 4);
    // Bytes 01 02 03 04 are read as 0x04030201, lowest byte first.
    EXPECT_EQ(number, NetValue(int32_t(0x04030201)));

    const NetValue values[] = {int16_t(-300),    int32_t(-70000),  2.5f,          -1.25,
                               Currency{123456}, OleDate{45000.5}, Boolean{true}, uint8_t(200)};
    for (const auto& v : values) {
        // Each fixed kind needs exactly fixedSizeOf bytes, and GetData returns that count with the
        // value round-tripped.
        deliver(v, static_cast<size_t>(fixedSizeOf(netVarType(v))));
        NetValue got;
        EXPECT_EQ(pair.server.GetData(got, netVarType(v)), fixedSizeOf(netVarType(v)));
        EXPECT_EQ(got, v);
    }

    // Text and bytes: maxLen limits, 0 gives empty, a peek leaves the bytes.
    deliver(std::string("hello world"), 11);
    NetValue text;
    // A peek limited to 5 returns "hello" and leaves all 11 bytes waiting.
    EXPECT_EQ(pair.server.PeekData(text, vbString, NetValue(int32_t(5))), 5);
    EXPECT_EQ(text, NetValue(std::string("hello")));
    EXPECT_EQ(pair.server.BytesReceived(), 11);
    NetValue none = std::string("x");
    // maxLen 0 returns 0 and sets the value to empty text, even though it held "x". The kind comes
    // from that string value.
    EXPECT_EQ(pair.server.GetData(none, std::nullopt, NetValue(int32_t(0))), 0);
    EXPECT_EQ(none, NetValue(std::string()));
    text = NetValue();
    EXPECT_EQ(pair.server.GetData(text, vbString, NetValue(int32_t(6))), 6);
    EXPECT_EQ(text, NetValue(std::string("hello ")));
    // A maxLen that is not a number takes all there is; no kind at all means bytes.
    NetValue rest;
    // A non-numeric maxLen takes the remaining 5 bytes. An empty value with no kind yields a
    // ByteArray.
    EXPECT_EQ(pair.server.GetData(rest, std::nullopt, NetValue(std::string("all"))), 5);
    EXPECT_EQ(rest, NetValue(ByteArray{'w', 'o', 'r', 'l', 'd'}));
    NetValue nothing;
    // With nothing waiting, GetData returns 0 and an empty ByteArray rather than failing.
    EXPECT_EQ(pair.server.GetData(nothing), 0);
    EXPECT_EQ(nothing, NetValue(ByteArray{}));

    // Characters above ASCII cross as one byte each.
    deliver(std::string("caf\xC3\xA9"), 4);
    NetValue accented;
    EXPECT_EQ(pair.server.GetData(accented, vbString), 4);
    EXPECT_EQ(accented, NetValue(std::string("caf\xC3\xA9")));
}

TEST(CNetSocketTest, PeerCloseRaisesCloseSckAfterTheLastDataAndGetDataThenFails) {
    NetEnv env;
    ConnectedPair pair(env);
    std::string got;
    int closes = 0;
    pair.client.events.DataArrival = [&](int32_t) {
        NetValue t = std::string();
        pair.client.GetData(t);
        got += std::get<std::string>(t);
    };
    // CloseSck is raised with the state already sckClosing, and only after DataArrival has handed
    // over "last words".
    pair.client.events.CloseSck = [&] {
        EXPECT_EQ(pair.client.State(), sckClosing);
        ++closes;
    };
    pair.server.SendData(std::string("last words"));
    pair.server.CloseSck();
    ASSERT_TRUE(env.pumpUntil([&] { return closes == 1; }));
    EXPECT_EQ(got, "last words");
    NetValue data;
    // Once the peer has closed, reading fails with 40006, just as on a closed object.
    try {
        pair.client.GetData(data);
        ADD_FAILURE() << "GetData in sckClosing must fail";
    } catch (const NetError& e) {
        EXPECT_EQ(e.Number, 40006);
        EXPECT_EQ(e.Source, "CNetSocket.GetData");
    }
    // Further pumping does not raise CloseSck a second time.
    env.pumpFor(20);
    EXPECT_EQ(closes, 1);
    // Only the object's own CloseSck moves it from sckClosing to sckClosed.
    pair.client.CloseSck();
    EXPECT_EQ(pair.client.State(), sckClosed);
}

// CloseSck on an object that never opened raises nothing and can be repeated.
TEST(CNetSocketTest, CloseSckWithoutSocketIsQuiet) {
    NetEnv env;
    CNetSocket s(*env.service);
    s.CloseSck();
    EXPECT_EQ(s.State(), sckClosed);
    s.CloseSck();
    EXPECT_EQ(s.State(), sckClosed);
}

TEST(CNetSocketTest, AcceptNeedsAWaitingConnection) {
    NetEnv env;
    ConnectedPair pair(env);
    CNetSocket other(*env.service);
    // A registered socket that is not waiting in a holder.
    try {
        // The handle of a live, connected socket is not a waiting request, so Accept fails with
        // 40006 and leaves the object closed.
        other.Accept(pair.client.SocketHandle());
        ADD_FAILURE() << "Accept of a connected socket must fail";
    } catch (const NetError& e) {
        EXPECT_EQ(e.Number, 40006);
        EXPECT_EQ(e.Source, "CNetSocket.Accept");
    }
    EXPECT_EQ(other.State(), sckClosed);
}

TEST(CNetSocketTest, UnacceptedConnectionIsClosedAndDataBeforeAcceptIsKept) {
    NetEnv env;
    CNetSocket listener(*env.service);
    listener.Bind(NetValue(0), std::string("127.0.0.1"));
    listener.Listen();
    // First request: nobody takes it.
    listener.events.ConnectionRequest = [](int32_t) {};
    CNetSocket refusedClient(*env.service);
    int closes = 0;
    refusedClient.events.CloseSck = [&] { ++closes; };
    refusedClient.Connect("127.0.0.1", listener.LocalPort());
    // The client of an unaccepted request may see either a close or an error, depending on timing,
    // so either one ends the wait.
    ASSERT_TRUE(env.pumpUntil([&] { return closes == 1 || refusedClient.State() == sckError; }));

    // Second request: data and the close arrive while the request is handled.
    CNetSocket taker(*env.service);
    std::string got;
    int takerCloses = 0;
    taker.events.DataArrival = [&](int32_t total) {
        // The 5 bytes of "early" reach the taker even though they arrived before Accept.
        EXPECT_EQ(total, 5);
        NetValue t = std::string();
        taker.GetData(t);
        got = std::get<std::string>(t);
    };
    taker.events.CloseSck = [&] { ++takerCloses; };
    CNetSocket client(*env.service);
    // Sending and closing as soon as the client connects means both the data and the peer's close
    // happen before Accept.
    client.events.Connect = [&] {
        client.SendData(std::string("early"));
        client.CloseSck();
    };
    listener.events.ConnectionRequest = [&](int32_t id) {
        // Pumping inside the handler lets the data and the close arrive while the request is still
        // pending.
        env.pumpFor(50); // the holder collects what arrives meanwhile
        taker.Accept(id);
    };
    client.Connect("127.0.0.1", listener.LocalPort());
    ASSERT_TRUE(env.pumpUntil([&] { return takerCloses == 1; }));
    EXPECT_EQ(got, "early");
    EXPECT_EQ(taker.State(), sckClosing);
}

TEST(CNetSocketTest, UdpDatagramsGoToTheRemoteAddressAndFillTheSender) {
    NetEnv env;
    CNetSocket receiver(*env.service);
    // The protocol is set before Bind. A bound UDP object goes to sckOpen without Listen.
    receiver.Protocol(sckUDPProtocol);
    receiver.Bind(NetValue(0), std::string("127.0.0.1"));
    EXPECT_EQ(receiver.State(), sckOpen);
    CNetSocket sender(*env.service);
    sender.Protocol(sckUDPProtocol);
    sender.Bind(NetValue(0), std::string("127.0.0.1"));
    // The datagram's destination comes from these properties; no Connect is made.
    sender.RemoteHost("127.0.0.1");
    sender.RemotePort(receiver.LocalPort());
    int completes = 0;
    sender.events.SendComplete = [&] { ++completes; };
    std::string got;
    receiver.events.DataArrival = [&](int32_t total) {
        EXPECT_EQ(total, 4);
        NetValue t = std::string();
        receiver.GetData(t);
        got = std::get<std::string>(t);
    };
    sender.SendData(std::string("ping"));
    // For UDP, SendComplete is raised during SendData itself, before any pumping.
    EXPECT_EQ(completes, 1);
    ASSERT_TRUE(env.pumpUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got, "ping");
    // Receiving a datagram fills RemoteHostIP and RemotePort with the sender's address.
    EXPECT_EQ(receiver.RemoteHostIP(), "127.0.0.1");
    EXPECT_EQ(receiver.RemotePort(), sender.LocalPort());

    // No room given: the datagram is dropped with 10040.
    receiver.events.DataArrival = {};
    sender.SendData(std::string("too long"));
    ASSERT_TRUE(env.pumpUntil([&] { return receiver.BytesReceived() > 0; }));
    NetValue small = std::string();
    try {
        // Room for 2 bytes is too little for the 8-byte datagram. The read fails with 10040 naming
        // RecvData, and the datagram is discarded, so BytesReceived drops to 0.
        receiver.GetData(small, std::nullopt, NetValue(int32_t(2)));
        ADD_FAILURE() << "a datagram larger than the room must fail";
    } catch (const NetError& e) {
        EXPECT_EQ(e.Number, 10040);
        EXPECT_EQ(e.Source, "CNetSocket.RecvData");
    }
    EXPECT_EQ(receiver.BytesReceived(), 0);

    CNetSocket nowhere(*env.service);
    nowhere.Protocol(sckUDPProtocol);
    nowhere.Bind(NetValue(0), std::string("127.0.0.1"));
    try {
        // A UDP send with no remote host fails at once with 10047 from SendBufferedDataUDP, not
        // through an Error event.
        nowhere.SendData(std::string("x"));
        ADD_FAILURE() << "a datagram without a remote host must fail";
    } catch (const NetError& e) {
        EXPECT_EQ(e.Number, 10047);
        EXPECT_EQ(e.Source, "CNetSocket.SendBufferedDataUDP");
    }
}

} // namespace
} // namespace keelhold
