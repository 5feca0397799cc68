// The values SendData accepts and GetData produces: a small variant with the type codes of
// the connection's type table.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace keelhold {

// Money in units of 1/10,000.
struct Currency {
    int64_t units = 0;
    bool operator==(const Currency&) const = default;
};
// A date as a day count with the time as fraction.
struct OleDate {
    double value = 0;
    bool operator==(const OleDate&) const = default;
};
// 16 bits on the wire, true = -1.
struct Boolean {
    bool value = false;
    bool operator==(const Boolean&) const = default;
};
using ByteArray = std::vector<uint8_t>;

// monostate is the empty value: it holds no kind yet.
using NetValue = std::variant<std::monostate, int16_t, int32_t, float, double, Currency, OleDate,
                              std::string, Boolean, uint8_t, ByteArray>;

// Type codes.
inline constexpr int32_t vbEmpty = 0;
inline constexpr int32_t vbInteger = 2;
inline constexpr int32_t vbLong = 3;
inline constexpr int32_t vbSingle = 4;
inline constexpr int32_t vbDouble = 5;
inline constexpr int32_t vbCurrency = 6;
inline constexpr int32_t vbDate = 7;
inline constexpr int32_t vbString = 8;
inline constexpr int32_t vbBoolean = 11;
inline constexpr int32_t vbByte = 17;
inline constexpr int32_t vbByteArray = 8209;

// The type code of the kind the value holds (vbEmpty for monostate).
int32_t netVarType(const NetValue& value);

// Bytes of a fixed-size kind, 0 for text, byte array and codes outside the table.
int32_t fixedSizeOf(int32_t varType);

// Whether the code is one of the table's kinds.
bool isSupportedVarType(int32_t varType);

// The value as a whole number when it counts as numeric (numbers, Boolean, byte, Empty as 0,
// and text that reads as a number); nothing otherwise. Fractions round half to even.
std::optional<int64_t> numericValue(const NetValue& value);

// The little-endian bytes of a fixed-size value; nothing for text, byte array and Empty.
std::optional<ByteArray> fixedBytes(const NetValue& value);

// A fixed-size value of the given kind from exactly fixedSizeOf(varType) bytes.
NetValue valueFromFixedBytes(int32_t varType, const uint8_t* bytes);

} // namespace keelhold
