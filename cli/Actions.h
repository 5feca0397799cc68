// The actions on one entry from the command line: allow, block, disable, enable and remove,
// by the same rules as the main window (the move rule, the rights, the store of the entry's
// scope), with an exit code for every outcome.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/EntryCatalog.h"

namespace keelhold::cli {

// An entry as the command line names it: a location and a value name, or a composite name
// (which may be a record's own name, such as "Tool (2)}{HCU\RUN}{HCU\RUN").
struct EntryName {
    std::string location;
    std::string name;
    std::optional<std::string> origin;    // from a composite name
    std::optional<std::string> composite; // the composite name as given
};

// From one operand (a composite name) or two (location, name); nothing when one operand
// holds no composite name.
std::optional<EntryName> entryNameOf(const std::vector<std::string>& operands);

// The entries the name fits: the location compared without letter case, the name exactly,
// or without letter case when no name fits exactly (as the registry compares names).
std::vector<const CatalogEntry*> matchingEntries(const std::vector<CatalogEntry>& entries,
                                                 const EntryName& name);

// Runs an entry command of the request; the exit code.
int runEntryCommand(CliHost& host, const Request& request);

} // namespace keelhold::cli
