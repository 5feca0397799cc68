// The POSIX event loop (descriptor callbacks, tasks posted from other threads, blocking
// wait) and the mapping of errno values onto the socket error codes.
#include <gtest/gtest.h>

#include <cerrno>
#include <netdb.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "platform/posix/PosixEventLoop.h"
#include "platform/posix/PosixHandles.h"
#include "platform/posix/PosixSocketApi.h"

namespace keelhold {
namespace {

// Owns both ends of a pipe through `UniqueFd`; resetting `writeEnd` closes it, which makes the
// read end hang up.
struct Pipe {
    Pipe() {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        readEnd.reset(fds[0]);
        writeEnd.reset(fds[1]);
    }
    UniqueFd readEnd, writeEnd;
};

// `processPending` keeps polling until nothing is ready. Three bytes, read one per callback,
// therefore give three calls from one pump.
TEST(PosixEventLoopTest, ReadyDescriptorsRunTheirCallbacksUntilNothingIsReady) {
    PosixEventLoop loop;
    Pipe p;
    int calls = 0;
    const auto id = loop.watch(p.readEnd.get(), POLLIN, [&](short revents) {
        EXPECT_TRUE(revents & POLLIN);
        char c;
        ASSERT_EQ(read(p.readEnd.get(), &c, 1), 1);
        ++calls;
    });
    loop.processPending();
    EXPECT_EQ(calls, 0);
    ASSERT_EQ(write(p.writeEnd.get(), "abc", 3), 3);
    loop.processPending(); // one byte per callback: three passes in one pump
    EXPECT_EQ(calls, 3);
    // Events 0 leaves the descriptor out, even when it hangs up.
    loop.setEvents(id, 0);
    p.writeEnd.reset();
    loop.processPending();
    EXPECT_EQ(calls, 3);
    loop.unwatch(id);
}

// `a`'s callback unwatches `b` during the same pass. `b` must not run even though its byte is
// waiting.
TEST(PosixEventLoopTest, CallbacksMayUnwatchOthers) {
    PosixEventLoop loop;
    Pipe a, b;
    int aCalls = 0, bCalls = 0;
    PosixEventLoop::WatchId bId = 0;
    loop.watch(a.readEnd.get(), POLLIN, [&](short) {
        ++aCalls;
        loop.unwatch(bId);
        char c;
        (void)read(a.readEnd.get(), &c, 1);
    });
    bId = loop.watch(b.readEnd.get(), POLLIN, [&](short) { ++bCalls; });
    ASSERT_EQ(write(a.writeEnd.get(), "x", 1), 1);
    ASSERT_EQ(write(b.writeEnd.get(), "x", 1), 1);
    loop.processPending();
    EXPECT_EQ(aCalls, 1);
    EXPECT_EQ(bCalls, 0);
}

// Posting only queues work: nothing runs before `processPending`. All 100 tasks then run on the
// thread that pumps the loop. Joining first guarantees every post has landed.
TEST(PosixEventLoopTest, TasksPostedFromWorkersRunOnTheLoopThread) {
    PosixEventLoop loop;
    const auto loopThread = std::this_thread::get_id();
    int ran = 0;
    std::thread worker([&, poster = loop.poster()] {
        for (int i = 0; i < 100; ++i)
            poster->post([&] {
                EXPECT_EQ(std::this_thread::get_id(), loopThread);
                ++ran;
            });
    });
    worker.join();
    EXPECT_EQ(ran, 0);
    loop.processPending();
    EXPECT_EQ(ran, 100);
}

TEST(PosixEventLoopTest, WaitReturnsWhenATaskArrivesOrTheTimeRunsOut) {
    PosixEventLoop loop;
    // With nothing watched or posted, a zero wait returns false. A wait of -1 blocks until the
    // worker's post arrives, then runs it and returns true.
    EXPECT_FALSE(loop.waitAndProcess(0));
    bool ran = false;
    std::thread worker([poster = loop.poster(), &ran] { poster->post([&ran] { ran = true; }); });
    EXPECT_TRUE(loop.waitAndProcess(-1));
    worker.join();
    EXPECT_TRUE(ran);
}

// The poster is shared and outlives the loop. Once the loop is gone, `post` reports false instead
// of queueing.
TEST(PosixEventLoopTest, PostsAfterTheLoopHasEndedAreDropped) {
    std::shared_ptr<PosixEventLoop::Poster> poster;
    {
        PosixEventLoop loop;
        poster = loop.poster();
    }
    EXPECT_FALSE(poster->post([] {}));
}

TEST(PosixSocketErrorTest, ErrnoAndLookupResultsMapOntoSocketCodes) {
    // Pairs of an errno value and the socket code it must map to. EAGAIN and EWOULDBLOCK must both
    // give 10035.
    const std::pair<int, int32_t> errnos[] = {
        {0, 0},
        {EAGAIN, 10035},
        {EWOULDBLOCK, 10035},
        {EINPROGRESS, 10036},
        {EMSGSIZE, 10040},
        {EAFNOSUPPORT, 10047},
        {EADDRINUSE, 10048},
        {EADDRNOTAVAIL, 10049},
        {ECONNRESET, 10054},
        {ENOTCONN, 10057},
        {ETIMEDOUT, 10060},
        {ECONNREFUSED, 10061},
        {EHOSTUNREACH, 10065},
        {EPIPE, 10058},
        {ENOENT, 10022},
    };
    for (const auto& [e, code] : errnos)
        EXPECT_EQ(socketErrorFromErrno(e), code) << e;
    EXPECT_EQ(socketErrorFromLookup(EAI_NONAME, 0), 11001);
    EXPECT_EQ(socketErrorFromLookup(EAI_AGAIN, 0), 11002);
    EXPECT_EQ(socketErrorFromLookup(EAI_FAIL, 0), 11003);
    // For EAI_SYSTEM the second argument decides the result: ECONNREFUSED gives the same 10061 as
    // the plain errno mapping.
    EXPECT_EQ(socketErrorFromLookup(EAI_SYSTEM, ECONNREFUSED), 10061);
}

} // namespace
} // namespace keelhold
