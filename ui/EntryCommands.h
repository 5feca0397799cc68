// The entry menu's commands that lead out of Keelhold: the program's folder, its registry
// key, a web search for its file name and its properties sheet.
#pragma once
#include <optional>
#include <string>

#include "guard/GuardContext.h"
#include "services/EntryShell.h"

namespace keelhold {

// The search address the file name is appended to (Settings/SearchAddress overrides it).
inline constexpr const char* kDefaultSearchAddress = "https://duckduckgo.com/?q=";

// The key that holds the entry's record in the view on show, written out for the registry
// editor: the store for the disabled and appeared views and for the current view with the
// guard on, else the entry's own Run key. The 32-bit view's keys are spelt with WOW6432Node.
std::optional<std::string> registryKeyOfRow(const EntryRow& row, const std::string& viewTitle,
                                            bool guardEnabled, bool wow64View);

// Percent-encodes a query text as UTF-8; letters, digits and "-._~" stay.
std::string urlEncode(const std::string& text);

void openFileLocation(GuardContext& ctx, EntryShell& shell);
void openInRegistryEditor(GuardContext& ctx, EntryShell& shell);
void searchOnline(GuardContext& ctx, EntryShell& shell);
void showFileProperties(GuardContext& ctx, EntryShell& shell);

} // namespace keelhold
