// The entry list's columns by view: the Disabled and Appeared views tell when each entry got
// there, and that date sorts by time.
#include <gtest/gtest.h>

#include "ui/EntryFacts.h"
#include "ui/ListLayout.h"

namespace keelhold {
namespace {

TEST(ListColumns, TheDisabledAndAppearedViewsTellWhenEachEntryGotThere) {
    const std::vector<std::string> shared = {"Process Name", "Process Path", "Appeared in",
                                             "Publisher", "Signature"};
    struct Case {
        EntryView view;
        const char* date; // nullptr: no date column
    } cases[] = {{EntryView::Current, nullptr},
                 {EntryView::Disabled, "Disabled on"},
                 {EntryView::Appeared, "Appeared on"}};
    for (const auto& c : cases) {
        std::vector<std::string> expected = shared;
        if (c.date)
            expected.push_back(c.date);
        std::vector<std::string> headers;
        for (const auto& column : listColumns(c.view))
            headers.push_back(column.header);
        EXPECT_EQ(headers, expected) << c.date;
    }

    const ListColumn date = listColumns(EntryView::Disabled).back();
    EntryRow row;
    row.name = "Agent";
    EXPECT_EQ(listCellText(row, date, nullptr), "") << "a record without its date";
    EXPECT_EQ(listCellText(row, listColumns(EntryView::Disabled)[0], nullptr), "Agent");
    row.since = 1'796'400'000;
    EXPECT_EQ(listCellText(row, date, nullptr), "2026-12-04 16:00 UTC");
    EXPECT_EQ(listCellText(row, date, nullptr, [](int64_t) { return std::string("local"); }),
              "local");

    // A day-first format reads out of time order; the sort follows the time.
    const auto dayFirst = [](int64_t t) { return t < 1'796'400'000 ? "30/11" : "04/12"; };
    EntryRow earlier = row;
    earlier.since = row.since - 4 * 86400;
    EXPECT_LT(listSortText(earlier, date, nullptr, dayFirst),
              listSortText(row, date, nullptr, dayFirst));
    EntryRow unknown;
    EXPECT_LT(listSortText(unknown, date, nullptr), listSortText(earlier, date, nullptr));
}

TEST(ListColumns, ADateColumnKeepsItsLeastWidthAndTheOthersShareTheRest) {
    struct Case {
        int room;
        std::vector<int> weights, least, widths;
    } cases[] = {
        {600, {1, 1, 1}, {0, 0, 0}, {200, 200, 200}},
        {600, {1, 1, 1}, {0, 0, 150}, {200, 200, 200}}, // the share is enough
        {600, {1, 1, 2}, {0, 0, 500}, {50, 50, 500}},
        {600, {2, 1, 1}, {0, 140, 200}, {260, 140, 200}}, // held one after the other
        {100, {1, 1}, {80, 80}, {80, 80}}, // too narrow: each keeps its least all the same
    };
    for (const auto& c : cases)
        EXPECT_EQ(shareWidths(c.room, c.weights, c.least), c.widths) << c.room;
}

} // namespace
} // namespace keelhold
