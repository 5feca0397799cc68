// Both stores and the settings as one versioned JSON document, and the merge that brings such
// a document into this computer entry by entry, by the move rule, leaving conflicts as they
// are.
//
// The document (version 1):
//
//   {
//     "format": "keelhold-export",
//     "version": 1,
//     "program": "Keelhold 1.2.60",
//     "exported": "2024-05-01T10:30:00Z",
//     "guardEnabled": true,
//     "records": [
//       {"state": "disabled", "name": "Updater", "origin": "HCU\\RUN", "location": "HCU\\RUN",
//        "record": "Updater}{HCU\\RUN}{HCU\\RUN", "type": "REG_SZ", "data": "C:\\u.exe /q"}
//     ],
//     "settings": {"Hide": {"C:\\u.exe /q": "1"}, "Settings": {"Enabled": "True"}},
//     "rules": [
//       {"store": "user", "publisher": "Contoso Ltd", "path": "%ProgramFiles%\\Contoso\\*",
//        "name": "", "command": "", "scope": "user", "places": ["HCU\\RUN"]}
//     ]
//   }
//
// A record's state is allowed, disabled or appeared. Its data is "data", a text for string
// types (REG_SZ, REG_EXPAND_SZ) that are UTF-8 with at most one terminating NUL, or a number
// for a four-byte REG_DWORD; any other value carries its bytes as "hex" (lower-case pairs,
// no separators). "origin" defaults to the location, "record" to the composite name, "type"
// to REG_SZ. A reader refuses a document of a later version, a key given twice in one object,
// a field of the wrong type and a name the registry cannot hold. "rules" holds the rules of
// the user's and the machine's own (the defaults that ship are not written); one that would let
// too much through is refused as the document's error.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/EntryCatalog.h"
#include "guard/Engine.h"
#include "guard/stores/Rules.h"
#include "guard/uninstall/Uninstall.h"

namespace keelhold::cli {

inline constexpr std::string_view kDocumentFormat = "keelhold-export";
inline constexpr int kDocumentVersion = 1;
// The most an import reads (64 MB): a larger document is refused before it is read whole.
inline constexpr size_t kDocumentLimit = size_t{64} << 20;

struct ExportRecord {
    EntryState state = EntryState::Disabled; // never Current
    std::string name;
    std::string origin;
    std::string location;
    std::string record; // the record's value name in its store
    uint32_t type = kRegSz;
    Bytes data;
};

using SettingsTable = std::map<std::string, std::map<std::string, std::string>>;

struct ExportDocument {
    int version = kDocumentVersion;
    std::string program;
    std::string exported;
    bool guardEnabled = false;
    std::vector<ExportRecord> records;
    SettingsTable settings;
    std::vector<Rule> rules; // the user's and the machine's own, not the defaults
};

// The records of the entries that are in a store (current entries are not), in their order,
// and the settings of every section Keelhold keeps for this user.
ExportDocument collectDocument(Engine& ctx, const std::vector<CatalogEntry>& entries,
                               std::string exported);

// The document of the records an uninstall could not give back through the registry editor,
// with this computer's settings; `inexact` receives the names written with U+FFFD.
std::string keptRecordsJson(Engine& ctx, const std::vector<KeptRecord>& records,
                            std::string exported, std::vector<std::string>& inexact);

// The document's text. Names that are not UTF-8 (a lone UTF-16 surrogate the registry holds)
// are written with U+FFFD; `lossyNames` (when given) receives each such record's name.
std::string documentToJson(const ExportDocument& doc,
                           std::vector<std::string>* lossyNames = nullptr);

struct DocumentRead {
    std::optional<ExportDocument> doc;
    std::string error; // what is wrong and where ("records[2].state: ..."); empty when read
};
// The whole document is read and checked before anything is done with it. Never throws.
DocumentRead documentFromJson(std::string_view text);

enum class StepResult {
    Added,              // written where this computer keeps the entry in that state
    Moved,              // the same entry (same location, name and value) was here in another state
    Unchanged,          // here in that state already
    Conflict,           // another value of that name stands where it would go: left as it is
    Refused,            // the registry refused the change; what is left is said
    NeedsAdministrator, // the change touches what starts for all users
};

struct ImportReport {
    std::vector<std::string> lines; // one per record or setting that is not unchanged
    std::map<StepResult, int> records;
    std::map<StepResult, int> settings;
    std::map<StepResult, int> rules;
    bool interrupted = false;
    size_t done = 0; // records and settings looked at before an interrupt
    size_t total = 0;
    // The worst outcome first: administrator needed, refused or interrupted, conflicts.
    int exitCode() const;
    std::string summary(bool dryRun) const;
};

// Merges the document's records, then its settings. `here`: this computer's entries as
// gathered before. With dryRun nothing is written; the report says what would be done, each
// step decided as the real run decides it, on what the steps before it would have left.
// `stop` is asked between records; when it says yes, the import ends there.
ImportReport importDocument(Engine& ctx, const ExportDocument& doc, std::vector<CatalogEntry> here,
                            bool dryRun, const std::function<bool()>& stop);

} // namespace keelhold::cli
