// The registry layer's four operations over the backend, by location alias.
#include "registry/basReg.h"

#include <cstdio>

#include "registry/LocationAliases.h"
#include "services/Text.h"

namespace keelhold {

namespace {

// REG_DWORD as the layer has always read it: four little-endian bytes taken as a 32-bit
// two's-complement number.
double dwordToNumber(const Bytes& b) {
    // Missing bytes count as zero, so short data still gives a number: {0x01} reads 1, and FF FF
    // FF FF gives 0xFFFFFFFF, which as int32 is -1.
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(i < b.size() ? b[i] : 0) << (8 * i);
    return static_cast<double>(static_cast<int32_t>(v));
}

// The first append also adds an empty slot 0 to all five arrays, so entry i sits at index i in
// every one of them and each array holds Count + 1 items.
void appendEntry(RegValueList& list, const RawValue& raw) {
    if (list.Count == 0) {
        // Position 0 is never filled.
        list.Names.emplace_back();
        list.Data.emplace_back(std::string());
        list.Types.push_back(0);
        list.Lengths.push_back(0);
        list.Stored.emplace_back();
    }
    ++list.Count;
    list.Names.push_back(raw.name);
    list.Stored.push_back(raw.data);
    list.Types.push_back(static_cast<int32_t>(raw.type));
    list.Data.push_back(regDataOf(raw));
    // Lengths follow the type rather than the stored size: a REG_SZ stored as "ab\0" (3 bytes)
    // gets 4, a REG_DWORD always gets 4, and any other type gets its byte count.
    const auto n = static_cast<int32_t>(raw.data.size());
    switch (raw.type) {
    case kRegSz:
        list.Lengths.push_back(n + 1);
        break;
    case kRegDword:
        list.Lengths.push_back(4);
        break;
    default:
        list.Lengths.push_back(n);
        break;
    }
}

} // namespace

// REG_SZ text stops at the first NUL, while REG_EXPAND_SZ and REG_MULTI_SZ keep every byte, their
// NULs included; the Stored array keeps the full bytes in all cases.
RegData regDataOf(const RawValue& raw) {
    const std::string all(raw.data.begin(), raw.data.end());
    switch (raw.type) {
    case kRegSz:
        return all.substr(0, all.find('\0'));
    case kRegExpandSz:
    case kRegMultiSz:
        return all;
    case kRegDword:
        return dwordToNumber(raw.data);
    default:
        return raw.data;
    }
}

std::string regDataToText(const RegData& data) {
    if (const auto* text = std::get_if<std::string>(&data))
        return *text;
    // %.15g prints any int32 a DWORD gives exactly, with no exponent: -1 prints as "-1".
    if (const auto* number = std::get_if<double>(&data)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.15g", *number);
        return buf;
    }
    // Bytes print as upper-case pairs with one blank between them: {0x0A, 0xFF} prints as "0A FF",
    // and no bytes give an empty text.
    const auto& bytes = std::get<Bytes>(data);
    std::string out;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
        if (i)
            out += ' ';
        out += buf;
    }
    return out;
}

std::optional<KeyRef> basReg::resolve(std::string_view alias) const {
    return resolveAlias(alias, wow64View_);
}

Bytes stringData(std::string_view text) {
    Bytes out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

Bytes regDataBytes(uint32_t type, const RegData& data) {
    if (const auto* text = std::get_if<std::string>(&data))
        return type == kRegSz ? stringData(*text) : Bytes(text->begin(), text->end());
    if (const auto* number = std::get_if<double>(&data)) {
        // Going through int32 mirrors dwordToNumber: -1.0 becomes 0xFFFFFFFF and is stored as FF
        // FF FF FF, which reads back as -1.
        const auto v = static_cast<uint32_t>(static_cast<int32_t>(*number));
        return Bytes{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                     static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    }
    return std::get<Bytes>(data);
}

// code is set to success before resolving, so an alias that does not resolve yields an empty list
// with code 0.
RegValueList basReg::aGetValues(std::string_view alias, int32_t* code) {
    RegValueList list;
    if (code)
        *code = kErrorSuccess;
    const auto key = resolve(alias);
    if (!key)
        return list;
    const ListResult result = backend_.listValues(*key);
    if (code)
        *code = result.code;
    if (result.code != kErrorSuccess)
        return list;
    for (const auto& raw : result.values)
        appendEntry(list, raw);
    return list;
}

// An alias that does not resolve leaves key default-constructed, and writeTyped then judges its
// root like any other.
int32_t basReg::aSetValue(std::string_view alias, const std::string& name,
                          const std::string& data) {
    // Composite store names: let pending events run first, as every store write always has.
    if (countSeparators(name) >= 2)
        letEventsRun();
    KeyRef key;
    if (auto resolved = resolve(alias))
        key = *resolved;
    return writeString(key, name, data);
}

void basReg::letEventsRun() {
    // Without a clock, every call runs the pump. With one, the first call always runs it, and
    // later calls skip while less than paceMs_ has passed: with a pace of 100 and a last run at
    // 1000, a call at 1050 skips and one at 1100 runs. The unsigned subtraction stays right when
    // the clock wraps.
    if (paceClock_) {
        const uint32_t now = paceClock_->nowMs();
        if (eventsRan_ && now - eventsRanMs_ < paceMs_)
            return;
        eventsRan_ = true;
        eventsRanMs_ = now;
    }
    pump_.processPending();
}

int32_t basReg::aSetValueAt(uint32_t root, const std::string& keyPath, const std::string& name,
                            const std::string& data) {
    KeyRef key;
    key.root = root;
    key.path = keyPath;
    return writeString(key, name, data);
}

int32_t basReg::aSetValueAt(const KeyRef& key, const std::string& name, const std::string& data) {
    return writeString(key, name, data);
}

int32_t basReg::writeString(const KeyRef& key, const std::string& name, const std::string& data) {
    return writeTyped(key, name, kRegSz, stringData(data));
}

int32_t basReg::writeTyped(const KeyRef& key, const std::string& name, uint32_t type,
                           const Bytes& data) {
    // Only the two hives take writes; any other root is refused before the backend sees it.
    if (key.root != kHkeyCurrentUser && key.root != kHkeyLocalMachine)
        return kErrorInvalidHandle;
    // A string without its terminator reads short on some readers; every string written here
    // ends in one.
    if ((type == kRegSz || type == kRegExpandSz) && (data.empty() || data.back() != 0)) {
        Bytes terminated = data;
        terminated.push_back(0);
        return backend_.setValue(key, name, type, terminated);
    }
    return backend_.setValue(key, name, type, data);
}

int32_t basReg::aSetTypedValue(std::string_view alias, const std::string& name, uint32_t type,
                               const Bytes& data) {
    if (countSeparators(name) >= 2)
        letEventsRun();
    KeyRef key;
    if (auto resolved = resolve(alias))
        key = *resolved;
    return writeTyped(key, name, type, data);
}

int32_t basReg::removeValue(std::string_view alias, const std::string& name) {
    const auto key = resolve(alias);
    if (!key)
        return kErrorInvalidHandle;
    const DeleteResult result = backend_.deleteValue(*key, name);
    // Codes 2 and 3 both mean the value is not there, which counts as removed.
    if (result.code == kErrorFileNotFound || result.code == 3)
        return kErrorSuccess; // nothing of that name there: it is gone
    return result.code;
}

ReadResult basReg::aReadValue(std::string_view alias, const std::string& name) {
    const auto key = resolve(alias);
    if (!key)
        return {};
    return backend_.readValue(*key, name);
}

int32_t basReg::aProbeWrite(std::string_view alias) {
    const auto key = resolve(alias);
    if (!key)
        return kErrorInvalidHandle;
    return backend_.probeWrite(*key);
}

// This returns a failure only when the backend opened the key. An unresolved alias or a key that
// could not be opened reports 0, where removeValue would report the code.
int32_t basReg::aDeleteValue(std::string_view alias, const std::string& name) {
    const auto key = resolve(alias);
    if (!key)
        return kErrorSuccess;
    const DeleteResult result = backend_.deleteValue(*key, name);
    return result.keyOpened ? result.code : kErrorSuccess;
}

} // namespace keelhold
