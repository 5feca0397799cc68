// Framing of one HTTP/1.x response: header block, then a body by length, by chunks or up to
// the server's close.
#include "net/HttpResponse.h"
#include "services/Text.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

namespace keelhold {

namespace {

// Accepts only ASCII digits, with no sign or blank; the 18-digit limit keeps the value below
// 10^18, so v never overflows uint64_t. For example "204" gives 204, while "+5" and "" give
// nothing.
std::optional<uint64_t> decimal(const std::string& s) {
    if (s.empty() || s.size() > 18)
        return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return v;
}

// The 15-digit limit keeps the value below 16^15 = 2^60, so it cannot overflow; letters a-f count
// in either case, so "1A" gives 26 and "1g" gives nothing.
std::optional<uint64_t> hexadecimal(const std::string& s) {
    if (s.empty() || s.size() > 15)
        return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        const int d = std::isdigit(static_cast<unsigned char>(c))
                          ? c - '0'
                          : (std::isxdigit(static_cast<unsigned char>(c))
                                 ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                                 : -1);
        if (d < 0)
            return std::nullopt;
        v = v * 16 + static_cast<uint64_t>(d);
    }
    return v;
}

// Splits at each LF and drops one CR before it; since the loop runs while start <= size, an empty
// block still yields one empty line and a block ending in LF yields a final empty one, e.g.
// "a\r\nb\n" gives "a", "b", "". Having at least one line is what lets parseHeaderBlock call
// front().
std::vector<std::string> lines(const std::string& block) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= block.size()) {
        size_t end = block.find('\n', start);
        if (end == std::string::npos)
            end = block.size();
        std::string line = block.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(std::move(line));
        start = end + 1;
    }
    return out;
}

} // namespace

// Failed is final: feed and close return it unchanged from then on, and body() reads empty.
HttpResponse::Status HttpResponse::fail() {
    status_ = Status::Failed;
    pending_.clear();
    body_.clear();
    return status_;
}

HttpResponse::Status HttpResponse::feed(const char* data, size_t length) {
    if (status_ != Status::Incomplete)
        return status_;
    pending_.append(data, length);
    run();
    return status_;
}

HttpResponse::Status HttpResponse::close() {
    if (status_ != Status::Incomplete)
        return status_;
    // Only a body read up to the close can end this way; a close inside the header, a short
    // Content-Length body or an unfinished chunk fails.
    if (phase_ == Phase::Body && framing_ == Framing::UntilClose) {
        status_ = Status::Complete;
        return status_;
    }
    return fail();
}

HttpResponse::Line HttpResponse::takeLine(size_t limit, std::string& line) {
    const size_t end = pending_.find('\n');
    // The line is measured up to its LF, or over all pending bytes when no LF has come yet. With
    // limit 1, "\r\n" is Whole and yields an empty line, "\r" alone is Partial, and "x\r\n" (end
    // 2) is TooLong.
    if ((end == std::string::npos ? pending_.size() : end) > limit)
        return Line::TooLong;
    if (end == std::string::npos)
        return Line::Partial;
    line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return Line::Whole;
}

bool HttpResponse::appendBody(const char* p, size_t n) {
    // Refuses the whole piece rather than storing part of it, so body_ never exceeds maxBody_.
    if (body_.size() + n > maxBody_)
        return false;
    body_.append(p, n);
    return true;
}

bool HttpResponse::parseHeaderBlock(const std::string& block) {
    const auto all = lines(block);
    const std::string& statusLine = all.front();
    // The status line needs "HTTP/", then after its first space three digits followed by the
    // line's end or a space: "HTTP/1.1 200 OK" has sp 8, the code "200" and a space at index 12.
    if (statusLine.rfind("HTTP/", 0) != 0)
        return false;
    const size_t sp = statusLine.find(' ');
    if (sp == std::string::npos || statusLine.size() < sp + 4)
        return false;
    const auto code = decimal(statusLine.substr(sp + 1, 3));
    if (!code || (statusLine.size() > sp + 4 && statusLine[sp + 4] != ' '))
        return false;
    statusCode_ = static_cast<int>(*code);

    std::optional<uint64_t> contentLength;
    std::optional<std::string> transferEncoding;
    for (size_t i = 1; i < all.size(); ++i) {
        const size_t colon = all[i].find(':');
        if (colon == std::string::npos || colon == 0)
            continue; // folded or malformed lines carry nothing the framing needs
        const std::string name = foldCase(trim(all[i].substr(0, colon), kBlankOrTab));
        const std::string value = trim(all[i].substr(colon + 1), kBlankOrTab);
        if (name == "content-length") {
            const auto n = decimal(value);
            // A repeated Content-Length is accepted only with the same value; 10 and 10 pass,
            // while 10 and 12 fail the whole response.
            if (!n || (contentLength && *contentLength != *n))
                return false;
            contentLength = n;
        } else if (name == "transfer-encoding") {
            transferEncoding = transferEncoding ? *transferEncoding + "," + value : value;
        }
    }
    // Transfer-Encoding fields, joined with commas, win over Content-Length, and only a last
    // coding of "chunked" gives chunks: "gzip, chunked" is Chunked, while "chunked, gzip" reads
    // until close.
    if (transferEncoding) {
        std::string last = *transferEncoding;
        if (const size_t comma = last.rfind(','); comma != std::string::npos)
            last = last.substr(comma + 1);
        framing_ =
            foldCase(trim(last, kBlankOrTab)) == "chunked" ? Framing::Chunked : Framing::UntilClose;
    } else if (contentLength) {
        if (*contentLength > maxBody_)
            return false;
        framing_ = Framing::Length;
        remaining_ = *contentLength;
    } else {
        framing_ = Framing::UntilClose;
    }
    return true;
}

void HttpResponse::run() {
    // Each pass handles one phase; the loop returns once more bytes are needed or the status has
    // left Incomplete.
    for (;;) {
        switch (phase_) {
        case Phase::Header: {
            const size_t end = pending_.find("\r\n\r\n");
            if (end == std::string::npos) {
                // Only when even an end that completes with the next bytes would lie beyond
                // the bound: the same answer in other pieces must not fail sooner.
                if (pending_.size() > kMaxHeaderBlock + 3)
                    fail();
                return;
            }
            // end is the block's length without its CR LF CR LF, so the bound applies to the
            // fields alone; the erase below also drops that four-byte terminator.
            if (end > kMaxHeaderBlock || !parseHeaderBlock(pending_.substr(0, end))) {
                fail();
                return;
            }
            pending_.erase(0, end + 4);
            // phase_ stays Header, so the next pass reads the following header block and
            // overwrites statusCode_ and framing_.
            if (statusCode_ >= 100 && statusCode_ < 200)
                break; // an interim answer; the real one follows
            // 204, 304 and a Content-Length of 0 carry no body, whatever the other fields say.
            if (statusCode_ == 204 || statusCode_ == 304 ||
                (framing_ == Framing::Length && remaining_ == 0))
                phase_ = Phase::Done;
            else
                phase_ = framing_ == Framing::Chunked ? Phase::ChunkSize : Phase::Body;
            break;
        }
        case Phase::Body:
        case Phase::ChunkData: {
            if (pending_.empty())
                return;
            size_t n = pending_.size();
            // Length and chunk data take at most remaining_ bytes; the rest stays in pending_ for
            // the next phase.
            if (framing_ != Framing::UntilClose)
                n = static_cast<size_t>(std::min<uint64_t>(n, remaining_));
            if (!appendBody(pending_.data(), n)) {
                fail();
                return;
            }
            pending_.erase(0, n);
            // A body that runs to the close has no end marked in its bytes, so only close()
            // completes it.
            if (framing_ == Framing::UntilClose)
                return;
            remaining_ -= n;
            if (remaining_ == 0)
                phase_ = phase_ == Phase::Body ? Phase::Done : Phase::ChunkDataEnd;
            break;
        }
        case Phase::ChunkSize: {
            std::string size;
            if (const Line got = takeLine(kMaxChunkSizeLine, size); got != Line::Whole) {
                if (got == Line::TooLong)
                    fail();
                return;
            }
            if (const size_t semi = size.find(';'); semi != std::string::npos)
                size = size.substr(0, semi);
            const auto n = hexadecimal(trim(size, kBlankOrTab));
            // body_ never exceeds maxBody_, so the subtraction cannot wrap; with a 1 MiB limit and
            // 1,048,000 body bytes the room is 576, and a size line of "300" (768) fails.
            if (!n || *n > maxBody_ - body_.size()) {
                fail();
                return;
            }
            remaining_ = *n;
            phase_ = *n == 0 ? Phase::Trailer : Phase::ChunkData;
            break;
        }
        case Phase::ChunkDataEnd: {
            // Nothing but the CR LF (or LF) that ends the chunk's data.
            std::string line;
            const Line got = takeLine(1, line);
            if (got == Line::Partial)
                return;
            if (got == Line::TooLong || !line.empty()) {
                fail();
                return;
            }
            phase_ = Phase::ChunkSize;
            break;
        }
        case Phase::Trailer: {
            std::string line;
            if (const Line got = takeLine(kMaxHeaderBlock, line); got != Line::Whole) {
                if (got == Line::TooLong)
                    fail();
                return;
            }
            // Trailer fields are read and dropped; only the empty line that ends them matters.
            if (line.empty())
                phase_ = Phase::Done;
            break;
        }
        case Phase::Done:
            status_ = Status::Complete;
            // Any bytes after the response are discarded.
            pending_.clear();
            return;
        }
        if (status_ != Status::Incomplete)
            return;
    }
}

} // namespace keelhold
