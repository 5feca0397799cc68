// libFuzzer target for the guard pipe's reader: bytes fed in pieces give the payloads and the
// failure of the bytes fed whole, and every message it accepts writes back to the same bytes.
//
// Input: the size of every piece less one, then the pipe's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "net/PipeMessages.h"

namespace {

using keelhold::PipeFrameReader;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void drain(PipeFrameReader& reader, std::vector<std::string>& payloads) {
    while (auto payload = reader.next())
        payloads.push_back(std::move(*payload));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const size_t piece = size_t{data[0]} + 1;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

    PipeFrameReader whole;
    std::vector<std::string> wholePayloads;
    whole.feed(stream);
    drain(whole, wholePayloads);

    PipeFrameReader pieces;
    std::vector<std::string> piecePayloads;
    for (size_t at = 0; at < stream.size(); at += piece) {
        pieces.feed(stream.substr(at, piece));
        drain(pieces, piecePayloads);
        if (pieces.held() >= keelhold::kPipeFrameHeader + keelhold::kMaxPipeMessage)
            fail("the reader holds more than one frame after its payloads were taken");
    }

    if (wholePayloads != piecePayloads)
        fail("the pieces give other payloads than the whole stream");
    if (whole.error() != pieces.error())
        fail("the pieces end in another state than the whole stream");
    if (whole.failed() && whole.held() != 0)
        fail("a failed reader keeps bytes");

    for (const std::string& payload : wholePayloads) {
        if (payload.size() > keelhold::kMaxPipeMessage)
            fail("a payload beyond the bound");
        const auto decoded = keelhold::decodePipeMessage(payload);
        const auto* message = std::get_if<keelhold::PipeMessage>(&decoded);
        if (!message)
            continue;
        const auto frame = keelhold::encodePipeFrame(*message);
        if (!frame)
            fail("a message that was read cannot be written");
        if (std::string_view(*frame).substr(keelhold::kPipeFrameHeader) != payload)
            fail("a message that was read writes back to other bytes");
    }
    return 0;
}
