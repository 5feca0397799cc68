// libFuzzer target for the HTTP response reader: the answer fed in pieces of sizes drawn from
// the input frames exactly as when fed whole, and never holds more body than its bound.
//
// Input: flags (bit 0: the server closes at the end; bits 1-2: the bound on the body), the
// largest piece less one, two bytes seeding the piece sizes, then the answer's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "net/HttpResponse.h"

namespace {

using keelhold::HttpResponse;

void read(HttpResponse& r, const char* answer, size_t size, size_t largestPiece, uint32_t seed,
          bool close) {
    uint32_t state = seed | 1u;
    for (size_t at = 0; at < size;) {
        // xorshift32: piece sizes that are spread, yet the same for the same input.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const size_t piece = std::min(size - at, 1 + state % largestPiece);
        r.feed(answer + at, piece);
        at += piece;
    }
    if (close)
        r.close();
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    constexpr size_t kBounds[] = {0, 16, 4096, size_t{1} << 20};
    const bool close = data[0] & 1;
    const size_t bound = kBounds[(data[0] >> 1) & 3];
    const size_t largestPiece = size_t{data[1]} + 1;
    const uint32_t seed = data[2] | (uint32_t{data[3]} << 8);
    const char* answer = reinterpret_cast<const char*>(data + 4);
    const size_t length = size - 4;

    HttpResponse whole(bound);
    whole.feed(answer, length);
    if (close)
        whole.close();
    HttpResponse pieces(bound);
    read(pieces, answer, length, largestPiece, seed, close);

    if (whole.status() != pieces.status())
        fail("the pieces end in another status than the whole answer");
    if (whole.body() != pieces.body())
        fail("the pieces give another body than the whole answer");
    if (whole.status() != HttpResponse::Status::Failed &&
        (whole.headerRead() != pieces.headerRead() || whole.statusCode() != pieces.statusCode()))
        fail("the pieces give another header than the whole answer");
    if (whole.body().size() > bound)
        fail("the body grew beyond its bound");
    if (whole.status() == HttpResponse::Status::Failed && !whole.body().empty())
        fail("a failed answer keeps a body");
    // An interim (1xx) answer is never the one that completes.
    if (whole.status() == HttpResponse::Status::Complete &&
        (!whole.headerRead() || (whole.statusCode() >= 100 && whole.statusCode() < 200)))
        fail("a complete answer without a final status");
    return 0;
}
