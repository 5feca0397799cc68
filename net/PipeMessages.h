// Messages between the guard service and each user's agent on the named pipe: bounded,
// length-prefixed frames whose payload is a type and named UTF-8 fields.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace keelhold {

// The largest payload a frame may announce; the peer is not trusted to announce less.
inline constexpr uint32_t kMaxPipeMessage = 64 * 1024;
inline constexpr uint16_t kMaxPipeFields = 64;
// The little-endian payload length in front of every payload.
inline constexpr size_t kPipeFrameHeader = 4;

// The numbers only: the reader accepts any type, the caller decides what it answers.
enum class PipeMessageType : uint16_t { Hello = 1, Announce = 2, Request = 3, Reply = 4, Bye = 5 };

enum class PipeError {
    None,
    TooLong,       // more than kMaxPipeMessage bytes
    Truncated,     // a count or a length runs past the end
    BadField,      // a field name that is empty or not of [A-Za-z0-9._-]
    BadText,       // a value that is not valid UTF-8
    TooManyFields, // more than kMaxPipeFields
    Duplicate,     // two fields of one name
    TrailingBytes, // bytes after the last field
};

struct PipeMessage {
    uint16_t type = 0;
    std::vector<std::pair<std::string, std::string>> fields; // in the order they travel

    // The value of the field, or nullptr; names compare exactly.
    const std::string* field(std::string_view name) const;
    // Replaces the value of a field of that name in place, so that names stay unique.
    void set(std::string name, std::string value);

    bool operator==(const PipeMessage&) const = default;
};

// One payload (without its length) as a message, or why it is refused.
std::variant<PipeMessage, PipeError> decodePipeMessage(std::string_view payload);

// The whole frame, length first; nothing for a message decodePipeMessage would refuse (a bad
// name or text, too many fields, duplicate names) or one beyond kMaxPipeMessage.
std::optional<std::string> encodePipeFrame(const PipeMessage& message);

// Cuts the bytes of a pipe, as its reads deliver them, into payloads. A frame announcing more
// than kMaxPipeMessage fails the reader at its length, without waiting for or keeping what
// follows; a failed reader stays failed, as its connection is to be dropped.
class PipeFrameReader {
  public:
    void feed(std::string_view bytes);
    // The next whole payload (to decode); nothing while none is whole yet or once failed.
    // Taking every payload after each feed leaves less than one frame's bytes held.
    std::optional<std::string> next();
    PipeError error() const { return error_; }
    bool failed() const { return error_ != PipeError::None; }
    // The bytes fed and not yet taken, for callers that bound a connection's backlog.
    size_t held() const { return buffer_.size() - start_; }

  private:
    // Fails at once on a too long frame at the front, so its bytes are never kept.
    void checkFront();

    std::string buffer_;
    size_t start_ = 0; // where the first frame not yet taken begins in buffer_
    PipeError error_ = PipeError::None;
};

} // namespace keelhold
