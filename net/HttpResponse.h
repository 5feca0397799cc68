// Reads one HTTP/1.x response as its bytes arrive and knows when its body is complete.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace keelhold {

class HttpResponse {
  public:
    enum class Status { Incomplete, Complete, Failed };

    // Bodies longer than maxBody fail instead of growing without bound.
    explicit HttpResponse(size_t maxBody = size_t{1} << 20) : maxBody_(maxBody) {}

    // Takes the next bytes of the answer.
    Status feed(const char* data, size_t length);
    // The server closed the connection: ends a body that runs to the close.
    Status close();
    Status status() const { return status_; }

    // The body so far (the whole body once Complete).
    const std::string& body() const { return body_; }
    // The final answer's status line and header fields have been read (an interim 1xx answer
    // does not count); statusCode() is then the final one.
    bool headerRead() const { return phase_ != Phase::Header; }
    int statusCode() const { return statusCode_; }

    // A header block, or a trailer line, may not grow beyond this.
    static constexpr size_t kMaxHeaderBlock = 64 * 1024;
    // Nor a chunk-size line, extensions included.
    static constexpr size_t kMaxChunkSizeLine = 1024;

  private:
    enum class Framing { Length, Chunked, UntilClose };
    enum class Phase { Header, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailer, Done };

    void run();
    bool parseHeaderBlock(const std::string& block);
    bool appendBody(const char* p, size_t n);
    enum class Line { Whole, Partial, TooLong };
    // The next line of pending_ without its CR LF (or LF). A line longer than limit (its CR
    // counted) is too long as soon as that shows, so that where the bytes were split never
    // matters.
    Line takeLine(size_t limit, std::string& line);
    Status fail();

    size_t maxBody_;
    Status status_ = Status::Incomplete;
    Phase phase_ = Phase::Header;
    Framing framing_ = Framing::UntilClose;
    std::string pending_;
    std::string body_;
    uint64_t remaining_ = 0;
    int statusCode_ = 0;
};

} // namespace keelhold
