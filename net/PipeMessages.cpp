// Reading and writing the guard pipe's frames and messages, with one set of rules for both so
// that nothing is written that the other side would refuse.
#include "net/PipeMessages.h"
#include "services/Unicode.h"

#include <algorithm>
#include <cstddef>

namespace keelhold {

namespace {

// Accepts exactly the characters of the header's BadField rule, tested as ASCII ranges so that the
// current locale plays no part.
bool isNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// An empty name is refused explicitly because std::all_of returns true for an empty range.
bool validName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), isNameChar);
}

bool validText(std::string_view text) {
    char32_t cp = 0;
    // Walks the value one code point at a time, relying on decodeUtf8 to move i past each sequence
    // it accepts. The first failure refuses the whole value, and an empty value passes.
    for (size_t i = 0; i < text.size();)
        if (!decodeUtf8(text, i, cp))
            return false;
    return true;
}

// A field's own rules; uniqueness is the message's (repeats).
PipeError checkField(std::string_view name, std::string_view value) {
    // The name is checked before the text, so a field with both a bad name and bad text reports
    // BadField.
    if (!validName(name))
        return PipeError::BadField;
    if (!validText(value))
        return PipeError::BadText;
    return PipeError::None;
}

// Whether one of the first count fields has the name.
bool repeats(const std::vector<std::pair<std::string, std::string>>& fields, size_t count,
             std::string_view name) {
    // count lets the encoder check field i against only the fields before it, while the decoder
    // checks against all it has kept so far. With at most kMaxPipeFields fields, this stays at
    // 64·63/2 comparisons at most.
    return std::any_of(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(count),
                       [&](const auto& field) { return field.first == name; });
}

// Reads little-endian numbers off the front of a payload; a short read leaves it unchanged.
class Cursor {
  public:
    explicit Cursor(std::string_view bytes) : rest_(bytes) {}

    // Accumulates in a uint32_t, so it serves types of up to four bytes. For a uint16_t, the bytes
    // 0x34 0x12 give 0x1234; a short read returns false and consumes nothing.
    template <typename T> bool number(T& out) {
        if (rest_.size() < sizeof(T))
            return false;
        uint32_t value = 0;
        for (size_t k = 0; k < sizeof(T); ++k)
            value |= static_cast<uint32_t>(static_cast<uint8_t>(rest_[k])) << (8 * k);
        out = static_cast<T>(value);
        rest_.remove_prefix(sizeof(T));
        return true;
    }
    // The view points into the payload itself, which is why decodePipeMessage copies names and
    // values into strings before the payload can go away.
    bool bytes(size_t n, std::string_view& out) {
        if (rest_.size() < n)
            return false;
        out = rest_.substr(0, n);
        rest_.remove_prefix(n);
        return true;
    }
    // decodePipeMessage requires this to be zero once the last field has been read.
    size_t left() const { return rest_.size(); }

  private:
    std::string_view rest_;
};

// Writes the low byte first, mirroring Cursor::number: put(out, uint16_t{0x1234}) appends 0x34
// then 0x12.
template <typename T> void put(std::string& out, T value) {
    for (size_t k = 0; k < sizeof(T); ++k)
        out += static_cast<char>((value >> (8 * k)) & 0xFF);
}

// The caller must supply at least kPipeFrameHeader bytes, and both callers check held() first. The
// header bytes 01 00 01 00 read as 65537.
uint32_t frameLength(std::string_view header) {
    uint32_t n = 0;
    for (size_t k = 0; k < kPipeFrameHeader; ++k)
        n |= static_cast<uint32_t>(static_cast<uint8_t>(header[k])) << (8 * k);
    return n;
}

} // namespace

// Linear search that returns the first match; the pointer is valid only until fields is next
// changed.
const std::string* PipeMessage::field(std::string_view name) const {
    for (const auto& f : fields)
        if (f.first == name)
            return &f.second;
    return nullptr;
}

// An existing field keeps its position and a new one is appended at the end, so the travel order
// of the fields already present never changes.
void PipeMessage::set(std::string name, std::string value) {
    for (auto& f : fields)
        if (f.first == name) {
            f.second = std::move(value);
            return;
        }
    fields.emplace_back(std::move(name), std::move(value));
}

std::variant<PipeMessage, PipeError> decodePipeMessage(std::string_view payload) {
    // The whole payload's size is checked before any parsing starts.
    if (payload.size() > kMaxPipeMessage)
        return PipeError::TooLong;
    Cursor in(payload);
    PipeMessage message;
    uint16_t count = 0;
    // A payload begins with the type (2 bytes) and then the field count (2 bytes), both
    // little-endian.
    if (!in.number(message.type) || !in.number(count))
        return PipeError::Truncated;
    // This check bounds the reserve below, so an announced count cannot force a large allocation.
    if (count > kMaxPipeFields)
        return PipeError::TooManyFields;
    message.fields.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t nameLength = 0;
        uint32_t valueLength = 0;
        std::string_view name;
        std::string_view value;
        // Each field is laid out as name length (2 bytes), name, value length (4 bytes), value;
        // any piece that runs past the end gives Truncated.
        if (!in.number(nameLength) || !in.bytes(nameLength, name) || !in.number(valueLength) ||
            !in.bytes(valueLength, value))
            return PipeError::Truncated;
        const PipeError error = checkField(name, value);
        if (error != PipeError::None)
            return error;
        // The name is compared against every field kept so far, so the second occurrence of a name
        // is the one refused.
        if (repeats(message.fields, message.fields.size(), name))
            return PipeError::Duplicate;
        message.fields.emplace_back(std::string(name), std::string(value));
    }
    // Every byte of the payload must belong to some field.
    if (in.left() != 0)
        return PipeError::TrailingBytes;
    return message;
}

std::optional<std::string> encodePipeFrame(const PipeMessage& message) {
    if (message.fields.size() > kMaxPipeFields)
        return std::nullopt;
    // Counted before anything is built, so that an oversized message costs no copy.
    size_t length = 4;
    // The starting 4 covers the type and the count, and each field adds its two length prefixes.
    // One field "id" = "7" gives 4 + 2+2+4+1 = 13, so the frame is 17 bytes long.
    for (const auto& [name, value] : message.fields)
        length += 2 + name.size() + 4 + value.size();
    if (length > kMaxPipeMessage)
        return std::nullopt;
    std::string frame;
    // Reserves exactly the header plus the payload, so the appends below never reallocate.
    frame.reserve(kPipeFrameHeader + length);
    // The length written here counts only the payload, not the header, which matches what
    // frameLength reads back.
    put(frame, static_cast<uint32_t>(length));
    put(frame, message.type);
    put(frame, static_cast<uint16_t>(message.fields.size()));
    for (size_t i = 0; i < message.fields.size(); ++i) {
        const auto& [name, value] = message.fields[i];
        // Applies the same checks as the decoder, but during building; a refused field discards
        // the partly built frame.
        if (checkField(name, value) != PipeError::None || repeats(message.fields, i, name))
            return std::nullopt;
        put(frame, static_cast<uint16_t>(name.size()));
        frame += name;
        put(frame, static_cast<uint32_t>(value.size()));
        frame += value;
    }
    return frame;
}

void PipeFrameReader::feed(std::string_view bytes) {
    // Once the reader has failed, all further input is ignored.
    if (failed())
        return;
    // What was taken goes before more comes, so the buffer holds only what is still unread.
    buffer_.erase(0, start_);
    start_ = 0;
    buffer_.append(bytes);
    // A header arriving at the front is judged as soon as its four bytes are held, before any of
    // its payload arrives.
    checkFront();
}

std::optional<std::string> PipeFrameReader::next() {
    if (failed() || held() < kPipeFrameHeader)
        return std::nullopt;
    const uint32_t length = frameLength(std::string_view(buffer_).substr(start_));
    // held() is at least kPipeFrameHeader here, so the subtraction cannot wrap.
    if (held() - kPipeFrameHeader < length)
        return std::nullopt;
    std::string payload = buffer_.substr(start_ + kPipeFrameHeader, length);
    start_ += kPipeFrameHeader + length;
    // Resetting once nothing is left gives the next feed nothing to erase.
    if (held() == 0) {
        buffer_.clear();
        start_ = 0;
    }
    // Checks the header of the following frame, whose bytes may already be held.
    checkFront();
    return payload;
}

void PipeFrameReader::checkFront() {
    // Fewer than four held bytes leaves nothing to judge yet. A length of exactly kMaxPipeMessage
    // is still accepted.
    if (held() < kPipeFrameHeader ||
        frameLength(std::string_view(buffer_).substr(start_)) <= kMaxPipeMessage)
        return;
    error_ = PipeError::TooLong;
    // The held bytes are dropped; because feed and next return early once the reader has failed,
    // nothing is kept afterwards.
    buffer_ = std::string();
    start_ = 0;
}

} // namespace keelhold
