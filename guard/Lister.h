// The entry lister: fills the entry list with the startup entries of one view, from the Run
// keys or from the guard store, and brings older store names into the three-part form.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "guard/GuardContext.h"

namespace keelhold {

// View modes of the lister.
inline constexpr int32_t kModeCurrentGuardOff = 1; // the Run keys, then the Startup folders
inline constexpr int32_t kModeCurrentGuardOn = 2;  // "HCU\SAFE", then "HLM\SAFE"
inline constexpr int32_t kModeDisabled = 3;        // "HCU\DISABLED", then "HLM\DISABLED"
inline constexpr int32_t kModeAppeared = 4;        // "HCU\APPEARED", then "HLM\APPEARED"

inline constexpr std::string_view kTitleCurrent = "Current Startup Entries :";
inline constexpr std::string_view kTitleDisabled = "Disabled Entries :";
inline constexpr std::string_view kTitleAppeared = "Appeared in Startup :";
inline constexpr std::string_view kNoDescription = "No Description";

// Clears the list, sets the title and lists the sources of the mode. Any other mode only
// clears the list.
void fnCheckWholeStartup(GuardContext& ctx, int32_t mode, EntryList& list, TextHolder& title);

// Adds the current entries of every watched Run key, in order: each key's values, and after
// "HLM\RUNONCEEX"'s values its sections; then the sections of "HCU\RUNONCEEX".
void listRunKeys(GuardContext& ctx, EntryList& list);

// Adds the entries of one location to the list (never clears it). With rewrite set the
// location is a store: names of the one- and two-part forms are rewritten first, each once.
void aGetSubKeys(GuardContext& ctx, std::string_view alias, EntryList& list, bool checked,
                 bool rewrite);

// The command line as the list shows it: without double quotes, and without exclamation
// marks when the text begins or ends with one of the two.
std::string fnCleanCommand(const std::string& command);

// A value's data as the text a row carries: the layer's text with the terminators of
// string data removed.
std::string rowDataText(RegData data);

} // namespace keelhold
