// RunOnceEx sections: their packed records, their commands, and their moves in the registry.
#include "guard/sources/RunOnceEx.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "guard/Lister.h"
#include "registry/LocationAliases.h"
#include "services/Text.h"

namespace keelhold {

namespace {

// The eight header bytes, the trailing NUL among them: sizeof kMagic is 8 wherever it is used, so
// the NUL is written by packSubkey and compared by unpackSubkey and startsAsPackedSubkey.
constexpr char kMagic[8] = {'K', 'H', 'S', 'U', 'B', 'K', '1', '\0'};

// Least significant byte first, so 0x01020304 goes out as 04 03 02 01, the little-endian order the
// record layout gives.
void putU32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The test is written as a subtraction so that at + 4 cannot wrap, which needs at no greater than
// in.size(). unpackSubkey keeps to that. On false, neither at nor v is changed.
bool getU32(const Bytes& in, size_t& at, uint32_t& v) {
    if (in.size() - at < 4)
        return false;
    v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(in[at + static_cast<size_t>(i)]) << (8 * i);
    at += 4;
    return true;
}

// A length read from damaged bytes can be up to 4 GiB. The subtraction form turns such a length
// into a plain false rather than a wrapped bound, and at moves only when the bytes were taken.
bool getBytes(const Bytes& in, size_t& at, uint32_t size, Bytes& out) {
    if (in.size() - at < size)
        return false;
    out.assign(in.begin() + static_cast<std::ptrdiff_t>(at),
               in.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
    return true;
}

// Only the three string types give text, cut at the first NUL. That drops the terminator and, for
// REG_MULTI_SZ, every item after the first. Any other type gives empty text, which sectionCommands
// skips.
std::string textOf(const RawValue& v) {
    if (v.type == kRegSz || v.type == kRegExpandSz || v.type == kRegMultiSz) {
        std::string text(v.data.begin(), v.data.end());
        return text.substr(0, text.find('\0'));
    }
    return {};
}

// Names compare as Windows sorts a section: numbers by value, then text without letter case.
bool runsBefore(const RawValue& a, const RawValue& b) {
    // At most 18 digits, so stoull cannot overflow (10^18 is below 2^64). Leading zeros read by
    // value: "0001" is 1.
    const auto number = [](const std::string& s) -> std::optional<unsigned long long> {
        if (s.empty() || s.size() > 18 ||
            !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        return std::stoull(s);
    };
    const auto na = number(a.name);
    const auto nb = number(b.name);
    // Two numeric names of different value go by number, so "2" runs before "10". Equal values
    // such as "1" and "01" fall through to the text comparison.
    if (na && nb && *na != *nb)
        return *na < *nb;
    // A numeric name runs before any other name. For example, "10", "b" and "2" order as 2, 10, b.
    if (na.has_value() != nb.has_value())
        return na.has_value();
    return foldCase(a.name) < foldCase(b.name);
}

// An empty name, or one holding a backslash, is refused. That keeps a write or delete on exactly
// one direct subkey, never the RunOnceEx key itself or a deeper key.
std::optional<KeyRef> subkeyRef(basReg& reg, std::string_view alias, const std::string& name) {
    auto key = reg.resolve(alias);
    if (!key || name.empty() || name.find('\\') != std::string::npos)
        return std::nullopt;
    key->path.append("\\").append(name);
    return key;
}

// Order matters: values are matched position by position, names without letter case, types and
// bytes exactly.
bool sameValues(const std::vector<RawValue>& a, const std::vector<RawValue>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!equalsIgnoringCase(a[i].name, b[i].name) || a[i].type != b[i].type ||
            a[i].data != b[i].data)
            return false;
    return true;
}

} // namespace

bool isRunOnceExAlias(const Location& location) {
    return location.kind() == PlaceKind::RunOnceEx;
}

const std::vector<std::string_view>& runOnceExAliases() {
    // HLM before HCU; this is the order in which their subkey entries are listed.
    static const std::vector<std::string_view> aliases = {alias::HlmRunOnceEx, alias::HcuRunOnceEx};
    return aliases;
}

// There is no count field: the record ends where the bytes end. An empty list packs to the eight
// header bytes alone.
Bytes packSubkey(const std::vector<RawValue>& values) {
    Bytes out(std::begin(kMagic), std::end(kMagic));
    for (const RawValue& v : values) {
        putU32(out, static_cast<uint32_t>(v.name.size()));
        out.insert(out.end(), v.name.begin(), v.name.end());
        putU32(out, v.type);
        putU32(out, static_cast<uint32_t>(v.data.size()));
        out.insert(out.end(), v.data.begin(), v.data.end());
    }
    return out;
}

// Records are read until the bytes run out exactly. One record cut short fails the whole unpack,
// so a partial list of values is never returned.
std::optional<std::vector<RawValue>> unpackSubkey(const Bytes& data) {
    if (data.size() < sizeof kMagic || std::memcmp(data.data(), kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    std::vector<RawValue> values;
    size_t at = sizeof kMagic;
    // Exactly eight header bytes give an empty vector: a section with no values, not a failure.
    while (at < data.size()) {
        RawValue v;
        uint32_t nameSize = 0;
        uint32_t dataSize = 0;
        Bytes name;
        if (!getU32(data, at, nameSize) || !getBytes(data, at, nameSize, name) ||
            !getU32(data, at, v.type) || !getU32(data, at, dataSize) ||
            !getBytes(data, at, dataSize, v.data))
            return std::nullopt;
        v.name.assign(name.begin(), name.end());
        values.push_back(std::move(v));
    }
    return values;
}

bool startsAsPackedSubkey(const Bytes& data) {
    return data.size() >= sizeof kMagic && std::memcmp(data.data(), kMagic, sizeof kMagic) == 0;
}

// Both checks are needed: the REG_BINARY type, and bytes that unpack whole. A string value that
// happens to start with the header does not count.
bool isPackedSubkey(uint32_t type, const Bytes& data) {
    return type == kRegBinary && unpackSubkey(data).has_value();
}

// The unnamed value is the section's title and never a command, so it is left out before sorting.
std::vector<SectionCommand> sectionCommands(const std::vector<RawValue>& values) {
    std::vector<RawValue> ordered;
    for (const RawValue& v : values)
        if (!v.name.empty())
            ordered.push_back(v);
    // stable_sort keeps the registry's order for names that runsBefore cannot tell apart, such as
    // "a" and "A".
    std::stable_sort(ordered.begin(), ordered.end(), runsBefore);
    std::vector<SectionCommand> commands;
    for (const RawValue& v : ordered) {
        const std::string text = trim(textOf(v));
        if (text.empty())
            continue;
        // A value with nothing to run ("||", "|function") is skipped, as Windows skips it;
        // an empty command line would otherwise reach the launcher.
        if (text.starts_with("||")) {
            if (std::string line = trim(text.substr(2)); !line.empty())
                commands.push_back({std::move(line), {}, {}});
            continue;
        }
        // Text with no bar is a command line as it stands.
        const size_t bar = text.find('|');
        if (bar == std::string::npos) {
            commands.push_back({text, {}, {}});
            continue;
        }
        // file|function|arguments: the library's function, as rundll32 calls it.
        const size_t second = text.find('|', bar + 1);
        SectionCommand command;
        // Example: "a.dll|F|x" gives library "a.dll", call "a.dll,F x" and command line
        // "rundll32.exe a.dll,F x". A text such as "|F" has an empty library and yields no
        // command.
        command.library = trim(text.substr(0, bar));
        if (command.library.empty())
            continue;
        command.call = command.library + "," +
                       text.substr(bar + 1, second == std::string::npos ? std::string::npos
                                                                        : second - bar - 1);
        // A bar with nothing after it ("a.dll|F|") adds no arguments and no trailing space.
        if (second != std::string::npos && second + 1 < text.size())
            command.call += " " + text.substr(second + 1);
        command.commandLine = "rundll32.exe " + command.call;
        commands.push_back(std::move(command));
    }
    return commands;
}

std::vector<std::string> subkeyCommands(const std::vector<RawValue>& values) {
    std::vector<std::string> lines;
    for (SectionCommand& command : sectionCommands(values))
        lines.push_back(std::move(command.commandLine));
    return lines;
}

// No commands give an empty summary. Otherwise each command line is added in run order, with " ; "
// between them.
std::string subkeySummary(const std::vector<RawValue>& values) {
    std::string out;
    for (const std::string& command : subkeyCommands(values)) {
        if (!out.empty())
            out += " ; ";
        out += command;
    }
    return out;
}

// The first unnamed value with non-blank text wins. Its text is returned as stored, not trimmed.
std::optional<std::string> subkeyTitle(const std::vector<RawValue>& values) {
    for (const RawValue& v : values)
        if (v.name.empty() && !isBlank(textOf(v)))
            return textOf(v);
    return std::nullopt;
}

// A refused name returns kErrorInvalidHandle without touching the registry. holdsKeys is looked at
// only after the values were listed, and is true only when the subkey listing returns names.
SubkeyRead readSubkey(basReg& reg, std::string_view alias, const std::string& name) {
    SubkeyRead read;
    const auto key = subkeyRef(reg, alias, name);
    if (!key) {
        read.code = kErrorInvalidHandle;
        return read;
    }
    ListResult listed = reg.listValues(*key);
    read.code = listed.code;
    read.values = std::move(listed.values);
    if (read.code == kErrorSuccess)
        read.holdsKeys = !reg.listSubkeys(*key).names.empty();
    return read;
}

// The subkey is read before anything is written. An identical section with no subkeys counts as
// success with written left false. Any other standing key is kErrorAlreadyExists. A read error
// other than not-found is passed back.
int32_t writeSubkey(basReg& reg, std::string_view alias, const std::string& name,
                    const std::vector<RawValue>& values, bool& written) {
    written = false;
    const auto key = subkeyRef(reg, alias, name);
    if (!key)
        return kErrorInvalidHandle;
    const SubkeyRead there = readSubkey(reg, alias, name);
    if (there.code == kErrorSuccess) {
        if (!there.holdsKeys && sameValues(there.values, values))
            return kErrorSuccess;
        return kErrorAlreadyExists; // another section of that number: never written over
    }
    if (there.code != kErrorFileNotFound)
        return there.code;
    // If one write fails, the values written before it are deleted and the key is removed, so no
    // half-written section is left.
    for (size_t i = 0; i < values.size(); ++i) {
        const int32_t code = reg.setValue(*key, values[i].name, values[i].type, values[i].data);
        if (code != kErrorSuccess) {
            for (size_t j = 0; j < i; ++j)
                reg.deleteValue(*key, values[j].name);
            reg.deleteLeafKey(*key);
            return code;
        }
    }
    if (values.empty()) {
        // A section without values is still a section: its key alone.
        const int32_t code = reg.setValue(*key, "", kRegSz, stringData(""));
        if (code != kErrorSuccess)
            return code;
        reg.deleteValue(*key, "");
    }
    written = true;
    return kErrorSuccess;
}

// Absent counts as deleted. A key with subkeys is refused with kErrorAccessDenied before any value
// is touched.
int32_t deleteSubkey(basReg& reg, std::string_view alias, const std::string& name) {
    const auto key = subkeyRef(reg, alias, name);
    if (!key)
        return kErrorInvalidHandle;
    const SubkeyRead there = readSubkey(reg, alias, name);
    if (there.code == kErrorFileNotFound)
        return kErrorSuccess;
    if (there.code != kErrorSuccess)
        return there.code;
    if (there.holdsKeys)
        return kErrorAccessDenied;
    for (size_t i = 0; i < there.values.size(); ++i) {
        const DeleteResult deleted = reg.deleteValue(*key, there.values[i].name);
        // A value already gone counts as deleted. Any other failure writes back the values deleted
        // before it.
        if (deleted.code != kErrorSuccess && deleted.code != kErrorFileNotFound) {
            // Whole or not at all: what was deleted goes back.
            for (size_t j = 0; j < i; ++j)
                reg.setValue(*key, there.values[j].name, there.values[j].type,
                             there.values[j].data);
            return deleted.code;
        }
    }
    // If the key cannot be removed, every value read earlier is written back, so the section
    // stands as it did.
    const int32_t code = reg.deleteLeafKey(*key);
    if (code == kErrorFileNotFound)
        return kErrorSuccess;
    if (code != kErrorSuccess)
        for (const RawValue& v : there.values)
            reg.setValue(*key, v.name, v.type, v.data);
    return code;
}

// position counts every subkey, skipped ones included. Appending rows.size() keeps keys unique
// among rows already in the list. For example, the third subkey with five rows before it is keyed
// "HLM\RUNONCEEX~k3~5" (alias as given).
void aGetRunOnceExEntries(Engine& ctx, std::string_view alias, EntryRows& rows, bool checked) {
    const auto key = ctx.reg.resolve(alias);
    if (!key)
        return;
    const SubkeyResult subkeys = ctx.reg.listSubkeys(*key);
    int32_t position = 0;
    for (const std::string& name : subkeys.names) {
        ++position;
        const SubkeyRead read = readSubkey(ctx.reg, alias, name);
        // A subkey that cannot be read, or that holds subkeys, gives no row and is left alone.
        if (read.code != kErrorSuccess || read.holdsKeys)
            continue;
        EntryRow row;
        row.key = std::string(alias) + "~k" + std::to_string(position) + "~" +
                  std::to_string(rows.size());
        row.name = visibleText(subkeyTitle(read.values).value_or(name));
        row.valueName = name;
        row.rawData = subkeySummary(read.values);
        row.command = row.rawData;
        row.location = std::string(alias);
        row.origin = std::string(alias);
        row.checked = checked;
        row.held.where = std::string(alias);
        row.held.name = name;
        // The packed record, typed REG_BINARY, is what a store keeps for the entry; held.where and
        // held.name name the subkey it came from.
        row.type = kRegBinary;
        row.data = packSubkey(read.values);
        row.subkeyEntry = true;
        rows.push_back(std::move(row));
    }
}

} // namespace keelhold
