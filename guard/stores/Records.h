// Where an entry's value lives and how it moves: a Run key under its plain name, or a store
// under its record's name; every move writes its target first and deletes its source only
// once that write has succeeded, and never leaves an entry in two places or in none.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "guard/Engine.h"
#include "services/EntryList.h"
#include "guard/Scopes.h"

namespace keelhold {

// The value as it is stored: its registry type and bytes.
struct StoredValue {
    uint32_t type = kRegSz;
    Bytes data;
};

// The registry's limit on a value name, in UTF-16 units.
inline constexpr size_t kMaxValueNameUnits = 16383;
// The length of a UTF-8 text in UTF-16 units, as the registry counts names.
size_t utf16Units(std::string_view text);

// Where the row was listed from.
Slot listedSlot(const EntryRow& row);
// The entry in the Run key its location names, under its own name.
Slot runKeySlot(const EntryRow& row);
// The store that keeps records of the kind for the entry's scope.
std::string_view recordStore(StoreKind kind, const EntryRow& row);

StoredValue storedValueOf(const EntryRow& row);

// The name of a record of the entry: its composite name, Name "}{" Origin "}{" Location. A
// composite that would pass the registry's limit on names takes a shortened name (the Name
// cut, plus a short hash of it) that fits; the full name is kept beside the record (see
// below) and the entry goes back under it.
std::string recordName(const EntryRow& row);

// Records whose name does not hold the entry's full name keep it in the store key's subkey
// "Names", as a value named like the record whose data is the full name. Listing a store
// reads the full name from there.
inline constexpr std::string_view kFullNamesSubkey = "Names";
// The full value name kept for a record, if any.
std::optional<std::string> keptFullName(basReg& reg, std::string_view storeAlias,
                                        const std::string& record);
// All full names kept in a store, by record name with ASCII letters folded; read once for a
// listing.
std::map<std::string, std::string> keptFullNames(basReg& reg, std::string_view storeAlias);

enum class MoveResult {
    Moved,      // at the target, gone from the source
    NotWritten, // the target refused the value: nothing changed
    SourceKept, // the source refused the delete: the target's copy was taken out again
    Duplicated, // the source refused the delete and the copy could not be taken out again
    Conflict,   // the target holds another value of that name: nothing changed
};

struct MoveOutcome {
    MoveResult result = MoveResult::Moved;
    int32_t code = 0;     // the registry's code of the step that failed
    Slot failedAt;        // where it failed
    bool written = false; // the target's value was written now (not found there already)
    // The value moved, but Task Manager's switch of its Run-key name could not follow (the
    // registry's code; failedAt names the Run key and the value).
    int32_t switchCode = 0;
    bool moved() const { return result == MoveResult::Moved; }
};

// The stored value is the same as this one (a string's terminator stored or not).
bool sameStoredValue(const RawValue& stored, const StoredValue& value);

// Writes the value at `to` and then deletes it at `from`. A record written into a store
// takes its full name beside it when its name does not hold it (`fullName`), and loses it
// with the record. The target is never overwritten when it holds a different value of the
// name; the same value there already counts as written.
MoveOutcome moveValue(basReg& reg, const Slot& from, const Slot& to, const StoredValue& value,
                      const std::optional<std::string>& fullName = std::nullopt);

// Writes one value (a record with its full name where needed), with the same care for
// another value of the same name; for the intake's new Run-key values and the guard's records.
MoveOutcome writeValue(basReg& reg, const Slot& to, const StoredValue& value,
                       const std::optional<std::string>& fullName = std::nullopt);
// Deletes one value (a record with its kept full name); 0 when it is gone. switchCode gets
// the code of a Task Manager switch that could not follow (0 when it did).
int32_t deleteValue(basReg& reg, const Slot& at, int32_t* switchCode = nullptr);

// The record place of the entry in the store of the kind for its scope, with the full name
// to keep beside the record where the record's name does not hold it. A record of that name
// with other data already in the store is never overwritten: the new one takes the name with
// " (2)", " (3)"... after its Name part, and keeps its full name beside it.
struct RecordTarget {
    Slot place;
    std::optional<std::string> fullName;
};
RecordTarget recordTarget(basReg& reg, StoreKind kind, const EntryRow& row,
                          const StoredValue& value);

} // namespace keelhold
