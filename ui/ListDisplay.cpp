// Filtering and grouping the entry list's rows into what the window draws.
#include "ui/ListDisplay.h"

#include "guard/LocationNames.h"
#include "services/Text.h"

namespace keelhold {

namespace {

// Folds only the row's text, so callers must pass `folded` already folded, as foldedFilter gives
// it.
bool holds(std::string_view text, std::string_view folded) {
    return foldCase(text).find(folded) != std::string::npos;
}

} // namespace

// Header rows carry no entry and never match, so only entry rows are found.
std::optional<size_t> ListDisplay::displayOf(size_t model) const {
    for (size_t d = 0; d < rows.size(); ++d)
        if (rows[d].entry == model)
            return d;
    return std::nullopt;
}

// A null pointer or a missing file counts as not signed by Windows, so hideWindowsOwn keeps such
// rows.
bool signedByWindows(const FileFacts* facts) {
    return facts && facts->exists && signedAsWindows(facts->signature, facts->signer);
}

std::string foldedFilter(std::string_view typed) {
    return foldCase(trim(typed));
}

bool rowMatches(const EntryRow& row, const FileFacts* facts, std::string_view folded) {
    // An empty filter matches every row without folding any field.
    if (folded.empty())
        return true;
    // One field holding the text is enough; the publisher is tried only when facts are known.
    return holds(row.name, folded) || holds(row.command, folded) ||
           holds(shownLocation(row), folded) || holds(readableLocation(row.location), folded) ||
           holds(row.location.alias(), folded) || holds(row.takenFrom, folded) ||
           (facts && holds(facts->publisher, folded));
}

ListDisplay buildDisplay(const EntryRows& rows, const std::vector<size_t>& order,
                         const std::function<const FileFacts*(size_t)>& factsOf,
                         const ListOptions& options, const std::set<std::string>& collapsed) {
    ListDisplay out;
    const std::string folded = foldedFilter(options.filter);
    // Each row's group, numbered in the lister's order.
    std::vector<size_t> groupOf(rows.size(), 0);
    // Groups are numbered by model row index, not by `order`, and the place is found by a linear
    // search over the groups seen so far.
    if (options.grouped) {
        for (size_t i = 0; i < rows.size(); ++i) {
            const std::string place = shownLocation(rows[i]);
            size_t g = 0;
            while (g < out.groups.size() && out.groups[g].place != place)
                ++g;
            if (g == out.groups.size())
                out.groups.push_back({place, 0, collapsed.count(place) > 0});
            groupOf[i] = g;
        }
    } else {
        // Ungrouped, a single group with an empty place takes every row and gets no header row.
        out.groups.push_back({});
    }
    std::vector<std::vector<size_t>> members(out.groups.size());
    for (size_t i : order) {
        // Indexes in `order` beyond the model rows are skipped.
        if (i >= rows.size())
            continue;
        const FileFacts* facts = factsOf ? factsOf(i) : nullptr;
        if (options.hideWindowsOwn && signedByWindows(facts))
            continue;
        if (!rowMatches(rows[i], facts, folded))
            continue;
        // Members keep the sorted order of `order` within each group.
        members[groupOf[i]].push_back(i);
    }
    for (size_t g = 0; g < out.groups.size(); ++g) {
        // The count is of rows that pass, so a collapsed place with 3 passing rows shows one
        // header reading (3) and no rows.
        out.groups[g].count = members[g].size();
        // A place none of whose rows pass the filter is not shown at all.
        if (options.grouped && members[g].empty())
            continue;
        if (options.grouped)
            out.rows.push_back({std::nullopt, g});
        if (out.groups[g].collapsed)
            continue;
        for (size_t i : members[g])
            out.rows.push_back({i, g});
    }
    return out;
}

std::string waitingInAppearedText(size_t count) {
    // No waiting entries gives an empty text.
    if (count == 0)
        return {};
    return count == 1 ? std::string("1 entry waits in Appeared in Startup")
                      : std::to_string(count) + " entries wait in Appeared in Startup";
}

std::string groupHeaderText(const DisplayGroup& group) {
    // ► folded, ▼ open (shapes every list font has, unlike the smaller triangles).
    return std::string(group.collapsed ? "\xE2\x96\xBA " : "\xE2\x96\xBC ") + group.place + " (" +
           std::to_string(group.count) + ")";
}

} // namespace keelhold
