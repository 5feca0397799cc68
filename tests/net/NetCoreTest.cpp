// Socket error texts, the connection's value kinds, dotted addresses, and the page reader's
// address split, request and answer framing.
#include <gtest/gtest.h>

#include "net/CNetSocket.h"
#include "net/HttpResponse.h"
#include "net/NetValue.h"
#include "net/modNetSocket.h"
#include "net/urlDownload.h"

namespace keelhold {
namespace {

// 10059 lies between codes that have texts yet has none, so "Unknown error." covers gaps in the
// table as well as zero, negative and large codes.
TEST(SocketErrorTextTest, KnownCodesHaveTheirTextsAndOthersAreUnknown) {
    struct Case {
        int32_t code;
        const char* text;
    } cases[] = {
        {10004, "Interrupted function call."},
        {10035, "Resource temporarily unavailable."},
        {10047, "Address family not supported by protocol family."},
        {10061, "Connection refused."},
        {10093, "Successful WSAStartup not yet performed."},
        {11001, "Host not found."},
        {11004, "Valid name, no data record of requested type."},
        {10059, "Unknown error."},
        {0, "Unknown error."},
        {40020, "Unknown error."},
        {-1, "Unknown error."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SocketErrorText(c.code), c.text) << c.code;
}

// Each fixed-size kind must agree three ways: its type code, the byte count fixedSizeOf gives for
// that code, and its little-endian bytes, which must also read back to the same value. For
// example, int32 0x01020304 gives 04 03 02 01, and Boolean true is both bytes set.
TEST(NetValueTest, TypeCodesAndLittleEndianBytes) {
    struct Case {
        NetValue value;
        int32_t code;
        ByteArray bytes;
    } cases[] = {
        {int16_t(-2), vbInteger, {0xFE, 0xFF}},
        {int32_t(0x01020304), vbLong, {4, 3, 2, 1}},
        {1.0f, vbSingle, {0, 0, 0x80, 0x3F}},
        {1.0, vbDouble, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {Currency{10000}, vbCurrency, {0x10, 0x27, 0, 0, 0, 0, 0, 0}},
        {OleDate{2.0}, vbDate, {0, 0, 0, 0, 0, 0, 0, 0x40}},
        {Boolean{true}, vbBoolean, {0xFF, 0xFF}},
        {Boolean{false}, vbBoolean, {0, 0}},
        {uint8_t(7), vbByte, {7}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(netVarType(c.value), c.code);
        // Checking the size table against the expected bytes catches a table and an encoder that
        // disagree even when each looks right alone.
        EXPECT_EQ(fixedSizeOf(c.code), static_cast<int32_t>(c.bytes.size()));
        const auto bytes = fixedBytes(c.value);
        ASSERT_TRUE(bytes) << c.code;
        EXPECT_EQ(*bytes, c.bytes) << c.code;
        // Decoding the expected bytes, not fixedBytes's output, tests the reader on its own, so
        // matching mistakes in both directions can't cancel out.
        EXPECT_EQ(valueFromFixedBytes(c.code, c.bytes.data()), c.value) << c.code;
    }
    EXPECT_EQ(netVarType(NetValue(std::string("x"))), vbString);
    EXPECT_EQ(netVarType(NetValue(ByteArray{1})), vbByteArray);
    EXPECT_EQ(netVarType(NetValue()), vbEmpty);
    // A string has no fixed size, so fixedBytes answers empty for it rather than some prefixed
    // form.
    EXPECT_FALSE(fixedBytes(NetValue(std::string("x"))));
    EXPECT_FALSE(isSupportedVarType(vbEmpty));
    EXPECT_FALSE(isSupportedVarType(9));
}

// numericValue trims blanks, rounds halves to even (2.5 gives 2, 3.5 gives 4), treats empty as 0
// and true as -1. Words, a hex prefix, byte arrays and dates give no value.
TEST(NetValueTest, NumericValuesFollowTheVariantRules) {
    EXPECT_EQ(numericValue(NetValue(int32_t(80))), 80);
    EXPECT_EQ(numericValue(NetValue(std::string(" 8080 "))), 8080);
    EXPECT_EQ(numericValue(NetValue(2.5)), 2); // half to even
    EXPECT_EQ(numericValue(NetValue(3.5)), 4);
    EXPECT_EQ(numericValue(NetValue()), 0);
    EXPECT_EQ(numericValue(NetValue(Boolean{true})), -1);
    EXPECT_FALSE(numericValue(NetValue(std::string("eighty"))));
    EXPECT_FALSE(numericValue(NetValue(std::string("0x50"))));
    EXPECT_FALSE(numericValue(NetValue(ByteArray{1, 2})));
    EXPECT_FALSE(numericValue(NetValue(OleDate{1.0})));
}

TEST(DottedAddressTest, OnlyFourDecimalPartsCount) {
    EXPECT_EQ(parseDottedAddress("127.0.0.1"), 0x7F000001u);
    EXPECT_EQ(parseDottedAddress("255.255.255.255"), 0xFFFFFFFFu);
    for (const char* text : {"127.1", "1.2.3.256", "1.2.3.4.", "a.b.c.d", "", "1..2.3", " 1.2.3.4",
                             "1.2.3.0004", "localhost"})
        EXPECT_FALSE(parseDottedAddress(text)) << text;
    // The reverse prints the high byte first: 0xC0A80001 becomes 192.168.0.1.
    EXPECT_EQ(dottedAddress(0xC0A80001u), "192.168.0.1");
}

// Only control bytes (NUL included), space and '+' become %XX with upper-case hex. '#' is removed
// rather than escaped, and '%', '?', '&' and '~' pass unchanged, so an already escaped query stays
// as it is.
TEST(UrlDownloadTest, EncodeUrlEscapesControlsSpacePlusAndDropsHash) {
    EXPECT_EQ(urlDownload::EncodeUrl("/a b+c#d"), "/a%20b%2Bcd");
    EXPECT_EQ(urlDownload::EncodeUrl(std::string("/\x01\t\x1f", 4)), "/%01%09%1F");
    // The explicit length 3 is needed; a plain literal would end at the NUL and never reach the
    // encoder.
    EXPECT_EQ(urlDownload::EncodeUrl(std::string("/\0x", 3)), "/%00x");
    EXPECT_EQ(urlDownload::EncodeUrl("/p.php?a=1&b=%41~"), "/p.php?a=1&b=%41~");
}

TEST(UrlDownloadTest, SplitAddressRemovesSchemeAndWww) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        int32_t port;
        const char* target;
    } cases[] = {
        {"http://www.keelhold.net/temp.txt", true, "keelhold.net", 80, "/temp.txt"},
        {"HTTP://WWW.Example.com/a b", true, "Example.com", 80, "/a%20b"},
        {"example.com/x", true, "example.com", 80, "/x"},
        {"http://127.0.0.1:8080/p+q", true, "127.0.0.1", 8080, "/p%2Bq"},
        {"http://keelhold.net", false, "", 0, ""},
        {"http://host:0/", false, "", 0, ""},
        {"http://host:70000/", false, "", 0, ""},
        {"http://host:8x/", false, "", 0, ""},
    };
    for (const auto& c : cases) {
        const auto a = urlDownload::SplitAddress(c.url);
        // ASSERT stops this test on a wrong presence, since the field checks below would otherwise
        // read an empty result.
        ASSERT_EQ(a.has_value(), c.ok) << c.url;
        if (!c.ok)
            continue;
        EXPECT_EQ(a->host, c.host) << c.url;
        EXPECT_EQ(a->port, c.port) << c.url;
        EXPECT_EQ(a->target, c.target) << c.url;
    }
}

// Headers come in a fixed order with CR LF endings, and only the Host line varies. An explicit :80
// is dropped like a missing port, while any other port, up to 65535, is kept.
TEST(UrlDownloadTest, RequestLinesAreExactAndTheHostLineNamesAPortOtherThan80) {
    const struct {
        const char* url;
        const char* hostLine;
    } cases[] = {
        {"http://www.keelhold.net/support/temp.txt", "Host: keelhold.net"},
        {"http://www.keelhold.net:80/support/temp.txt", "Host: keelhold.net"},
        {"http://www.keelhold.net:81/support/temp.txt", "Host: keelhold.net:81"},
        {"http://127.0.0.1:65535/support/temp.txt", "Host: 127.0.0.1:65535"},
    };
    for (const auto& c : cases) {
        const auto a = urlDownload::SplitAddress(c.url);
        ASSERT_TRUE(a) << c.url;
        const std::string head = "GET /support/temp.txt HTTP/1.1\r\n"
                                 "Accept: */*\r\n"
                                 "Accept-Language: En-us\r\n"
                                 "User-Agent: Mozilla/4.0\r\n";
        // The request ends with an empty line, so the last header is followed by two CR LF pairs.
        EXPECT_EQ(urlDownload::BuildRequest(*a),
                  head + c.hostLine + "\r\nConnection: Keep-Alive\r\n\r\n")
            << c.url;
    }
}

// Feeds an answer in pieces of the given size, then optionally a close.
HttpResponse::Status frame(HttpResponse& r, const std::string& answer, size_t piece, bool close) {
    // The last piece is shorter when the size doesn't divide the answer; 10 bytes in pieces of 3
    // go in as 3, 3, 3, 1.
    for (size_t i = 0; i < answer.size(); i += piece)
        r.feed(answer.data() + i, std::min(piece, answer.size() - i));
    // close() gives the outcome once the peer has closed; status() gives the outcome so far
    // without ending the answer.
    return close ? r.close() : r.status();
}

// Content-Length stops the body at its count and ignores extra bytes. Chunked encoding wins over a
// length and skips chunk extensions and trailers. With neither, the body runs until close, and a
// 1xx answer is skipped. Incomplete answers keep their partial body, while every failed case here
// leaves the body empty.
TEST(HttpResponseTest, FramingCases) {
    using S = HttpResponse::Status;
    struct Case {
        const char* name;
        std::string answer;
        bool close;
        S status;
        std::string body;
    } cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, S::Complete,
         "hello"},
        {"length, extra bytes ignored", "HTTP/1.1 200 OK\r\ncontent-length:2\r\n\r\nhello", false,
         S::Complete, "he"},
        {"length, cut short by close", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhello", true,
         S::Failed, ""},
        {"length not yet reached", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhello", false,
         S::Incomplete, "hello"},
        {"header only so far", "HTTP/1.1 200 OK\r\nContent-Len", false, S::Incomplete, ""},
        {"empty lines in the body", "HTTP/1.0 200 OK\r\nContent-Length: 8\r\n\r\na\r\n\r\nb\r\n",
         false, S::Complete, "a\r\n\r\nb\r\n"},
        {"until close", "HTTP/1.0 200 OK\r\n\r\nrest of it", true, S::Complete, "rest of it"},
        {"until close, still open", "HTTP/1.0 200 OK\r\n\r\nrest", false, S::Incomplete, "rest"},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
         "4\r\nWiki\r\n6;ext=1\r\npedia \r\nE\r\nin \r\n\r\nchunks.\r\n0\r\n\r\n",
         false, S::Complete, "Wikipedia in \r\n\r\nchunks."},
        {"chunked with trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
         "3\r\nabc\r\n0\r\nX-Sum: 1\r\n\r\n",
         false, S::Complete, "abc"},
        {"chunked beats length",
         "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n"
         "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n",
         false, S::Complete, "ab"},
        {"chunked, closed before the end",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
         "3\r\nabc\r\n",
         true, S::Failed, ""},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false,
         S::Failed, ""},
        {"chunk without its CR LF",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
         "1\r\nabc\r\n",
         false, S::Failed, ""},
        {"404 body", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot there", false,
         S::Complete, "not there"},
        {"interim answer skipped",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n"
         "Content-Length: 2\r\n\r\nok",
         false, S::Complete, "ok"},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", false, S::Complete, ""},
        {"zero length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, S::Complete, ""},
        {"not HTTP", "hello there\r\n\r\n", false, S::Failed, ""},
        {"closed in the header", "HTTP/1.1 200 OK\r\n", true, S::Failed, ""},
        {"lengths disagree", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
         false, S::Failed, ""},
        {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, S::Failed, ""},
    };
    for (const auto& c : cases) {
        // Feeding pieces of 1, 3 and the whole answer ensures no outcome depends on where a line
        // or chunk boundary falls.
        for (size_t piece : {size_t{1}, size_t{3}, c.answer.size()}) {
            HttpResponse r;
            EXPECT_EQ(frame(r, c.answer, piece, c.close), c.status) << c.name << " / " << piece;
            EXPECT_EQ(r.body(), c.body) << c.name << " / " << piece;
        }
    }
}

// Each limit is checked at its bound and one past it, fed whole and then split in two.
TEST(HttpResponseTest, WhereTheAnswerIsSplitNeverChangesItsOutcome) {
    using S = HttpResponse::Status;
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    const std::string chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    // A header block of exactly n bytes before its empty line.
    const auto header = [&](size_t n) {
        const std::string start = ok + "Content-Length: 0\r\nX: ";
        return start + std::string(n - start.size(), 'a') + "\r\n\r\n";
    };
    // A chunk-size line of n bytes before its LF, its CR counted.
    const auto sizeLine = [](size_t n) { return "2;" + std::string(n - 3, 'e') + "\r\n"; };
    struct Case {
        const char* name;
        std::string answer;
        S status;
    } cases[] = {
        {"header block at its bound", header(HttpResponse::kMaxHeaderBlock), S::Complete},
        {"header block one beyond", header(HttpResponse::kMaxHeaderBlock + 1), S::Failed},
        {"chunk-size line at its bound",
         chunked + sizeLine(HttpResponse::kMaxChunkSizeLine) + "ab\r\n0\r\n\r\n", S::Complete},
        {"chunk-size line one beyond",
         chunked + sizeLine(HttpResponse::kMaxChunkSizeLine + 1) + "ab\r\n0\r\n\r\n", S::Failed},
        {"trailer line at its bound",
         chunked + "0\r\nX: " + std::string(HttpResponse::kMaxHeaderBlock - 4, 't') + "\r\n\r\n",
         S::Complete},
        {"trailer line one beyond",
         chunked + "0\r\nX: " + std::string(HttpResponse::kMaxHeaderBlock - 3, 't') + "\r\n\r\n",
         S::Failed},
        {"chunk data followed by more than its CR LF", chunked + "2\r\nab\r\r\n0\r\n\r\n",
         S::Failed},
    };
    for (const auto& c : cases) {
        // Whole, then in two pieces split at every place near the end of the longest line.
        HttpResponse whole(size_t{1} << 20);
        EXPECT_EQ(frame(whole, c.answer, c.answer.size(), false), c.status) << c.name;
        // Answers over 2048 bytes are split only at their last 64 positions, where the long line
        // ends; shorter answers are split at every position from 0.
        const size_t longest = c.answer.size() > 2048 ? c.answer.size() - 64 : 0;
        for (size_t at = longest; at < c.answer.size(); ++at) {
            HttpResponse r(size_t{1} << 20);
            r.feed(c.answer.data(), at);
            r.feed(c.answer.data() + at, c.answer.size() - at);
            // One report per case is enough; break stops a run of failures with the same cause.
            if (r.status() != c.status) {
                ADD_FAILURE() << c.name << ": another outcome when split at " << at;
                break;
            }
        }
    }
}

// The constructor argument bounds the body. A Content-Length over it fails before any body
// arrives, a body read until close fails once it passes the bound, and chunks fail when their sum
// would pass it (6 + 6 > 10). An unfinished header over kMaxHeaderBlock fails on that limit alone,
// and a body of exactly the bound completes.
TEST(HttpResponseTest, AnswersBeyondTheBoundFail) {
    {
        HttpResponse r(10);
        EXPECT_EQ(frame(r, "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n", 64, false),
                  HttpResponse::Status::Failed);
    }
    {
        HttpResponse r(10);
        EXPECT_EQ(frame(r, "HTTP/1.1 200 OK\r\n\r\n" + std::string(11, 'x'), 4, false),
                  HttpResponse::Status::Failed);
    }
    {
        HttpResponse r(10);
        EXPECT_EQ(frame(r,
                        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                        "6\r\nabcdef\r\n6\r\n",
                        5, false),
                  HttpResponse::Status::Failed);
    }
    {
        HttpResponse r(10);
        EXPECT_EQ(
            frame(r,
                  "HTTP/1.1 200 OK\r\nX: " + std::string(HttpResponse::kMaxHeaderBlock + 10, 'a'),
                  4096, false),
            HttpResponse::Status::Failed);
    }
    {
        HttpResponse r(10);
        EXPECT_EQ(frame(r, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789", 3, false),
                  HttpResponse::Status::Complete);
    }
}

} // namespace
} // namespace keelhold
