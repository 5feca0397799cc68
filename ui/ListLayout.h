// Where the main window's controls go for a client size, a DPI and the measured sizes of its
// texts: the list fills the window, the label-buttons sit below it by their own widths and
// never overlap, whatever the font; and the columns each view's list shows. Pixels throughout;
// the design is in twips.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "guard/Lister.h"
#include "services/EntryList.h"
#include "ui/EntryFacts.h"

namespace keelhold {

struct PixelSize {
    int width = 0;
    int height = 0;
};

struct PixelRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int right() const { return left + width; }
    int bottom() const { return top + height; }
};

struct MainLayoutInput {
    int clientWidth = 0;
    int clientHeight = 0;
    int dpi = 96;
    PixelSize title;                      // `Label1`
    PixelSize guardSwitch;                // `btnenable`
    std::array<PixelSize, 4> viewButtons; // current, disabled, appeared, history
    PixelSize menu;                       // `Label2`
};

struct MainLayout {
    PixelRect title;
    PixelRect guardSwitch;
    PixelRect list;
    std::array<PixelRect, 4> viewButtons;
    PixelRect menu;
    // The smallest client area in which nothing overlaps or leaves the window.
    int minClientWidth = 0;
    int minClientHeight = 0;
};

// The bar above the list: the filter box, its switch beside it and, at the right end, the link
// to the Appeared view; the list takes what is left below.
struct FilterBar {
    PixelRect filter;
    PixelRect hideWindows;
    PixelRect groupByPlace;
    PixelRect appearedLink;
    PixelRect list;
};
FilterBar layoutFilterBar(const PixelRect& list, int dpi, int editHeight, PixelSize hideWindows,
                          PixelSize groupByPlace, PixelSize appearedLink);

// The window's outer size at 96 DPI when none is remembered: room for every column of a
// typical list (name, command, place, publisher, signature) without cutting one.
inline constexpr PixelSize kDefaultWindowSize96{1120, 640};
// The outer size to open at: the remembered one (pixels at 96 DPI) or the default, scaled to the
// DPI and kept inside the work area.
PixelSize startWindowSize(std::optional<PixelSize> remembered96, int dpi, PixelSize workArea);
// A size at a DPI as pixels at 96 DPI, as it is remembered.
PixelSize sizeAt96(PixelSize size, int dpi);
// Widths the columns share the list by after a fill: what each one's texts need, never less
// than its header's, and none more than `widest` (a long command line would take every pixel).
std::vector<int> contentWeights(const std::vector<int>& contentWidths,
                                const std::vector<int>& headerWidths, int widest);

// Design twips to pixels at a DPI, rounded to the nearest pixel.
int designPixels(int twips, int dpi);

MainLayout layoutMainWindow(const MainLayoutInput& in);

// Widths of columns that share a room in proportion to their weights; they add up to it.
std::vector<int> shareWidths(int room, const std::vector<int>& weights);
// The same, with a least width for each column (0: none), such as a date's that would be cut
// short: a column the share leaves narrower gets its least, and the others share the rest.
std::vector<int> shareWidths(int room, const std::vector<int>& weights,
                             const std::vector<int>& least);

// A column of the entry list as a view shows it: one of the entry's own, or (Disabled and
// Appeared) when the entry got into that view.
struct ListColumn {
    std::optional<EntryColumn> entry; // nothing: the date column
    std::string header;
    int weight = 0; // share of the list's width, in design twips
    bool operator==(const ListColumn&) const = default;
};
std::vector<ListColumn> listColumns(EntryView view);
// What the name of a row disabled while on show carries after it.
inline constexpr std::string_view kKeptDisabledMark = " (Disabled)";
// A cell's text; the date column is empty where the date is not known.
std::string listCellText(const EntryRow& row, const ListColumn& column, const FileFacts* facts,
                         const DateText& dates = {});
// The text a column sorts by: a date sorts by its time, not by how the user's format reads.
std::string listSortText(const EntryRow& row, const ListColumn& column, const FileFacts* facts,
                         const DateText& dates = {});

} // namespace keelhold
