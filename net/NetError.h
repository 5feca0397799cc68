// The error the network classes raise: a number, the member it came from and its text.
#pragma once
#include <cstdint>
#include <exception>
#include <string>

namespace keelhold {

class NetError : public std::exception {
  public:
    // what_ is built from Source, Number and Description, which are declared, and so initialized,
    // before it: number 40014 with source "S" and description "D" gives "S: 40014 D".
    NetError(int32_t number, std::string source, std::string description)
        : Number(number), Source(std::move(source)), Description(std::move(description)),
          what_(Source + ": " + std::to_string(Number) + " " + Description) {}
    const char* what() const noexcept override { return what_.c_str(); }

    int32_t Number;
    std::string Source;
    std::string Description;

  private:
    // Must stay declared after the three public fields, or its initializer would read them before
    // they are set.
    std::string what_;
};

// The class's own error numbers.
inline constexpr int32_t kErrOutOfMemory = 7;
// Each number pairs with the text of the same name below; kTextInvalidArgument is the one text
// without a number.
inline constexpr int32_t kErrWrongProtocolOrState = 40006;
inline constexpr int32_t kErrBadArgument = 40014;
inline constexpr int32_t kErrUnsupportedType = 40018;
inline constexpr int32_t kErrInvalidOperation = 40020;

inline constexpr const char* kTextOutOfMemory = "Out of memory";
inline constexpr const char* kTextWrongProtocolOrState =
    "Wrong protocol or connection state for the requested transaction or request";
inline constexpr const char* kTextBadArgument = "The argument passed to a function was not in "
                                                "the correct format or in the specified range.";
inline constexpr const char* kTextInvalidArgument = "Invalid argument";
inline constexpr const char* kTextUnsupportedType = "Unsupported variant type.";
inline constexpr const char* kTextInvalidOperation = "Invalid operation at current state";

} // namespace keelhold
