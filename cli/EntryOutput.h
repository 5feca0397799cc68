// The fields "list" gives of each entry, under stable names, and the three forms it writes
// them in: a JSON array of objects, CSV with a header line, and a table for people.
#pragma once
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/EntryCatalog.h"
#include "services/Environment.h"
#include "services/FileFacts.h"
#include "services/FileSystem.h"

namespace keelhold::cli {

// One entry with what is known about its program file.
struct ListedEntry {
    CatalogEntry entry;
    std::string program; // the program file its command line starts; empty when none is named
    FileFacts facts;     // of that file; exists false when it is not there
};

// Adds the program path and its file's facts to each entry; each file is looked at once.
std::vector<ListedEntry> withFileFacts(std::vector<CatalogEntry> entries, const Environment& env,
                                       const FileSystem& fs, const FileFactsSource& facts);

// A field's value: null, a Boolean or a text.
using FieldValue = std::variant<std::monostate, bool, std::string>;

struct FieldSpec {
    std::string_view name;
    FieldValue (*value)(const ListedEntry&);
};
// Every field, in the order of the CSV columns and the JSON objects' members.
const std::vector<FieldSpec>& listFields();

// "REG_SZ", "REG_EXPAND_SZ", ...; "REG_TYPE_<n>" for a type without a name.
std::string regTypeName(uint32_t type);
std::optional<uint32_t> parseRegTypeName(std::string_view name);
// "verified", "notVerified", "notSigned", "unknown" (not looked at: no file, or the flavour
// cannot check signatures).
std::string_view signatureName(SignatureState state);

std::string entriesAsJson(const std::vector<ListedEntry>& entries);
// Cells that a spreadsheet would take for a formula are written as text (see cli/Csv.h),
// unless `raw`, which writes every cell exactly as the entry holds it.
std::string entriesAsCsv(const std::vector<ListedEntry>& entries, bool raw = false);
std::string entriesAsTable(const std::vector<ListedEntry>& entries);

} // namespace keelhold::cli
