// What Keelhold keeps beside a record besides its value: when the entry got into the store and,
// where Keelhold itself put it there, why (a program not found at log-on). Kept in the store
// key's subkey "Notes", as a value named like the record, so that readers of the records
// themselves (earlier versions among them) never meet it.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "registry/basReg.h"

namespace keelhold {

inline constexpr std::string_view kNotesSubkey = "Notes";

// Why Keelhold moved an entry on its own: the stable word kept in the note.
inline constexpr std::string_view kReasonMissingAtLogon = "missing-at-logon";
// The same in the words the window and the console show.
std::string reasonText(std::string_view reason);

struct RecordNote {
    int64_t since = 0;  // UTC seconds since 1970; 0 when unknown
    std::string reason; // empty: moved by a person, or by the guard's own rule
    friend bool operator==(const RecordNote&, const RecordNote&) = default;
};

// The note as stored, one line a person can read in the Registry Editor:
// "since=<ISO 8601>;reason=<word>". Readers pass over fields they do not know, so later
// versions may add their own.
std::string formatNote(const RecordNote& note);
RecordNote parseNote(std::string_view text);

int32_t writeRecordNote(basReg& reg, std::string_view storeAlias, const std::string& record,
                        const RecordNote& note);
// Every note of a store, by record name with ASCII letters folded; read once for a listing.
std::map<std::string, RecordNote> recordNotes(basReg& reg, std::string_view storeAlias);
// Deletes the record's note, if any (the record went); gone or never there is fine.
void dropRecordNote(basReg& reg, std::string_view storeAlias, const std::string& record);

} // namespace keelhold
