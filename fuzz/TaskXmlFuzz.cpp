// libFuzzer target for the reader of a removed task's saved definition (its XML, as a
// Disabled record holds it): any text leaves the row's command as it was, unless it is a
// definition with a whole <Exec> action, whose own command and arguments are cut out of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "guard/sources/ScheduledEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace keelhold;
    EntryRow row;
    row.location = "HCU\\TASKS";
    row.origin = row.location;
    row.held = {"HCU\\DISABLED", "\\Vendor\\Updater}{HCU\\TASKS}{HCU\\TASKS"};
    row.rawData.assign(reinterpret_cast<const char*>(data), size);
    const std::string before = "(the record's command)";
    row.command = before;
    if (!isScheduledEntry(row))
        std::abort();
    EntryRows rows = {row};
    describeSavedTasks(rows);
    if (rows.size() != 1)
        std::abort();
    const std::string& command = rows[0].command;
    const size_t exec = row.rawData.find("<Exec>");
    const bool read = isSavedTaskDefinition(row) && exec != std::string::npos &&
                      row.rawData.find("</Exec>", exec) != std::string::npos;
    if (!read && command != before)
        std::abort();
    // Each of the two is cut out of the text and the entities only shrink it; one blank joins
    // them. (They are looked for apart, so in a text that nests them oddly they may overlap.)
    if (read && command.size() > 2 * row.rawData.size() + 1)
        std::abort();
    return 0;
}
