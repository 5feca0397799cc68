// RunOnceEx as Windows runs it: each subkey of a RunOnceEx key ("0001", "0002", ...) is one
// entry whose values start in order; the entry moves whole, its values packed into one record.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "guard/Engine.h"
#include "services/EntryList.h"

namespace keelhold {

// "HLM\RUNONCEEX" and "HCU\RUNONCEEX": the locations whose subkeys are entries.
bool isRunOnceExAlias(const Location& location);
// Both, in the order their subkey entries are listed.
const std::vector<std::string_view>& runOnceExAliases();

// The record of a subkey entry is one REG_BINARY value (the store's value for any entry),
// whose bytes hold every value of the subkey in the subkey's own order, with its type:
//   the 8 bytes "KHSUBK1" NUL, then per value: the name's length in bytes (32-bit little
//   endian), the name (UTF-8), the type (32-bit), the data's length (32-bit), the data (the
//   layer's bytes: UTF-8 for the string types).
// Nothing else in a store starts so, and an unpacked record writes the same values back.
Bytes packSubkey(const std::vector<RawValue>& values);
// The values of a packed record; nothing when the bytes are not one (or are cut short).
std::optional<std::vector<RawValue>> unpackSubkey(const Bytes& data);
bool isPackedSubkey(uint32_t type, const Bytes& data);
// The bytes begin as a packed record does, whether or not the rest is whole.
bool startsAsPackedSubkey(const Bytes& data);

// The command lines the entry starts, in the order Windows runs a section: by value name
// (numbers by their value, "2" before "10"), the unnamed value (the section's title) left out.
// "||command" starts the command; "file|function|arguments" calls the function of a program
// library, as rundll32 does; anything else is a command line as it stands.
std::vector<std::string> subkeyCommands(const std::vector<RawValue>& values);
// The same commands with their parts: a library's function keeps the library as written, so
// that the launcher can pick the rundll32 of its machine type.
struct SectionCommand {
    std::string commandLine; // as the list shows it: "rundll32.exe file,function arguments"
    std::string library;     // "file|function|arguments": the file; empty for a command line
    std::string call;        // rundll32's own arguments: "file,function arguments"
};
std::vector<SectionCommand> sectionCommands(const std::vector<RawValue>& values);
// The entry as the list shows it: its command lines joined by " ; ".
std::string subkeySummary(const std::vector<RawValue>& values);
// The section's title (the unnamed value), if it has one that is not blank.
std::optional<std::string> subkeyTitle(const std::vector<RawValue>& values);

// The subkey's values as the registry enumerates them; code non-zero when it cannot be read.
// holdsKeys: the subkey has subkeys itself, which no section has (such a key is left alone).
struct SubkeyRead {
    int32_t code = kErrorSuccess;
    std::vector<RawValue> values;
    bool holdsKeys = false;
};
SubkeyRead readSubkey(basReg& reg, std::string_view alias, const std::string& name);

// Writes the values as the subkey, in order: 0 when written (or the same values stand there
// already; `written` then false), kErrorAlreadyExists when another subkey of that name stands
// there, or the code of the write that failed, after taking out what was written.
inline constexpr int32_t kErrorAlreadyExists = 183;
int32_t writeSubkey(basReg& reg, std::string_view alias, const std::string& name,
                    const std::vector<RawValue>& values, bool& written);
// Deletes the subkey with its values: 0 when it is gone (or was never there); a subkey with
// subkeys of its own is refused (5) before anything is deleted, and values deleted before a
// refusal are written back.
int32_t deleteSubkey(basReg& reg, std::string_view alias, const std::string& name);

// Adds a row for each subkey of the RunOnceEx location to the rows: Name the section's title or the
// subkey's name, Command the summary, the packed values as its data.
void aGetRunOnceExEntries(Engine& ctx, std::string_view alias, EntryRows& rows, bool checked);

} // namespace keelhold
