// Places of entries, record names within the registry's limits, and the move rule.
#include "guard/stores/Records.h"

#include <cstdio>

#include "guard/Locations.h"
#include "guard/stores/RecordNotes.h"
#include "guard/sources/RunOnceEx.h"
#include "guard/sources/TaskManagerSwitch.h"
#include "services/Text.h"
#include "services/Unicode.h"

namespace keelhold {

namespace {

// FNV-1a: a short, stable tag that tells cut names apart.
std::string shortHash(std::string_view text) {
    uint32_t h = 2166136261u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    char buf[12];
    std::snprintf(buf, sizeof buf, "%08x", h);
    return buf;
}

// The longest prefix of the text (whole characters) that takes at most `units` UTF-16 units.
std::string cutToUnits(std::string_view text, size_t units) {
    size_t i = 0;
    size_t used = 0;
    while (i < text.size()) {
        size_t next = i;
        char32_t cp = 0;
        size_t width = 1;
        if (decodeUtf8(text, next, cp, true))
            width = cp >= 0x10000 ? 2 : 1;
        else
            next = i + 1;
        if (used + width > units)
            break;
        used += width;
        i = next;
    }
    return std::string(text.substr(0, i));
}

// A composite for the name part, shortened to the registry's limit where it must be: the part
// cut, then " ~" and a hash of the whole part.
std::string fittingComposite(const std::string& part, const std::string& origin,
                             const std::string& location) {
    std::string composite = buildCompositeName(part, origin, location);
    if (utf16Units(composite) <= kMaxValueNameUnits)
        return composite;
    const std::string tag = " ~" + shortHash(part);
    const size_t fixed = utf16Units(buildCompositeName("", origin, location)) + tag.size();
    const size_t room = fixed < kMaxValueNameUnits ? kMaxValueNameUnits - fixed : 0;
    return buildCompositeName(cutToUnits(part, room) + tag, origin, location);
}

// The store key's subkey that keeps full names.
std::optional<KeyRef> fullNamesKey(basReg& reg, std::string_view storeAlias) {
    auto key = reg.resolve(storeAlias);
    if (!key)
        return std::nullopt;
    key->path.append("\\").append(kFullNamesSubkey);
    return key;
}

// String data compares by its text: a terminator stored or not is the same value.
Bytes comparable(uint32_t type, Bytes data) {
    if ((type == kRegSz || type == kRegExpandSz) && !data.empty() && data.back() == 0)
        data.pop_back();
    return data;
}

} // namespace

bool sameStoredValue(const RawValue& stored, const StoredValue& value) {
    return stored.type == value.type &&
           comparable(stored.type, stored.data) == comparable(value.type, value.data);
}

size_t utf16Units(std::string_view text) {
    size_t units = 0;
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        if (decodeUtf8(text, i, cp, true)) {
            units += cp >= 0x10000 ? 2 : 1;
        } else {
            ++i;
            ++units;
        }
    }
    return units;
}

Slot listedSlot(const EntryRow& row) {
    if (row.held.where.empty())
        return runKeySlot(row);
    return {row.held.where, row.held.name, row.subkeyEntry && !isStoreAlias(row.held.where)};
}

Slot runKeySlot(const EntryRow& row) {
    return {row.location, row.valueName, row.subkeyEntry};
}

std::string_view recordStore(StoreKind kind, const EntryRow& row) {
    return storeAlias(kind, row.location.scope());
}

StoredValue storedValueOf(const EntryRow& row) {
    if (row.data.empty() && row.type == kRegSz)
        return {kRegSz, stringData(row.rawData)};
    return {row.type, row.data};
}

std::string recordName(const EntryRow& row) {
    return fittingComposite(row.valueName, row.origin.alias(), row.location.alias());
}

std::optional<std::string> keptFullName(basReg& reg, std::string_view storeAlias,
                                        const std::string& record) {
    const auto key = fullNamesKey(reg, storeAlias);
    if (!key)
        return std::nullopt;
    const ReadResult read = reg.readValue(*key, record);
    if (!read.value || (read.value->type != kRegSz && read.value->type != kRegExpandSz))
        return std::nullopt;
    const Bytes& d = read.value->data;
    std::string name(d.begin(), d.end());
    return name.substr(0, name.find('\0'));
}

std::map<std::string, std::string> keptFullNames(basReg& reg, std::string_view storeAlias) {
    std::map<std::string, std::string> names;
    const auto key = fullNamesKey(reg, storeAlias);
    if (!key)
        return names;
    for (const RawValue& v : reg.listValues(*key).values) {
        if (v.type != kRegSz && v.type != kRegExpandSz)
            continue;
        std::string name(v.data.begin(), v.data.end());
        names[foldCase(v.name)] = name.substr(0, name.find('\0'));
    }
    return names;
}

RecordTarget recordTarget(basReg& reg, StoreKind kind, const EntryRow& row,
                          const StoredValue& value) {
    const std::string store(recordStore(kind, row));
    // Bounded: a store holding a thousand records of one name is damaged, not busy.
    for (int n = 1; n <= 1000; ++n) {
        const std::string part =
            n == 1 ? row.valueName : row.valueName + " (" + std::to_string(n) + ")";
        RecordTarget target{
            {store, fittingComposite(part, row.origin.alias(), row.location.alias())},
            std::nullopt};
        const auto parts = parseCompositeName(target.place.name);
        if (!parts || parts->name != row.valueName)
            target.fullName = row.valueName;
        const ReadResult there = reg.aReadValue(store, target.place.name);
        if (there.code != kErrorSuccess || !there.value || sameStoredValue(*there.value, value))
            return target; // free, the same record already, or unreadable: the write will tell
    }
    return {{store, recordName(row)}, std::nullopt};
}

namespace {

// A RunOnceEx section goes into its key as a subkey with its values, never as one value.
MoveOutcome writeSection(basReg& reg, const Slot& to, const StoredValue& value) {
    const auto values = unpackSubkey(value.data);
    if (!values)
        return {MoveResult::NotWritten, kErrorInvalidData, to};
    bool written = false;
    const int32_t code = writeSubkey(reg, to.where.alias(), to.name, *values, written);
    if (code == kErrorAlreadyExists)
        return {MoveResult::Conflict, 0, to};
    if (code != kErrorSuccess)
        return {MoveResult::NotWritten, code, to};
    MoveOutcome outcome;
    outcome.written = written;
    return outcome;
}

} // namespace

MoveOutcome writeValue(basReg& reg, const Slot& to, const StoredValue& value,
                       const std::optional<std::string>& fullName) {
    if (to.subkey)
        return writeSection(reg, to, value);
    MoveOutcome outcome;
    const ReadResult there = reg.aReadValue(to.where.alias(), to.name);
    if (there.value) {
        if (sameStoredValue(*there.value, value))
            return outcome; // already there: nothing to write, nothing to undo
        outcome.result = MoveResult::Conflict;
        outcome.failedAt = to;
        return outcome;
    }
    std::optional<KeyRef> namesKey;
    if (fullName) {
        namesKey = fullNamesKey(reg, to.where.alias());
        const int32_t code =
            namesKey ? reg.aSetValueAt(*namesKey, to.name, *fullName) : kErrorInvalidHandle;
        if (code != kErrorSuccess)
            return {MoveResult::NotWritten, code, to};
    }
    const int32_t code = reg.aSetTypedValue(to.where.alias(), to.name, value.type, value.data);
    if (code != kErrorSuccess) {
        if (namesKey)
            reg.deleteValue(*namesKey, to.name);
        return {MoveResult::NotWritten, code, to};
    }
    // Back in a Run key: an "off" that Task Manager kept for the name no longer holds it.
    outcome.switchCode =
        followRunValueEvent(reg, RunValueEvent::Returned, to.where.alias(), to.name);
    if (outcome.switchCode != kErrorSuccess)
        outcome.failedAt = to;
    outcome.written = true;
    return outcome;
}

int32_t deleteValue(basReg& reg, const Slot& at, int32_t* switchCode) {
    if (at.subkey)
        return deleteSubkey(reg, at.where.alias(), at.name);
    const int32_t code = reg.removeValue(at.where.alias(), at.name);
    if (code == kErrorSuccess && isStoreAlias(at.where)) {
        if (const auto key = fullNamesKey(reg, at.where.alias()))
            reg.deleteValue(*key, at.name); // gone or never there: either is fine
        dropRecordNote(reg, at.where.alias(), at.name);
    }
    // Out of its Run key: Task Manager's switch for it goes too, so that no stale "off" waits
    // for a value of that name. A switch that cannot be deleted is harmless until then, and
    // every write back into the key clears it (writeValue).
    const int32_t switched = code == kErrorSuccess ? followRunValueEvent(reg, RunValueEvent::Left,
                                                                         at.where.alias(), at.name)
                                                   : kErrorSuccess;
    if (switchCode)
        *switchCode = switched;
    return code;
}

MoveOutcome moveValue(basReg& reg, const Slot& from, const Slot& to, const StoredValue& value,
                      const std::optional<std::string>& fullName) {
    if (from == to)
        return {};
    MoveOutcome written = writeValue(reg, to, value, fullName);
    if (!written.moved())
        return written;
    int32_t switched = kErrorSuccess;
    const int32_t code = deleteValue(reg, from, &switched);
    if (code == kErrorSuccess) {
        if (written.switchCode == kErrorSuccess && switched != kErrorSuccess) {
            written.switchCode = switched;
            written.failedAt = from;
        }
        return written;
    }
    // The source stays: take the copy out again, so that the entry is in one place only.
    if (!written.written || deleteValue(reg, to) == kErrorSuccess)
        return {written.written ? MoveResult::SourceKept : MoveResult::Duplicated, code, from};
    return {MoveResult::Duplicated, code, from};
}

} // namespace keelhold
