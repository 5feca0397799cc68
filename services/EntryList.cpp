// The entry list model and what it tells its view.
#include "services/EntryList.h"

#include <algorithm>

namespace keelhold {

// Rows, the single selected index and the multi-selection are all emptied together, because any
// kept index would point into a list that no longer has that row; the view gets one rowsCleared
// call rather than one removal per row.
void EntryList::clear() {
    rows_.clear();
    selected_.reset();
    selection_.clear();
    if (view_)
        view_->rowsCleared();
}

// Old indexes are dropped because they named rows of the previous list; the view is then told once
// through rowsReplaced, whose default form clears and re-adds each row.
void EntryList::assign(std::vector<EntryRow> rows) {
    rows_ = std::move(rows);
    selected_.reset();
    selection_.clear();
    if (view_)
        view_->rowsReplaced(rows_);
}

// The new row's index is count() - 1, so after three rows it is 3; the selection is kept, since
// appending moves no existing index.
void EntryList::add(EntryRow row) {
    rows_.push_back(std::move(row));
    if (view_)
        view_->rowAdded(rows_.size() - 1, rows_.back());
}

// An index past the end is ignored, unlike the setters below, which throw through at().
void EntryList::remove(size_t index) {
    if (index >= rows_.size())
        return;
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
    // Indexes after the removed row move down one: with rows 1, 2 and 4 selected, removing row 2
    // leaves 1 and 3, and a focused row 2 is unset.
    if (selected_) {
        if (*selected_ == index)
            selected_.reset();
        else if (*selected_ > index)
            --*selected_;
    }
    std::erase(selection_, index);
    for (size_t& s : selection_)
        if (s > index)
            --s;
    if (view_)
        view_->rowRemoved(index);
}

void EntryList::setChecked(size_t index, bool checked) {
    auto& r = rows_.at(index);
    r.checked = checked;
    if (view_)
        view_->rowChanged(index, r);
}

void EntryList::setCommand(size_t index, std::string command) {
    auto& r = rows_.at(index);
    r.command = std::move(command);
    if (view_)
        view_->rowChanged(index, r);
}

void EntryList::setRawData(size_t index, std::string rawData) {
    auto& r = rows_.at(index);
    r.rawData = std::move(rawData);
    if (view_)
        view_->rowChanged(index, r);
}

// Only type and data change here, and no view call is made.
void EntryList::setStored(size_t index, uint32_t type, Bytes data) {
    auto& r = rows_.at(index);
    r.type = type;
    r.data = std::move(data);
}

// An index past the end counts as no selection; the multi-selection becomes just that row, or
// empty.
void EntryList::select(std::optional<size_t> index) {
    if (index && *index >= rows_.size())
        index.reset();
    selected_ = index;
    selection_.clear();
    if (index)
        selection_.push_back(*index);
}

// Out-of-range indexes are dropped, then sort and unique keep selection_ ordered without
// duplicates, which binary_search needs: indexes 5, 2, 2, 9 over four rows with focus 3 leave
// selection {2} and selected 2.
void EntryList::selectMany(std::vector<size_t> indexes, std::optional<size_t> focused) {
    std::erase_if(indexes, [this](size_t i) { return i >= rows_.size(); });
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    selection_ = std::move(indexes);
    // Single-row commands act on the focused row where it is selected, else on the first.
    if (focused && std::binary_search(selection_.begin(), selection_.end(), *focused))
        selected_ = focused;
    else if (!selection_.empty())
        selected_ = selection_.front();
    else
        selected_.reset();
}

} // namespace keelhold
