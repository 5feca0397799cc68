// The entry menu's commands that lead out of Keelhold: the program's folder, its registry
// key, a web search for its file name and its properties sheet.
#pragma once
#include <optional>
#include <string>

#include "ui/WindowContext.h"
#include "services/EntryShell.h"

namespace keelhold {

// The search address the file name is appended to (Settings/SearchAddress overrides it).
inline constexpr const char* kDefaultSearchAddress = "https://duckduckgo.com/?q=";

// The key that holds the entry where the row was listed from, written out for the registry
// editor: the store that keeps its record, or its own Run key (a RunOnceEx section's subkey).
// The 32-bit view's keys are spelt with WOW6432Node.
std::optional<std::string> registryKeyOfRow(const EntryRow& row, bool wow64View);

// Percent-encodes a query text as UTF-8; letters, digits and "-._~" stay.
std::string urlEncode(const std::string& text);

void openFileLocation(WindowContext& ctx, EntryShell& shell);
void openInRegistryEditor(WindowContext& ctx, EntryShell& shell);
void searchOnline(WindowContext& ctx, EntryShell& shell);
void showFileProperties(WindowContext& ctx, EntryShell& shell);

} // namespace keelhold
