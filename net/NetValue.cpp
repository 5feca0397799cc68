// Type codes, numeric reading and the little-endian bytes of the connection's values.
#include "net/NetValue.h"

#include <bit>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <type_traits>

namespace keelhold {

namespace {

// Writes the lowest byte first; U is unsigned, so each shift is defined: uint16_t 0x1234 gives
// 0x34, then 0x12.
template <typename U> void putLittleEndian(ByteArray& out, U bits) {
    for (size_t i = 0; i < sizeof(U); ++i)
        out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// Reads exactly sizeof(U) bytes, lowest first, so the caller must supply that many; it undoes
// putLittleEndian.
template <typename U> U getLittleEndian(const uint8_t* bytes) {
    U bits = 0;
    for (size_t i = 0; i < sizeof(U); ++i)
        bits |= static_cast<U>(static_cast<U>(bytes[i]) << (8 * i));
    return bits;
}

std::optional<int64_t> roundToWhole(double d) {
    // The 9.2e18 bound on either side keeps the result inside int64_t, whose limit is about
    // 9.22e18; NaN and infinities give nothing.
    if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18)
        return std::nullopt;
    return static_cast<int64_t>(std::nearbyint(d)); // default mode: half to even
}

// Surrounding whitespace is trimmed first; text that is empty or all blank gives nothing.
std::optional<int64_t> numberFromText(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1])))
        --e;
    if (b == e)
        return std::nullopt;
    const std::string trimmed = text.substr(b, e - b);
    char* end = nullptr;
    const double d = std::strtod(trimmed.c_str(), &end);
    // strtod must use up the whole trimmed text, so "12abc" fails, while " 12.5 " gives 12 because
    // 12.5 rounds to even.
    if (end != trimmed.c_str() + trimmed.size())
        return std::nullopt;
    // Hexadecimal, infinity and NaN forms are not numbers here.
    for (char c : trimmed)
        if (std::isalpha(static_cast<unsigned char>(c)) && c != 'e' && c != 'E')
            return std::nullopt;
    return roundToWhole(d);
}

} // namespace

// The table follows the order of the variant's alternatives, so index 7, std::string, maps to
// vbString. The static_assert checks only the count, so a reorder of NetValue without the same
// change here would pass unnoticed.
int32_t netVarType(const NetValue& value) {
    static constexpr int32_t codes[] = {vbEmpty,   vbInteger,  vbLong,     vbSingle,
                                        vbDouble,  vbCurrency, vbDate,     vbString,
                                        vbBoolean, vbByte,     vbByteArray};
    static_assert(std::size(codes) == std::variant_size_v<NetValue>);
    return codes[value.index()];
}

// Byte sizes of the wire form that fixedBytes writes; 0 marks text, byte arrays and unknown codes
// alike.
int32_t fixedSizeOf(int32_t varType) {
    switch (varType) {
    case vbByte:
        return 1;
    case vbInteger:
    case vbBoolean:
        return 2;
    case vbLong:
    case vbSingle:
        return 4;
    case vbDouble:
    case vbCurrency:
    case vbDate:
        return 8;
    default:
        return 0;
    }
}

bool isSupportedVarType(int32_t varType) {
    return fixedSizeOf(varType) > 0 || varType == vbString || varType == vbByteArray;
}

std::optional<int64_t> numericValue(const NetValue& value) {
    return std::visit(
        [](const auto& v) -> std::optional<int64_t> {
            using T = std::decay_t<decltype(v)>;
            // Empty counts as 0 and Boolean true as -1; float, double and Currency round through
            // roundToWhole, with Currency divided by 10,000 first, so 25,000 units give 2.5 and
            // then 2.
            if constexpr (std::is_same_v<T, std::monostate>)
                return 0;
            else if constexpr (std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t> ||
                               std::is_same_v<T, uint8_t>)
                return static_cast<int64_t>(v);
            else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>)
                return roundToWhole(static_cast<double>(v));
            else if constexpr (std::is_same_v<T, Currency>)
                return roundToWhole(static_cast<double>(v.units) / 10000.0);
            else if constexpr (std::is_same_v<T, Boolean>)
                return v.value ? -1 : 0;
            else if constexpr (std::is_same_v<T, std::string>)
                return numberFromText(v);
            else
                return std::nullopt; // date, byte array
        },
        value);
}

// Currency is written as its raw units, not divided, and Boolean true as 0xFFFF, the 16-bit form
// of -1.
std::optional<ByteArray> fixedBytes(const NetValue& value) {
    ByteArray out;
    const bool fixed = std::visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // Integers go through the unsigned type of their width, so the shifts are defined;
            // float, double and the date keep their bit patterns through bit_cast.
            if constexpr (std::is_same_v<T, int16_t>)
                putLittleEndian(out, static_cast<uint16_t>(v));
            else if constexpr (std::is_same_v<T, int32_t>)
                putLittleEndian(out, static_cast<uint32_t>(v));
            else if constexpr (std::is_same_v<T, float>)
                putLittleEndian(out, std::bit_cast<uint32_t>(v));
            else if constexpr (std::is_same_v<T, double>)
                putLittleEndian(out, std::bit_cast<uint64_t>(v));
            else if constexpr (std::is_same_v<T, Currency>)
                putLittleEndian(out, static_cast<uint64_t>(v.units));
            else if constexpr (std::is_same_v<T, OleDate>)
                putLittleEndian(out, std::bit_cast<uint64_t>(v.value));
            else if constexpr (std::is_same_v<T, Boolean>)
                putLittleEndian(out, static_cast<uint16_t>(v.value ? 0xFFFFu : 0u));
            else if constexpr (std::is_same_v<T, uint8_t>)
                out.push_back(v);
            else
                return false;
            return true;
        },
        value);
    // fixed is false for Empty, text and byte arrays, and for those no bytes are returned.
    if (!fixed)
        return std::nullopt;
    return out;
}

NetValue valueFromFixedBytes(int32_t varType, const uint8_t* bytes) {
    // bytes must hold fixedSizeOf(varType) bytes; any nonzero 16-bit Boolean reads as true, and a
    // code outside the table gives Empty.
    switch (varType) {
    case vbByte:
        return bytes[0];
    case vbInteger:
        return static_cast<int16_t>(getLittleEndian<uint16_t>(bytes));
    case vbBoolean:
        return Boolean{getLittleEndian<uint16_t>(bytes) != 0};
    case vbLong:
        return static_cast<int32_t>(getLittleEndian<uint32_t>(bytes));
    case vbSingle:
        return std::bit_cast<float>(getLittleEndian<uint32_t>(bytes));
    case vbDouble:
        return std::bit_cast<double>(getLittleEndian<uint64_t>(bytes));
    case vbCurrency:
        return Currency{static_cast<int64_t>(getLittleEndian<uint64_t>(bytes))};
    case vbDate:
        return OleDate{std::bit_cast<double>(getLittleEndian<uint64_t>(bytes))};
    default:
        return std::monostate{};
    }
}

} // namespace keelhold
