// The entry lister: the startup entries of one mode or view, from the Run keys or from the
// guard store, as rows; it brings older store names into the three-part form as it lists.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "guard/Engine.h"
#include "services/EntryList.h"

namespace keelhold {

// The lister's modes, by the numbers its callers pass.
enum class ListMode : int32_t {
    RunKeys = 1,  // the Run keys, then the Startup folders (taken in first)
    Allowed = 2,  // "HCU\SAFE", then "HLM\SAFE"
    Disabled = 3, // "HCU\DISABLED", then "HLM\DISABLED"
    Appeared = 4, // "HCU\APPEARED", then "HLM\APPEARED"
};

// The main window's three views of the entries.
enum class EntryView { Current, Disabled, Appeared };

// The mode that lists the current entries: the allowed store with the guard on, the Run keys
// with it off.
ListMode currentMode(bool guardEnabled);

inline constexpr std::string_view kTitleCurrent = "Current Startup Entries :";
inline constexpr std::string_view kTitleDisabled = "Disabled Entries :";
inline constexpr std::string_view kTitleAppeared = "Appeared in Startup :";
inline constexpr std::string_view kNoDescription = "No Description";
// The view's title, as `Label1` shows it.
std::string_view viewTitle(EntryView view);

// The entries of a mode, from the registry (and for RunKeys the Startup folders, whose items
// are taken in first).
EntryRows listEntries(Engine& ctx, ListMode mode);

// Every row of a view, built in this one place: the current view is the current mode's
// entries and the startup tasks and services; the disabled view shows a removed task's
// saved definition by its program.
EntryRows viewRows(Engine& ctx, EntryView view);

// The current entries of every watched Run key, in order: each key's values, and after
// "HLM\RUNONCEEX"'s values its sections; then the sections of "HCU\RUNONCEEX".
EntryRows runKeyRows(Engine& ctx);

// While it lives, the stores listed with this engine share one reading of the history for the
// time each record got there (a listing of several stores reads it once, not once each).
class ArrivalsOnce {
  public:
    explicit ArrivalsOnce(Engine& ctx);
    ~ArrivalsOnce();
    ArrivalsOnce(const ArrivalsOnce&) = delete;
    ArrivalsOnce& operator=(const ArrivalsOnce&) = delete;

  private:
    Engine& ctx_;
    std::optional<std::map<std::string, int64_t>> arrivals_;
    std::optional<std::map<std::string, int64_t>>* outer_;
};

// Adds the entries of one location to the rows. With rewrite set the location is a store:
// names of the one- and two-part forms are rewritten first, each once.
void aGetSubKeys(Engine& ctx, std::string_view alias, EntryRows& rows, bool checked, bool rewrite);

// The command line as the list shows it: without double quotes, and without exclamation
// marks when the text begins or ends with one of the two.
std::string fnCleanCommand(const std::string& command);

// A value's data as the text a row carries: the layer's text with the terminators of
// string data removed; a list's (REG_MULTI_SZ) items joined by "; ", so that no item hides
// behind a NUL where the text is shown or compared.
std::string rowDataText(RegData data, uint32_t type = kRegSz);

} // namespace keelhold
