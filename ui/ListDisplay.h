// What the entry list shows, row by row: the rows that pass the filter, under a header for each
// place they start from ("Current user – Run (3)"), sorted within their place; a collapsed
// place shows its header only. Portable, so that the window only draws what this decides.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "services/EntryList.h"
#include "services/FileFacts.h"

namespace keelhold {

// What the empty filter box says.
inline constexpr std::string_view kFilterCue = "Filter (Ctrl+F)";

// How the person has the list shown.
struct ListOptions {
    std::string filter;          // as typed; empty: every row
    bool hideWindowsOwn = false; // rows whose program is signed as part of Windows
    bool grouped = true;         // a header row for each place
};

struct DisplayGroup {
    std::string place; // the location in words, the group's key
    size_t count = 0;  // its rows that pass the filter
    bool collapsed = false;
};

struct DisplayRow {
    std::optional<size_t> entry; // the model row; nothing: the header of `group`
    size_t group = 0;
};

struct ListDisplay {
    std::vector<DisplayGroup> groups;
    std::vector<DisplayRow> rows;
    // The display row of a model row, or nothing where it is filtered out or collapsed.
    std::optional<size_t> displayOf(size_t model) const;
};

// Signed by Microsoft as part of Windows: a verified signature whose signer is "Microsoft
// Windows..." (the rule the services guard uses for Windows' own services).
bool signedByWindows(const FileFacts* facts);

// The filter text as rows are matched against it (letter case ignored).
std::string foldedFilter(std::string_view typed);
// True when the name, command, publisher or location holds the folded filter text.
bool rowMatches(const EntryRow& row, const FileFacts* facts, std::string_view folded);

// The display of the rows. `order` is the sorted order of every model row; groups come in the
// order their first row was listed in; `collapsed` holds the places shown folded.
ListDisplay buildDisplay(const EntryRows& rows, const std::vector<size_t>& order,
                         const std::function<const FileFacts*(size_t)>& factsOf,
                         const ListOptions& options, const std::set<std::string>& collapsed);

// What the current view says of the entries waiting in Appeared: "2 entries wait in Appeared
// in Startup".
std::string waitingInAppearedText(size_t count);

// A header row's text: the marker of its state, the place and its count.
std::string groupHeaderText(const DisplayGroup& group);

} // namespace keelhold
