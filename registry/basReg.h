// The registry access layer: every read, write, enumeration and deletion of the Run keys
// and the guard store passes through here, by location alias.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <optional>

#include "services/Clock.h"
#include "services/EventPump.h"
#include "registry/Ledger.h"
#include "services/RegistryBackend.h"

namespace keelhold {

// A value's data as the layer hands it on: a text, a number (REG_DWORD) or bytes.
using RegData = std::variant<std::string, double, Bytes>;

// The values of one location. Entries are numbered from 1 to Count; position 0 is never
// filled (the arrays hold Count + 1 slots, or none when Count is 0).
struct RegValueList {
    int32_t Count = 0;
    std::vector<std::string> Names;
    std::vector<RegData> Data;
    std::vector<int32_t> Types;
    std::vector<int32_t> Lengths;
    // The bytes as stored (string data as UTF-8, every NUL kept), which a move carries whole:
    // Data holds a REG_SZ only up to its first NUL.
    std::vector<Bytes> Stored;
};

// A value's data as text: texts stay, numbers become their decimal text, bytes become
// hexadecimal pairs separated by blanks.
std::string regDataToText(const RegData& data);

// A stored value as the layer's data, as a listing gives it.
RegData regDataOf(const RawValue& raw);

// The bytes a value of the type holds for the layer's data, as they were stored: a REG_SZ
// text with its terminator, a REG_DWORD number as four little-endian bytes.
Bytes regDataBytes(uint32_t type, const RegData& data);

// A text as REG_SZ data: its bytes and the terminating NUL.
Bytes stringData(std::string_view text);

class basReg {
  public:
    // wow64View: the system keeps a 32-bit registry view apart from the native one (64-bit
    // Windows), so the aliases of that view name keys of their own.
    basReg(RegistryBackend& backend, EventPump& pump, bool wow64View)
        : backend_(backend), pump_(pump), wow64View_(wow64View) {}

    // code: where given, the read's outcome (0, or why the key could not be read: 2 for a key
    // that does not exist, 5 for one whose access list denies reading).
    RegValueList aGetValues(std::string_view alias, int32_t* code = nullptr);
    int32_t aSetValue(std::string_view alias, const std::string& name, const std::string& data);
    // Hive and path name a key of the native view.
    int32_t aSetValueAt(uint32_t root, const std::string& keyPath, const std::string& name,
                        const std::string& data);
    // The same for a key in either view: what goes back into a Run key of the 32-bit view
    // stays there.
    int32_t aSetValueAt(const KeyRef& key, const std::string& name, const std::string& data);
    int32_t aDeleteValue(std::string_view alias, const std::string& name);
    // One value as the store holds it, type and bytes, found by name as the registry finds
    // it (letter case ignored); nothing when it is missing or the location cannot be read.

    // A value of any type, written with its bytes as given; string data gets its terminating
    // NUL when it has none. Store names process pending events first, as aSetValue does.
    int32_t aSetTypedValue(std::string_view alias, const std::string& name, uint32_t type,
                           const Bytes& data);
    // Deletes a value and tells the truth: 0 when the value is gone afterwards (also when it
    // or its key was never there), otherwise the code, 5 for a key that refuses the change.
    int32_t removeValue(std::string_view alias, const std::string& name);
    // One value by name, as stored; code non-zero when the location could not be read.
    ReadResult aReadValue(std::string_view alias, const std::string& name);
    // 0 when a value could be written at the location now; the refusal's code otherwise.
    int32_t aProbeWrite(std::string_view alias);

    // Store writes let pending events run, so that a long run keeps the window alive. Paced,
    // they do so at most once per spacingMs of the clock: a flood of records would otherwise
    // pay a whole pass of the event loop for every value.
    void paceEvents(const Clock& clock, uint32_t spacingMs) {
        paceClock_ = &clock;
        paceMs_ = spacingMs;
    }

    // A key's own operations, for keys no alias names (a RunOnceEx section, Task Manager's
    // switches, Keelhold's notes and settings): as the backend does them, through this layer,
    // so that the guard never holds the backend.
    ListResult listValues(const KeyRef& key) { return backend_.listValues(key); }
    SubkeyResult listSubkeys(const KeyRef& key) { return backend_.listSubkeys(key); }
    ReadResult readValue(const KeyRef& key, const std::string& name) {
        return backend_.readValue(key, name);
    }
    int32_t setValue(const KeyRef& key, const std::string& name, uint32_t type, const Bytes& data) {
        return backend_.setValue(key, name, type, data);
    }
    DeleteResult deleteValue(const KeyRef& key, const std::string& name) {
        return backend_.deleteValue(key, name);
    }
    int32_t deleteLeafKey(const KeyRef& key) { return backend_.deleteLeafKey(key); }
    int32_t deleteTree(const KeyRef& key) { return backend_.deleteTree(key); }
    int32_t probeWrite(const KeyRef& key) { return backend_.probeWrite(key); }
    // What the ledger of Keelhold's own writes says now, and whether it has a line for a
    // value that is missing (one another program deleted).
    LedgerView ledger() { return LedgerView::read(backend_); }
    bool ledgerHasLine(const KeyRef& key, const std::string& name) {
        return LedgerView::hasLine(backend_, key, name);
    }
    // Keelhold wrote this value as it stands (or the ledger does not cover it): reads the
    // marker and the value's own line only.
    bool ledgerConfirms(const KeyRef& key, const std::string& name, uint32_t type,
                        const Bytes& data) {
        return LedgerView::confirmsOne(backend_, key, name, type, data);
    }
    bool wow64View() const { return wow64View_; }
    // For tests that play a system with or without the 32-bit view.
    void setWow64View(bool present) { wow64View_ = present; }
    // The alias as this system resolves it.
    std::optional<KeyRef> resolve(std::string_view alias) const;

  private:
    int32_t writeString(const KeyRef& key, const std::string& name, const std::string& data);
    int32_t writeTyped(const KeyRef& key, const std::string& name, uint32_t type,
                       const Bytes& data);

    void letEventsRun();

    RegistryBackend& backend_;
    EventPump& pump_;
    bool wow64View_;
    const Clock* paceClock_ = nullptr;
    uint32_t paceMs_ = 0;
    bool eventsRan_ = false;
    uint32_t eventsRanMs_ = 0;
};

} // namespace keelhold
