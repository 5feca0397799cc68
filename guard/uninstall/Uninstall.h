// What Keelhold does for its own uninstall, and for the setup program around it: gives every
// guarded entry back to its Run key, saves the disabled and appeared records to a file the
// registry editor imports, and removes its own Run value, store keys and settings.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "guard/Engine.h"
#include "services/DurableFile.h"
#include "services/EntryList.h"
#include "services/Place.h"

namespace keelhold {

// The three stores of one scope.
struct GuardStores {
    std::string_view safe;
    std::string_view disabled;
    std::string_view appeared;
};

// The stores an uninstall gives back and empties, in order: the one list to extend when a
// scope gets stores of its own.
const std::vector<GuardStores>& uninstallStores();

// The Run keys that may hold Keelhold's own Run value.
const std::vector<std::string_view>& ownRunValueLocations();

// The per-user settings sections that an uninstall removes.
const std::vector<std::string_view>& settingsSections();

// A record the registry editor's file cannot hold exactly, kept for a document that
// "keelholdc import" reads.
struct KeptRecord {
    StoreKind store = StoreKind::Disabled;
    EntryRow row;
};

// The document's text for such records; `inexact` receives the name of each record the
// document could not hold exactly.
using KeptRecordsDocument =
    std::function<std::string(const std::vector<KeptRecord>&, std::vector<std::string>& inexact)>;

// What the uninstall needs from outside the registry.
struct UninstallPlace {
    DurableFileSystem& files;
    std::string documentsFolder; // the user's Documents folder; the export goes there
    std::string stamp;           // date and time for the export's name, e.g. 2024-05-01 10.30.00
    int otherProfiles = 0;       // user profiles on this computer besides the running user's
    KeptRecordsDocument keptRecordsDocument = {};
};

struct UninstallReport {
    bool completed = false; // everything given back or saved, and Keelhold's keys removed
    std::vector<std::string> lines;
    std::string exportFile; // the .reg file written, empty when there was nothing to save
    std::string keptFile;   // the document of what the .reg file cannot hold, or empty
    int putBack = 0;        // entries written back into their Run keys
    int saved = 0;          // entries saved to the .reg file
    int kept = 0;           // entries saved to the document instead
};

// The file name of the export: "Keelhold entries <stamp>.reg".
std::string exportFileName(std::string_view stamp);
// The document beside it: "Keelhold entries <stamp>.json".
std::string keptFileName(std::string_view stamp);

// Gives back everything Keelhold holds for the running user and for the machine, in this
// order, and stops at the first step that fails, saying what is left:
//  1. asks for the right to change every key it will touch; stops before any change when one
//     is refused;
//  2. saves the DISABLED and APPEARED records (and any SAFE entry that has no Run key to go
//     back to, whose Run key already holds another value of its name, or that Keelhold did
//     not write) to a file that puts each back where it came from when the registry editor
//     imports it: the disabled ones as they are, the appeared ones and those that would
//     replace a value there now as comments to take out by hand; what that file cannot hold
//     exactly goes to a document "keelholdc import" reads;
//  3. moves every SAFE entry back into its Run key by the guard switch's rule; a move that
//     fails puts the entries already moved back into SAFE;
//  4. puts the Startup-folder items the intake took in back into their folders, where their
//     values still stand as the intake wrote them (one that cannot go back stays a value);
//  5. switches the guard off in the settings and deletes the own Run value;
//  6. deletes the saved records, then the store keys it emptied, then the settings.
// Nothing is deleted that was not put back or saved first. No dialog is shown: the report
// says what happened.
UninstallReport uninstallKeelhold(Engine& ctx, UninstallPlace& place);

// After the setup program has placed a new copy: while the guard is on, points the own Run
// value at the running executable. True when nothing needed doing or the write succeeded.
bool pointOwnRunValueHere(Engine& ctx);

} // namespace keelhold
