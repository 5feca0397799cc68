// Where the main window's controls go for a client size, a DPI and the measured sizes of its
// texts: the list fills the window, the label-buttons sit below it by their own widths and
// never overlap, whatever the font. Pixels throughout; the design is in twips.
#pragma once
#include <array>
#include <vector>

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
    std::array<PixelSize, 3> viewButtons; // current, disabled, appeared
    PixelSize menu;                       // `Label2`
};

struct MainLayout {
    PixelRect title;
    PixelRect guardSwitch;
    PixelRect list;
    std::array<PixelRect, 3> viewButtons;
    PixelRect menu;
    // The smallest client area in which nothing overlaps or leaves the window.
    int minClientWidth = 0;
    int minClientHeight = 0;
};

// Design twips to pixels at a DPI, rounded to the nearest pixel.
int designPixels(int twips, int dpi);

MainLayout layoutMainWindow(const MainLayoutInput& in);

// Widths of columns that share a room in proportion to their weights; they add up to it.
std::vector<int> shareWidths(int room, const std::vector<int>& weights);

} // namespace keelhold
