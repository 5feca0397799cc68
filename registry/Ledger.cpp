// Keeping and reading the ledger of Keelhold's own writes.
#include "registry/Ledger.h"

#include <algorithm>
#include <set>

#include "services/Sha256.h"
#include "services/Text.h"

namespace keelhold {

namespace {

// Every value under SAFE, SAFE\Names, Hide and Rules is ledgered; under Settings only the two
// names below are.
constexpr std::string_view kSafePath = "Software\\Keelhold\\SAFE";
constexpr std::string_view kSafeNamesPath = "Software\\Keelhold\\SAFE\\Names";
constexpr std::string_view kSettingsPath = "Software\\Keelhold\\Settings";
constexpr std::string_view kHidePath = "Software\\Keelhold\\Hide";
constexpr std::string_view kRulesPath = "Software\\Keelhold\\Rules";
constexpr std::string_view kEnabledName = "Enabled";
// Lets a changed allowed entry through when its signer stayed: another program must not
// switch it back on once the user switched it off.
constexpr std::string_view kSignedUpdatesName = "AllowSignedUpdates";

// Drops trailing backslashes, so "Software\Keelhold\Hide\" compares equal to
// "Software\Keelhold\Hide".
std::string trimmedPath(std::string_view path) {
    while (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    return std::string(path);
}

KeyRef userKey(std::string_view path) {
    return KeyRef{kHkeyCurrentUser, std::string(path), RegView::Native};
}

KeyRef ledgerKey() {
    return userKey(kLedgerPath);
}

KeyRef witnessKey() {
    return userKey("Software\\Keelhold");
}

// The witness sits under Software\Keelhold, outside the ledger key, so it still shows that a
// ledger was started after the ledger key is gone.
bool witnessed(RegistryBackend& backend) {
    return backend.readValue(witnessKey(), std::string(kLedgerWitness)).value.has_value();
}

bool isStringType(uint32_t type) {
    return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
}

// Reads the value as text up to its first NUL and splits it on commas, dropping empty pieces; for
// example, "ab,,cd" gives "ab" and "cd", and an empty value gives nothing.
std::vector<std::string> splitDigests(const RawValue& value) {
    std::string text(value.data.begin(), value.data.end());
    text = text.substr(0, text.find('\0'));
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        if (comma > start)
            out.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

// String data with a single terminating NUL.
Bytes textData(const std::string& text) {
    Bytes data(text.begin(), text.end());
    data.push_back(0);
    return data;
}

} // namespace

// Only current-user values count, with the path compared without case or trailing backslashes.
bool isLedgered(const KeyRef& key, std::string_view name) {
    if (key.root != kHkeyCurrentUser)
        return false;
    const std::string path = trimmedPath(key.path);
    if (equalsIgnoringCase(path, kSafePath) || equalsIgnoringCase(path, kSafeNamesPath) ||
        equalsIgnoringCase(path, kHidePath) || equalsIgnoringCase(path, kRulesPath))
        return true;
    return equalsIgnoringCase(path, kSettingsPath) &&
           (equalsIgnoringCase(name, kEnabledName) || equalsIgnoringCase(name, kSignedUpdatesName));
}

std::vector<KeyRef> ledgeredKeys() {
    return {userKey(kSafePath), userKey(kSafeNamesPath), userKey(kSettingsPath), userKey(kHidePath),
            userKey(kRulesPath)};
}

// The line name hashes the case-folded, trimmed path and value name, so spellings that differ only
// in case or in trailing backslashes share one line.
std::string ledgerName(const KeyRef& key, std::string_view name) {
    return sha256Hex(foldCase(trimmedPath(key.path)) + "\n" + foldCase(name));
}

// Trailing NULs of string types are dropped before hashing, so text stored with or without its
// terminator gives the same digest; the type is hashed too, so equal bytes of different types
// differ.
std::string valueDigest(uint32_t type, const Bytes& data) {
    size_t size = data.size();
    if (isStringType(type))
        while (size > 0 && data[size - 1] == 0)
            --size;
    std::string bytes = std::to_string(type) + "\n";
    bytes.append(reinterpret_cast<const char*>(data.data()), size);
    return sha256Hex(bytes);
}

// Reads every ledger line once into digests_, keyed by the case-folded name; the started marker is
// not a line. If the ledger key cannot be listed, the view has no lines, and once a witness exists
// it confirms no ledgered value.
LedgerView LedgerView::read(RegistryBackend& backend) {
    LedgerView view;
    // A ledger that once started and is gone now vouches for nothing.
    view.started_ = witnessed(backend);
    const ListResult listed = backend.listValues(ledgerKey());
    if (listed.code != kErrorSuccess)
        return view;
    for (const RawValue& value : listed.values) {
        if (equalsIgnoringCase(value.name, kLedgerStartedMarker)) {
            view.started_ = true;
            continue;
        }
        view.digests_[foldCase(value.name)] = splitDigests(value);
    }
    return view;
}

// Before the ledger starts every value is confirmed; after that, a ledgered value is confirmed
// only when its digest is on its line, so a line "d1,d2" confirms data that hashes to d2.
bool LedgerView::confirms(const KeyRef& key, std::string_view name, uint32_t type,
                          const Bytes& data) const {
    if (!started_ || !isLedgered(key, name))
        return true;
    const auto line = digests_.find(ledgerName(key, name));
    if (line == digests_.end())
        return false;
    const std::string digest = valueDigest(type, data);
    return std::find(line->second.begin(), line->second.end(), digest) != line->second.end();
}

// The same test as confirms, but it reads the registry directly for one value instead of using a
// prepared view.
bool LedgerView::confirmsOne(RegistryBackend& backend, const KeyRef& key, std::string_view name,
                             uint32_t type, const Bytes& data) {
    if (!isLedgered(key, name))
        return true;
    if (!backend.readValue(ledgerKey(), std::string(kLedgerStartedMarker)).value &&
        !witnessed(backend))
        return true;
    const ReadResult line = backend.readValue(ledgerKey(), ledgerName(key, name));
    if (!line.value)
        return false;
    const auto digests = splitDigests(*line.value);
    return std::find(digests.begin(), digests.end(), valueDigest(type, data)) != digests.end();
}

// True only for a ledgered value whose line exists in a started ledger.
bool LedgerView::hasLine(RegistryBackend& backend, const KeyRef& key, std::string_view name) {
    return isLedgered(key, name) &&
           (backend.readValue(ledgerKey(), std::string(kLedgerStartedMarker)).value ||
            witnessed(backend)) &&
           backend.readValue(ledgerKey(), ledgerName(key, name)).value;
}

// Handles three cases. With the marker, it adds a missing witness and succeeds. With only the
// witness, it rewrites the marker and returns kLedgerMissing. With neither, it records the digests
// of the current ledgered values, then writes the marker, then the witness.
int32_t startLedger(RegistryBackend& backend) {
    const bool marked =
        backend.readValue(ledgerKey(), std::string(kLedgerStartedMarker)).value.has_value();
    if (marked) {
        // A ledger started by an earlier version gets its witness now.
        if (!witnessed(backend))
            backend.setValue(witnessKey(), std::string(kLedgerWitness), kRegSz, textData("1"));
        return kErrorSuccess;
    }
    if (witnessed(backend)) {
        const int32_t code =
            backend.setValue(ledgerKey(), std::string(kLedgerStartedMarker), kRegSz, textData("1"));
        // A failed marker write is returned in place of kLedgerMissing.
        return code != kErrorSuccess ? code : kLedgerMissing;
    }
    // The listing result code is not checked, so a key that cannot be listed adds no lines.
    for (const KeyRef& key : ledgeredKeys()) {
        const ListResult listed = backend.listValues(key);
        for (const RawValue& value : listed.values) {
            if (!isLedgered(key, value.name))
                continue;
            const int32_t code = backend.setValue(ledgerKey(), ledgerName(key, value.name), kRegSz,
                                                  textData(valueDigest(value.type, value.data)));
            if (code != kErrorSuccess)
                return code;
        }
    }
    // The marker, then the witness, last: a start cut short starts again.
    if (const int32_t code =
            backend.setValue(ledgerKey(), std::string(kLedgerStartedMarker), kRegSz, textData("1")))
        return code;
    return backend.setValue(witnessKey(), std::string(kLedgerWitness), kRegSz, textData("1"));
}

// Writes the line with the old digests plus the new one before the value itself; for example, line
// "d1" and new data d2 give "d1,d2", then "d2" once the write succeeds, or "d1" again if it fails.
int32_t LedgerBackend::setValue(const KeyRef& key, const std::string& name, uint32_t type,
                                const Bytes& data) {
    if (!isLedgered(key, name))
        return inner_.setValue(key, name, type, data);
    const std::string line = ledgerName(key, name);
    const ReadResult before = inner_.readValue(ledgerKey(), line);
    std::vector<std::string> digests;
    if (before.value)
        digests = splitDigests(*before.value);
    const std::string digest = valueDigest(type, data);
    std::string both;
    for (const std::string& d : digests)
        both += d + ",";
    both += digest;
    if (const int32_t code = inner_.setValue(ledgerKey(), line, kRegSz, textData(both)))
        return code;
    const int32_t code = inner_.setValue(key, name, type, data);
    if (code == kErrorSuccess) {
        inner_.setValue(ledgerKey(), line, kRegSz, textData(digest));
    } else if (digests.empty()) {
        inner_.deleteValue(ledgerKey(), line);
    } else {
        std::string old;
        for (const std::string& d : digests)
            old += (old.empty() ? "" : ",") + d;
        inner_.setValue(ledgerKey(), line, kRegSz, textData(old));
    }
    return code;
}

DeleteResult LedgerBackend::deleteValue(const KeyRef& key, const std::string& name) {
    const DeleteResult result = inner_.deleteValue(key, name);
    // The line goes once the value is gone; a line left behind names nothing.
    if (isLedgered(key, name) && (result.code == kErrorSuccess || result.code == 2))
        inner_.deleteValue(ledgerKey(), ledgerName(key, name));
    return result;
}

// A removed key may have held ledgered values, so the lines that name values now gone are pruned.
int32_t LedgerBackend::deleteTree(const KeyRef& key) {
    const int32_t code = inner_.deleteTree(key);
    if (holdsLedgeredValues(key))
        prune();
    return code;
}

int32_t LedgerBackend::deleteLeafKey(const KeyRef& key) {
    const int32_t code = inner_.deleteLeafKey(key);
    if (holdsLedgeredValues(key))
        prune();
    return code;
}

// True for the empty path, for a ledgered key itself, or for an ancestor of one; for example,
// Software\Keelhold matches but Software\Keelhold\Other does not.
bool LedgerBackend::holdsLedgeredValues(const KeyRef& key) {
    if (key.root != kHkeyCurrentUser)
        return false;
    const std::string path = foldCase(trimmedPath(key.path));
    for (const KeyRef& ledgered : ledgeredKeys()) {
        const std::string inside = foldCase(ledgered.path);
        if (path.empty() || inside == path || inside.starts_with(path + "\\"))
            return true;
    }
    return false;
}

// Keeps the started marker and each line whose value still stands under a ledgered key, and
// deletes every other line; it does nothing when the ledger cannot be listed or is empty.
void LedgerBackend::prune() {
    const ListResult lines = inner_.listValues(ledgerKey());
    if (lines.code != kErrorSuccess || lines.values.empty())
        return;
    std::set<std::string> standing;
    for (const KeyRef& key : ledgeredKeys())
        for (const RawValue& value : inner_.listValues(key).values)
            if (isLedgered(key, value.name))
                standing.insert(ledgerName(key, value.name));
    for (const RawValue& line : lines.values)
        if (!equalsIgnoringCase(line.name, kLedgerStartedMarker) &&
            !standing.count(foldCase(line.name)))
            inner_.deleteValue(ledgerKey(), line.name);
}

} // namespace keelhold
