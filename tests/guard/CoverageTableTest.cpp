// The README's coverage table against the place table: every place Keelhold guards has its row,
// every point a row names is a place, and every row says all it should.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "services/Place.h"

namespace keelhold {
namespace {

#ifdef KEELHOLD_README
// The cells of a Markdown table's row, without the outer pipes.
std::vector<std::string> cellsOf(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream in(line.substr(1));
    for (std::string cell; std::getline(in, cell, '|');)
        cells.push_back(cell);
    return cells;
}

// The words in backticks of a cell.
std::vector<std::string> quotedIn(const std::string& cell) {
    std::vector<std::string> out;
    for (size_t at = cell.find('`'); at != std::string::npos; at = cell.find('`', at)) {
        const size_t end = cell.find('`', at + 1);
        if (end == std::string::npos)
            break;
        out.push_back(cell.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    return out;
}

#endif

TEST(CoverageTable, NamesEveryPlaceOnceAndNothingElse) {
#ifndef KEELHOLD_README
    GTEST_SKIP() << "the README is read where the tests are built from the source tree";
#else
    std::ifstream readme(KEELHOLD_README);
    ASSERT_TRUE(readme) << KEELHOLD_README;
    std::set<std::string> named;
    bool inSection = false;
    size_t rows = 0;
    for (std::string line; std::getline(readme, line);) {
        if (line.starts_with("### "))
            inSection = line == "### Coverage";
        if (!inSection || !line.starts_with("| `"))
            continue;
        ++rows;
        const std::vector<std::string> cells = cellsOf(line);
        EXPECT_EQ(cells.size(), 6u) << line;
        for (const std::string& alias : quotedIn(cells.front())) {
            const auto place = Place::of(alias);
            ASSERT_TRUE(place) << alias << " names no place";
            EXPECT_FALSE(place->storeKind()) << alias << " is one of Keelhold's own stores";
            EXPECT_TRUE(named.insert(alias).second) << alias << " has two rows";
        }
        if (cells.size() == 6u) {
            EXPECT_TRUE(cells[2].starts_with(" yes") || cells[2].starts_with(" no")) << line;
            EXPECT_NE(cells[5].find('T'), std::string::npos) << "no technique: " << line;
        }
    }
    ASSERT_GT(rows, 0u) << "no coverage table";
    for (const Place& place : Place::all()) {
        if (place.storeKind())
            continue;
        EXPECT_TRUE(named.count(std::string(place.alias())))
            << place.alias() << " has no row in the coverage table";
    }
#endif
}

} // namespace
} // namespace keelhold
