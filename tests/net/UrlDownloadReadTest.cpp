// The page reader against a scripted server on 127.0.0.1: whole, split, slow, chunked,
// closing, silent, failing and non-200 answers, and two calls on one reader.
#include <gtest/gtest.h>

#include "tests/common/NetTestSupport.h"
#include "net/urlDownload.h"

namespace keelhold {
namespace {

using Step = test::LoopbackServer::Step;

// Bundles a network environment, a scripted loopback server, a pump that drives that server and
// the reader under test. Members are built in declaration order, so `env` is ready before
// `server`, `pump` and `reader` take references into it; moving `env` below them would hand them
// parts not yet built.
struct ReaderEnv {
    // A value-initialised `Timing` gives the reader's default limits; `kShort` is passed only
    // where a limit is meant to end the call.
    explicit ReaderEnv(urlDownload::Timing timing = {})
        : server(*env.service, env.clock), pump(*env.net.pump, server),
          reader(*env.service, pump, env.clock, timing) {}

    std::string url(const std::string& path = "/page.txt") const {
        return "http://127.0.0.1:" + std::to_string(server.port()) + path;
    }

    test::NetEnv env;
    test::LoopbackServer server;
    test::ServerPump pump;
    urlDownload reader;
};

// Short limits for the cases where the limit is what ends the call.
constexpr urlDownload::Timing kShort{200, 200, 10};

// However the same answer is cut up or delayed, the reader must return exactly its body. It must
// also have sent one request and left its connection closed.
TEST(UrlDownloadReadTest, AnswersAndTheirBodies) {
    // The header is 39 bytes: 17 for the status line, 20 for the length line and 2 for the blank
    // line. Splitting it at 10 leaves "HTTP/1.1 2" alone in the first piece.
    const std::string header = "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n";
    // The chunk sizes 5 and 6 add up to the 11 bytes of "hello world". The header with its blank
    // line is 47 bytes, and "5\r\n" plus "hello" bring it to 55. The cut at 55 therefore falls
    // right after the first chunk's data, before its closing CRLF.
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n";
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::string body;
    } cases[] = {
        {"at once", {{0, test::httpAnswer("hello world")}}, "hello world"},
        {"header in two pieces",
         {{0, header.substr(0, 10)}, {30, header.substr(10) + "hello world"}},
         "hello world"},
        {"header and body apart", {{0, header}, {30, "hello world"}}, "hello world"},
        {"body in pieces, slowly",
         {{0, header + "he"}, {20, "llo"}, {40, " wor"}, {60, "ld"}},
         "hello world"},
        {"empty lines in the body",
         {{0, test::httpAnswer("a\r\n\r\nb\r\n\r\n")}},
         "a\r\n\r\nb\r\n\r\n"},
        {"chunked, in pieces",
         {{0, chunked.substr(0, 55)}, {20, chunked.substr(55)}},
         "hello world"},
        {"body up to the close",
         {{0, "HTTP/1.0 200 OK\r\n\r\nuntil "}, {20, "the end"}, {40, "", true}},
         "until the end"},
    };
    // A fresh environment per case keeps one case's script, requests and connection out of the
    // next.
    for (const auto& c : cases) {
        ReaderEnv r;
        r.server.answer(c.steps);
        // In "empty lines in the body" the body itself holds blank lines, which must not be taken
        // for the end of the header. "body up to the close" has no length at all, so only the
        // server's close ends it.
        EXPECT_EQ(r.reader.ReadUrl(r.url()), c.body) << c.name;
        ASSERT_EQ(r.server.requests().size(), 1u) << c.name;
        EXPECT_EQ(r.reader.connection()->State(), sckClosed) << c.name;
    }
}

TEST(UrlDownloadReadTest, RequestCarriesTheEncodedPathAndTheHostWithItsPort) {
    ReaderEnv r;
    r.server.answer({{0, test::httpAnswer("ok")}});
    EXPECT_EQ(r.reader.ReadUrl("HTTP://www.localhost:" + std::to_string(r.server.port()) +
                               "/a b+c#d?x=1"),
              "ok");
    ASSERT_EQ(r.server.requests().size(), 1u);
    // "/a b+c#d?x=1" becomes "/a%20b%2Bcd?x=1": the space becomes %20 and "+" becomes %2B. The "#"
    // is dropped while the "d" after it stays.
    const std::string head = "GET /a%20b%2Bcd?x=1 HTTP/1.1\r\n"
                             "Accept: */*\r\n"
                             "Accept-Language: En-us\r\n"
                             "User-Agent: Mozilla/4.0\r\n";
    const std::string host = "Host: localhost:" + std::to_string(r.server.port()) + "\r\n";
    EXPECT_EQ(r.server.requests()[0], head + host + "Connection: Keep-Alive\r\n\r\n");
}

// Every case is one the reader cannot finish as a whole page, and it must return empty text rather
// than a partial body. Each call runs with the short limits, must return well inside the clock
// bound and must leave the connection closed.
TEST(UrlDownloadReadTest, IncompleteOrLateAnswersGiveEmptyText) {
    const std::string header = "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n";
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"never answers", {}},
        {"only the start of the header", {{0, "HTTP/1.1 200 OK\r\nContent-"}}},
        {"body cut short by the close", {{0, header + "hello"}, {10, "", true}}},
        {"closes without a word", {{0, "", true}}},
        {"body still coming at the limit", {{0, header + "hel"}, {400, "lo world"}}},
        {"not HTTP at all", {{0, "hello\r\n\r\n"}}},
    };
    for (const auto& c : cases) {
        ReaderEnv r(kShort);
        r.server.answer(c.steps);
        const uint32_t start = r.env.clock.nowMs();
        EXPECT_EQ(r.reader.ReadUrl(r.url()), "") << c.name;
        // The bound is on the test clock, so it shows the call ended instead of waiting on
        // indefinitely.
        EXPECT_LT(r.env.clock.nowMs() - start, 2000u) << c.name;
        EXPECT_EQ(r.reader.connection()->State(), sckClosed) << c.name;
    }
}

// Any status other than 200 yields empty text, whatever body follows. An interim 100 is passed
// over, and the 404 after it decides the result.
TEST(UrlDownloadReadTest, AnAnswerOtherThan200IsNoPage) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"500 with a body", {{0, test::httpAnswer("3/11/2026", "500 Internal Server Error")}}},
        {"404 with its page", {{0, test::httpAnswer("no such page", "404 Not Found")}}},
        {"301 to elsewhere",
         {{0, "HTTP/1.1 301 Moved Permanently\r\nLocation: http://elsewhere/\r\n"
              "Content-Length: 5\r\n\r\nmoved"}}},
        {"206, a part only", {{0, test::httpAnswer("part", "206 Partial Content")}}},
        {"interim 100, then 404",
         {{0, "HTTP/1.1 100 Continue\r\n\r\n" + test::httpAnswer("gone", "404 Not Found")}}},
        // Its body would run until a close that never comes: the header alone decides.
        {"503, body up to the close", {{0, "HTTP/1.0 503 Busy\r\n\r\ntry later"}}},
    };
    for (const auto& c : cases) {
        ReaderEnv r; // the default limits: the answer, not the limit, must end these calls
        r.server.answer(c.steps);
        const uint32_t start = r.env.clock.nowMs();
        EXPECT_EQ(r.reader.ReadUrl(r.url()), "") << c.name;
        EXPECT_LT(r.env.clock.nowMs() - start, 2000u) << c.name;
        // Exactly one request shows that the 301 is not followed to its Location.
        EXPECT_EQ(r.server.requests().size(), 1u) << c.name;
        EXPECT_EQ(r.reader.connection()->State(), sckClosed) << c.name;
    }
    // The same reader still takes a page afterwards.
    ReaderEnv r;
    // Both answers go to one environment and one reader in turn. This proves that a failed call
    // leaves the reader able to take the next page.
    r.server.answer({{0, test::httpAnswer("oops", "500 Internal Server Error")}});
    EXPECT_EQ(r.reader.ReadUrl(r.url()), "");
    r.server.answer({{0, test::httpAnswer("the page")}});
    EXPECT_EQ(r.reader.ReadUrl(r.url()), "the page");
}

// The header gives no length, so the body runs until the close. `kMaxBody` bytes fill the bound
// exactly, and the 12 bytes of the third step push past it.
TEST(UrlDownloadReadTest, ABodyBeyondTheBoundGivesEmptyText) {
    ReaderEnv r;
    r.server.answer({{0, "HTTP/1.1 200 OK\r\n\r\n"},
                     {0, std::string(urlDownload::kMaxBody, 'x')},
                     {0, "one too many"}});
    EXPECT_EQ(r.reader.ReadUrl(r.url()), "");
}

TEST(UrlDownloadReadTest, FailuresToConnectReturnAtOnce) {
    // Long limits: the failure, not the limit, must end these calls.
    ReaderEnv r;
    // The test expects a connect to this port to be refused. The ".invalid" host is a reserved
    // name that does not resolve, so both URLs fail before any answer.
    const int32_t refused = test::unusedPort(*r.env.service);
    for (const std::string& url : {"http://127.0.0.1:" + std::to_string(refused) + "/x",
                                   std::string("http://keelhold-test.invalid/x")}) {
        const uint32_t start = r.env.clock.nowMs();
        EXPECT_EQ(r.reader.ReadUrl(url), "") << url;
        EXPECT_LT(r.env.clock.nowMs() - start, 2000u) << url;
        EXPECT_EQ(r.reader.connection()->State(), sckClosed) << url;
    }
    // No "/" after the host: nothing is even tried.
    EXPECT_EQ(r.reader.ReadUrl("http://127.0.0.1:" + std::to_string(r.server.port())), "");
    // `accepted()` staying at 0 proves that a URL without a path never reaches a connect.
    EXPECT_EQ(r.server.accepted(), 0);
}

// Two calls in a row must each get their own page. The second request line must start with "GET /2
// ".
TEST(UrlDownloadReadTest, TwoCallsInARowOnOneReader) {
    ReaderEnv r;
    r.server.answer({{0, test::httpAnswer("first")}});
    EXPECT_EQ(r.reader.ReadUrl(r.url("/1")), "first");
    r.server.answer({{0, test::httpAnswer("second")}});
    EXPECT_EQ(r.reader.ReadUrl(r.url("/2")), "second");
    ASSERT_EQ(r.server.requests().size(), 2u);
    EXPECT_EQ(r.server.requests()[1].rfind("GET /2 ", 0), 0u);
    // The server accepted two connections: the reader opens a new one per call, even though its
    // request asks for Keep-Alive.
    EXPECT_EQ(r.server.accepted(), 2);
}

// The pump that drives the outer call's wait also calls `ReadUrl` on that same reader, once. The
// nested call must get empty text, while the outer call still returns its page.
TEST(UrlDownloadReadTest, ACallFromInsideTheWaitGetsNothing) {
    ReaderEnv r;
    r.server.answer({{20, test::httpAnswer("outer")}});
    std::string inner = "not called";
    test::LoopbackServer& server = r.server;
    urlDownload* reader = &r.reader;
    bool nested = false;
    FunctionEventPump nestingPump([&] {
        r.pump.processPending();
        // `nested` makes the re-entry happen on the first pump only; later pumps just drive the
        // server, so the outer call can finish.
        if (!nested) {
            nested = true;
            inner = reader->ReadUrl("http://127.0.0.1:" + std::to_string(server.port()) + "/in");
        }
    });
    urlDownload outer(*r.env.service, nestingPump, r.env.clock);
    // The lambda reads `reader` when it runs, so pointing it at `outer` here makes the nested call
    // re-enter the reader that is already waiting.
    reader = &outer;
    EXPECT_EQ(outer.ReadUrl(r.url()), "outer");
    EXPECT_EQ(inner, "");
}

} // namespace
} // namespace keelhold
