// The guard pipe's frames and messages: exact bytes, every refusal, any cut of the bytes, the
// bound on a frame, and that nothing is written that the reading side would refuse.
#include <gtest/gtest.h>

#include "net/PipeMessages.h"

namespace keelhold {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Little-endian, low byte first; only the low 16 bits of v are written.
void put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

// The low half goes first, so the 32-bit value is little-endian too.
void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A payload as given, unchecked, so that the reading side meets what a hostile peer sends.
std::string rawPayload(uint16_t type, const Fields& fields) {
    // The layout is type (2), field count (2), then for each field a name length (2), the name, a
    // value length (4) and the value. Counts and lengths are cut to their widths without checks.
    std::string out;
    put16(out, type);
    put16(out, static_cast<uint32_t>(fields.size()));
    for (const auto& [name, value] : fields) {
        put16(out, static_cast<uint32_t>(name.size()));
        out += name;
        put32(out, static_cast<uint32_t>(value.size()));
        out += value;
    }
    return out;
}

// Prefixing the 4-byte little-endian payload length makes a whole frame for PipeFrameReader.
std::string withLength(const std::string& payload) {
    std::string frame;
    put32(frame, static_cast<uint32_t>(payload.size()));
    return frame + payload;
}

// A successful decode maps to PipeError::None, so each result compares with an expected error in
// one EXPECT.
PipeError errorOf(const std::variant<PipeMessage, PipeError>& decoded) {
    return std::holds_alternative<PipeError>(decoded) ? std::get<PipeError>(decoded)
                                                      : PipeError::None;
}

// The names f0, f1, ... are distinct and valid, so the field count is the only thing that can be
// refused.
Fields manyFields(size_t count) {
    Fields fields;
    for (size_t i = 0; i < count; ++i)
        fields.emplace_back("f" + std::to_string(i), "v");
    return fields;
}

// The sample holds multi-byte UTF-8, an empty value, a NUL inside a value (hence the explicit
// length) and punctuation and a digit in a name.
PipeMessage sample() {
    PipeMessage m;
    m.type = static_cast<uint16_t>(PipeMessageType::Request);
    m.set("action", "allow");
    m.set("entry", "HKCU\\Run\\Tool \xE2\x80\x93 \xF0\x9F\x94\x92");
    m.set("empty", "");
    m.set("nul.ok_-9", std::string("a\0b", 3));
    return m;
}

TEST(PipeMessages, RoundTripKeepsEveryFieldInOrderWithExactBytes) {
    PipeMessage small;
    small.type = static_cast<uint16_t>(PipeMessageType::Reply);
    small.set("ok", "1");
    // The 17 bytes are a length of 13 followed by the payload: type, field count 1, name length 2,
    // "ok", value length 1, "1".
    const std::string expected("\x0D\x00\x00\x00"
                               "\x04\x00\x01\x00"
                               "\x02\x00ok"
                               "\x01\x00\x00\x00"
                               "1",
                               17);
    EXPECT_EQ(encodePipeFrame(small), expected);

    const PipeMessage m = sample();
    const auto frame = encodePipeFrame(m);
    ASSERT_TRUE(frame);
    // Skipping kPipeFrameHeader bytes leaves just the payload that decodePipeMessage expects.
    const auto decoded = decodePipeMessage(std::string_view(*frame).substr(kPipeFrameHeader));
    ASSERT_EQ(errorOf(decoded), PipeError::None);
    EXPECT_EQ(std::get<PipeMessage>(decoded), m);

    // set on an existing name replaces the value in place, so the field count stays the same;
    // lookup by name is case-sensitive.
    PipeMessage edited = m;
    edited.set("action", "block");
    ASSERT_EQ(edited.fields.size(), m.fields.size());
    ASSERT_NE(edited.field("action"), nullptr);
    EXPECT_EQ(*edited.field("action"), "block");
    EXPECT_EQ(edited.field("Action"), nullptr);
}

TEST(PipeMessages, MalformedPayloadsAreRefusedForTheirReason) {
    // The first two bytes of any payload are its type, so each case can append a hand-made
    // remainder.
    const std::string header = rawPayload(1, {}).substr(0, 2);
    const struct {
        const char* name;
        std::string payload;
        PipeError error;
    } cases[] = {
        {"empty", "", PipeError::Truncated},
        {"no field count", header + "\x01", PipeError::Truncated},
        {"announced field missing", header + std::string("\x01\x00", 2), PipeError::Truncated},
        {"name cut short", rawPayload(1, {{"name", "v"}}).substr(0, 9), PipeError::Truncated},
        {"value length cut short", rawPayload(1, {{"n", "v"}}).substr(0, 9), PipeError::Truncated},
        {"value cut short", rawPayload(1, {{"n", "value"}}).substr(0, 13), PipeError::Truncated},
        {"value length past any end",
         header + std::string("\x01\x00\x01\x00n\xFF\xFF\xFF\xFF", 9) + "v", PipeError::Truncated},
        {"empty name", rawPayload(1, {{"", "v"}}), PipeError::BadField},
        {"blank in name", rawPayload(1, {{"a b", "v"}}), PipeError::BadField},
        {"non-ASCII name", rawPayload(1, {{"caf\xC3\xA9", "v"}}), PipeError::BadField},
        {"overlong slash", rawPayload(1, {{"n", "\xC0\xAF"}}), PipeError::BadText},
        {"surrogate", rawPayload(1, {{"n", "\xED\xA0\x80"}}), PipeError::BadText},
        {"beyond U+10FFFF", rawPayload(1, {{"n", "\xF4\x90\x80\x80"}}), PipeError::BadText},
        {"sequence cut short", rawPayload(1, {{"n", "ok\xE2\x82"}}), PipeError::BadText},
        {"lone continuation", rawPayload(1, {{"n", "\x80"}}), PipeError::BadText},
        {"one field too many", rawPayload(1, manyFields(kMaxPipeFields + 1)),
         PipeError::TooManyFields},
        {"same name twice", rawPayload(1, {{"n", "a"}, {"m", "b"}, {"n", "c"}}),
         PipeError::Duplicate},
        {"byte after the fields", rawPayload(1, {{"n", "v"}}) + "x", PipeError::TrailingBytes},
        {"payload over the bound", rawPayload(1, {{"n", std::string(kMaxPipeMessage, 'x')}}),
         PipeError::TooLong},
        {"no fields", rawPayload(0xFFFF, {}), PipeError::None},
        {"every name character", rawPayload(1, {{"azAZ09._-", "v"}}), PipeError::None},
        {"highest code point", rawPayload(1, {{"n", "\xF4\x8F\xBF\xBF"}}), PipeError::None},
        {"as many fields as allowed", rawPayload(1, manyFields(kMaxPipeFields)), PipeError::None},
        {"names differ in case only", rawPayload(1, {{"n", "a"}, {"N", "b"}}), PipeError::None},
    };
    // Any cut gives Truncated, even a value length of 0xFFFFFFFF. The cases accept letters,
    // digits, '.', '_' and '-' in names and refuse an empty name, a blank or non-ASCII. Values
    // must be well-formed UTF-8, names unique by exact case, and no byte may follow the last
    // field; zero fields and exactly kMaxPipeFields are accepted.
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(decodePipeMessage(c.payload)), c.error) << c.name;
}

// Two frames back to back are cut once at every position, ends included, and the reader must still
// yield both payloads, keep nothing and not fail.
TEST(PipeMessages, FramesCutAnywhereReadAsWhole) {
    PipeMessage bye;
    bye.type = static_cast<uint16_t>(PipeMessageType::Bye);
    const std::string stream = *encodePipeFrame(sample()) + *encodePipeFrame(bye);
    // The bye frame is 8 bytes (4 header, 2 type, 2 count) and the first header is 4, so the size
    // less 12 is exactly the first payload's length.
    const std::string firstPayload = stream.substr(kPipeFrameHeader, stream.size() - 12);
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        PipeFrameReader reader;
        std::vector<std::string> payloads;
        for (std::string_view piece :
             {std::string_view(stream).substr(0, cut), std::string_view(stream).substr(cut)}) {
            reader.feed(piece);
            // All complete payloads are drained after each feed; a cut inside a frame yields
            // nothing until the rest arrives.
            while (auto payload = reader.next())
                payloads.push_back(*payload);
        }
        ASSERT_EQ(payloads.size(), 2u) << cut;
        EXPECT_EQ(payloads[0], firstPayload) << cut;
        EXPECT_EQ(errorOf(decodePipeMessage(payloads[1])), PipeError::None) << cut;
        EXPECT_EQ(reader.held(), 0u) << cut;
        EXPECT_FALSE(reader.failed()) << cut;
    }
    // A byte at a time: nothing shows before the last byte of its frame.
    PipeFrameReader reader;
    const std::string frame = *encodePipeFrame(sample());
    for (size_t i = 0; i < frame.size(); ++i) {
        reader.feed(frame.substr(i, 1));
        EXPECT_EQ(reader.next().has_value(), i + 1 == frame.size()) << i;
    }
}

// A payload of exactly kMaxPipeMessage passes, while a length one over fails as soon as its 4
// bytes are read, before any payload arrives.
TEST(PipeMessages, AFrameOverTheBoundFailsAtItsLength) {
    const std::string atBound = std::string(kMaxPipeMessage, 'x');
    {
        PipeFrameReader reader;
        reader.feed(withLength(atBound));
        EXPECT_EQ(reader.next(), atBound);
        EXPECT_FALSE(reader.failed());
    }
    PipeFrameReader reader;
    const std::string small = withLength("hi");
    std::string over;
    put32(over, kMaxPipeMessage + 1);
    reader.feed(small + over);
    EXPECT_EQ(reader.next(), "hi");
    // The good frame ahead of the bad length still comes out, and the bad header's bytes are not
    // held.
    EXPECT_EQ(reader.error(), PipeError::TooLong);
    EXPECT_EQ(reader.held(), 0u);
    // Nothing it announced is awaited or kept, and the reader never recovers.
    reader.feed(std::string(16, 'x') + small);
    EXPECT_FALSE(reader.next());
    EXPECT_EQ(reader.held(), 0u);
    EXPECT_EQ(reader.error(), PipeError::TooLong);

    PipeFrameReader huge;
    // Three bytes are not yet a length, so there is no failure; the fourth completes 0xFFFFFFFF,
    // which is over the bound.
    huge.feed(std::string("\xFF\xFF\xFF", 3));
    EXPECT_FALSE(huge.failed());
    huge.feed("\xFF");
    EXPECT_EQ(huge.error(), PipeError::TooLong);
}

TEST(PipeMessages, EncodeRefusesWhatDecodeWouldRefuse) {
    // The largest value that fits: the bound less type, count and one field named "n".
    const size_t roomForValue = kMaxPipeMessage - 4 - 2 - 1 - 4;
    const struct {
        const char* name;
        Fields fields;
        PipeError error;
    } cases[] = {
        {"empty name", {{"", "v"}}, PipeError::BadField},
        {"slash in name", {{"a/b", "v"}}, PipeError::BadField},
        {"overlong text", {{"n", "\xC0\x80"}}, PipeError::BadText},
        {"surrogate", {{"n", "\xED\xBF\xBF"}}, PipeError::BadText},
        {"same name twice", {{"n", "a"}, {"n", "b"}}, PipeError::Duplicate},
        {"too many fields", manyFields(kMaxPipeFields + 1), PipeError::TooManyFields},
        {"one byte over the bound",
         {{"n", std::string(roomForValue + 1, 'x')}},
         PipeError::TooLong},
        {"exactly the bound", {{"n", std::string(roomForValue, 'x')}}, PipeError::None},
    };
    for (const auto& c : cases) {
        PipeMessage m;
        m.type = static_cast<uint16_t>(PipeMessageType::Announce);
        m.fields = c.fields;
        // Each case is decoded from raw bytes and also encoded, and encode must produce a frame
        // exactly when decode accepts.
        EXPECT_EQ(errorOf(decodePipeMessage(rawPayload(m.type, c.fields))), c.error) << c.name;
        const auto frame = encodePipeFrame(m);
        EXPECT_EQ(frame.has_value(), c.error == PipeError::None) << c.name;
        if (frame) {
            // Only the case at the bound encodes, so its frame is the header plus a payload of
            // exactly kMaxPipeMessage.
            EXPECT_EQ(frame->size(), kPipeFrameHeader + kMaxPipeMessage) << c.name;
        }
    }
}

} // namespace
} // namespace keelhold
