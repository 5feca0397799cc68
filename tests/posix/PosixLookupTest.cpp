// Host-name lookups on the POSIX workers: a resolver that fails by throwing still completes
// its lookup, as an error the connection reports, and a blocking lookup gives the same error.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "net/CNetSocket.h"
#include "net/modNetSocket.h"
#include "platform/posix/PosixEventLoop.h"
#include "platform/posix/PosixSocketApi.h"

namespace keelhold {
namespace {

// One throwing resolver per case: `fail` runs inside the resolver in place of a lookup, `name`
// labels each failure message, and `number` is the error code the connection must then report.
struct ThrowingCase {
    const char* name;
    std::function<void()> fail;
    int32_t number;
};

// `bad_alloc` gets a code of its own, while a `std::exception` and a thrown int share one, so the
// cases check that the kind of throw is told apart and that even a non-exception throw is caught.
const ThrowingCase kThrowingCases[] = {
    {"out of memory", [] { throw std::bad_alloc(); }, 10055},
    {"a standard exception", [] { throw std::runtime_error("resolver broke"); }, 11003},
    {"anything else", [] { throw 42; }, 11003},
};

// Each case builds a fresh loop, api, service and socket, so nothing left from one failed lookup
// can affect the next.
TEST(PosixLookupTest, AResolverThatThrowsCompletesTheLookupAsAnError) {
    for (const auto& c : kThrowingCases) {
        PosixEventLoop loop;
        PosixSocketApi api(loop, [&c](const std::string&) -> LookupResult {
            c.fail();
            return {};
        });
        modNetSocket service(api);
        CNetSocket s(service);
        std::vector<std::pair<int32_t, std::string>> errors;
        s.events.Error = [&](SocketErrorEvent& e) { errors.emplace_back(e.Number, e.Source); };
        s.Connect("keelhold.example", 80);
        // `Connect` must return with the lookup still pending; the throw may only surface later
        // through the loop, never out of `Connect` itself.
        ASSERT_EQ(s.State(), sckResolvingHost) << c.name;
        // The completion travels through the loop like any other result.
        for (int i = 0; i < 500 && s.State() == sckResolvingHost; ++i)
            loop.waitAndProcess(10);
        // The loop runs at most 500 waits of 10 ms, so a completion that never arrives fails here,
        // leaving the socket still resolving.
        EXPECT_EQ(s.State(), sckError) << c.name;
        // Exactly one `Error` event: a second would mean the single throw was reported twice.
        ASSERT_EQ(errors.size(), 1u) << c.name;
        EXPECT_EQ(errors[0].first, c.number) << c.name;
        EXPECT_EQ(errors[0].second, "CNetSocket.ConnectToIP") << c.name;
        s.CloseSck();
    }
}

TEST(PosixLookupTest, ABlockingLookupGivesTheSameErrorsAndNoAnswerWithoutAddresses) {
    for (const auto& c : kThrowingCases) {
        PosixEventLoop loop;
        PosixSocketApi api(loop, [&c](const std::string&) -> LookupResult {
            c.fail();
            return {};
        });
        // `resolveNow` gives no answer and leaves the code in `lastError`, which must match the
        // code the asynchronous path reported for the same throw.
        EXPECT_FALSE(api.resolveNow("keelhold.example")) << c.name;
        EXPECT_EQ(api.lastError(), c.number) << c.name;
    }
    PosixEventLoop loop;
    // A resolver that returns an empty result without throwing is a plain "no addresses" answer,
    // and it gets a code distinct from both throwing codes.
    PosixSocketApi api(loop, [](const std::string&) { return LookupResult{}; });
    EXPECT_FALSE(api.resolveNow("keelhold.example"));
    EXPECT_EQ(api.lastError(), 11004);
}

} // namespace
} // namespace keelhold
