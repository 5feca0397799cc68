// The main window's layout arithmetic.
#include "ui/ListLayout.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace keelhold {

namespace {

// Design geometry, twips.
constexpr int kMargin = 120; // the list's left edge and the window's edges
constexpr int kTitleTop = 360;
constexpr int kSwitchTop = 240;
constexpr int kListTop = 600;
constexpr int kButtonGap = 75;     // list bottom to the row of label-buttons
constexpr int kButtonIndent = 240; // first label-button's left edge
constexpr int kButtonSpacing = 240;
constexpr int kMinListWidth = 4500;
constexpr int kMinListHeight = 1500;

} // namespace

int designPixels(int twips, int dpi) {
    const int64_t scaled = static_cast<int64_t>(twips) * dpi;
    return static_cast<int>((scaled + (scaled >= 0 ? 720 : -720)) / 1440);
}

MainLayout layoutMainWindow(const MainLayoutInput& in) {
    auto px = [&](int twips) { return designPixels(twips, in.dpi); };
    MainLayout out;
    const int margin = px(kMargin);
    const int spacing = px(kButtonSpacing);

    // The row of label-buttons: the three views from the left, each after the one before,
    // and the menu at the right, no nearer than one spacing to the last view button.
    int rowHeight = in.menu.height;
    for (const auto& b : in.viewButtons)
        rowHeight = std::max(rowHeight, b.height);
    int viewsRight = px(kButtonIndent);
    int x = viewsRight;
    for (size_t i = 0; i < in.viewButtons.size(); ++i) {
        out.viewButtons[i] = {x, 0, in.viewButtons[i].width, in.viewButtons[i].height};
        viewsRight = x + in.viewButtons[i].width;
        x = viewsRight + spacing;
    }
    const int rowNeeds = viewsRight + spacing + in.menu.width + margin;
    const int topNeeds =
        std::max(margin + in.title.width + spacing, px(kSwitchTop)) + in.guardSwitch.width + margin;
    out.minClientWidth = std::max({rowNeeds, topNeeds, 2 * margin + px(kMinListWidth)});
    const int headerBottom = std::max(px(kListTop), px(kTitleTop) + in.title.height);
    out.minClientHeight = headerBottom + px(kMinListHeight) + px(kButtonGap) + rowHeight + margin;

    const int width = std::max(in.clientWidth, out.minClientWidth);
    const int height = std::max(in.clientHeight, out.minClientHeight);
    const int rowTop = height - margin - rowHeight;
    for (auto& b : out.viewButtons)
        b.top = rowTop + (rowHeight - b.height) / 2;
    out.menu = {width - margin - in.menu.width, rowTop + (rowHeight - in.menu.height) / 2,
                in.menu.width, in.menu.height};

    out.list = {margin, headerBottom, width - 2 * margin, rowTop - px(kButtonGap) - headerBottom};
    out.title = {margin, px(kTitleTop), in.title.width, in.title.height};
    // The guard switch ends where the list ends, above its top edge.
    out.guardSwitch = {out.list.right() - in.guardSwitch.width,
                       std::min(px(kSwitchTop), headerBottom - in.guardSwitch.height),
                       in.guardSwitch.width, in.guardSwitch.height};
    return out;
}

PixelSize startWindowSize(std::optional<PixelSize> remembered96, int dpi, PixelSize workArea) {
    PixelSize size = remembered96.value_or(kDefaultWindowSize96);
    // A remembered size from a broken write is not taken.
    if (size.width < 200 || size.height < 150)
        size = kDefaultWindowSize96;
    size.width = size.width * dpi / 96;
    size.height = size.height * dpi / 96;
    if (workArea.width > 0)
        size.width = std::min(size.width, workArea.width);
    if (workArea.height > 0)
        size.height = std::min(size.height, workArea.height);
    return size;
}

PixelSize sizeAt96(PixelSize size, int dpi) {
    if (dpi <= 0)
        return size;
    return {(size.width * 96 + dpi / 2) / dpi, (size.height * 96 + dpi / 2) / dpi};
}

std::vector<int> contentWeights(const std::vector<int>& contentWidths,
                                const std::vector<int>& headerWidths, int widest) {
    std::vector<int> out;
    for (size_t i = 0; i < contentWidths.size(); ++i) {
        const int header = i < headerWidths.size() ? headerWidths[i] : 0;
        out.push_back(std::max(header, std::min(contentWidths[i], widest)));
    }
    return out;
}

FilterBar layoutFilterBar(const PixelRect& list, int dpi, int editHeight, PixelSize hideWindows,
                          PixelSize groupByPlace, PixelSize appearedLink) {
    const int gap = designPixels(120, dpi);
    FilterBar bar;
    // A third of the list's width, but room for a word or two whatever the width; in a narrow
    // window it gives way to the switches and the link beside it.
    const int room =
        list.width - hideWindows.width - groupByPlace.width - appearedLink.width - 3 * gap;
    const int filterWidth = std::min(std::max(list.width / 3, designPixels(3000, dpi)),
                                     std::max(room, designPixels(1200, dpi)));
    bar.filter = {list.left, list.top, filterWidth, editHeight};
    const int middle = list.top + editHeight / 2;
    bar.hideWindows = {bar.filter.right() + gap, middle - hideWindows.height / 2, hideWindows.width,
                       hideWindows.height};
    bar.groupByPlace = {bar.hideWindows.right() + gap, middle - groupByPlace.height / 2,
                        groupByPlace.width, groupByPlace.height};
    bar.appearedLink = {std::max(bar.groupByPlace.right() + gap, list.right() - appearedLink.width),
                        middle - appearedLink.height / 2, appearedLink.width, appearedLink.height};
    const int top = list.top + editHeight + designPixels(60, dpi);
    bar.list = {list.left, top, list.width, std::max(0, list.bottom() - top)};
    return bar;
}

std::vector<int> shareWidths(int room, const std::vector<int>& weights) {
    std::vector<int> out(weights.size(), 0);
    int64_t total = 0;
    for (int w : weights)
        total += w;
    if (total <= 0 || room <= 0)
        return out;
    int used = 0;
    int64_t before = 0;
    for (size_t i = 0; i < weights.size(); ++i) {
        before += weights[i];
        // Cumulative rounding: the widths add up to the room exactly.
        const int edge = static_cast<int>(before * room / total);
        out[i] = edge - used;
        used = edge;
    }
    return out;
}

std::vector<int> shareWidths(int room, const std::vector<int>& weights,
                             const std::vector<int>& least) {
    std::vector<bool> held(weights.size(), false);
    // Each round holds at least one more column at its least width, so it ends.
    for (;;) {
        int left = room;
        std::vector<int> free(weights.size(), 0);
        for (size_t i = 0; i < weights.size(); ++i)
            if (held[i])
                left -= least[i];
            else
                free[i] = weights[i];
        std::vector<int> out = shareWidths(std::max(left, 0), free);
        bool more = false;
        for (size_t i = 0; i < out.size(); ++i) {
            if (held[i]) {
                out[i] = least[i];
            } else if (i < least.size() && out[i] < least[i]) {
                held[i] = true;
                more = true;
            }
        }
        if (!more)
            return out;
    }
}

std::vector<ListColumn> listColumns(EntryView view) {
    std::vector<ListColumn> columns;
    for (const auto& entry : entryColumns())
        columns.push_back({entry.column, entry.header, entry.weight});
    // Where the entries were put aside, when each got there tells which came with what.
    if (view == EntryView::Disabled)
        columns.push_back({std::nullopt, "Disabled on", 1300});
    else if (view == EntryView::Appeared)
        columns.push_back({std::nullopt, "Appeared on", 1300});
    return columns;
}

std::string listCellText(const EntryRow& row, const ListColumn& column, const FileFacts* facts,
                         const DateText& dates) {
    // A row disabled while on show says so where the eye starts reading.
    if (column.entry == EntryColumn::Name && row.keptDisabled)
        return columnText(row, EntryColumn::Name, facts, dates) + std::string(kKeptDisabledMark);
    if (column.entry)
        return columnText(row, *column.entry, facts, dates);
    return row.since ? dateText(dates, row.since) : std::string();
}

std::string listSortText(const EntryRow& row, const ListColumn& column, const FileFacts* facts,
                         const DateText& dates) {
    if (column.entry)
        return columnText(row, *column.entry, facts, dates);
    // Fixed width, so that text order is time order; unknown dates sort first.
    char digits[24];
    std::snprintf(digits, sizeof digits, "%020lld", static_cast<long long>(row.since));
    return digits;
}

} // namespace keelhold
