// The entry list `lstEntry` as a model: the one working list of the program. The lister
// fills it; the check cycle, the launcher and the user's actions read it. A view (the
// Win32 list view) mirrors it; filling the model is never a user's check-box change.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/Place.h"
#include "services/RegistryBackend.h"

namespace keelhold {

// What keeps a record from being taken as it stands; such a record is never started, and only
// the actions that cannot carry the fault further are offered for it.
enum class RecordFlaw {
    None,
    Damaged,     // its name or data is not a record Keelhold writes (cut short, unknown place)
    Foreign,     // in a user's own store, but it names a place of all users
    Unconfirmed, // an allowed entry of the user's store that Keelhold did not write
};

struct EntryRow {
    std::string key;       // alias "~" position "~" rows before, e.g. HCU\RUN~1~0
    std::string name;      // shown name; "No Description" for a blank value name
    std::string valueName; // the value's actual name (N), used for every registry action
    std::string command;   // shown command line (cleaned)
    std::string rawData;   // the value's data as text, as stored
    Location location;     // where it starts, or for a record where it started (L)
    Location origin;       // where it came from (O)
    bool checked = false;
    // Where the row was listed from: its Run key and plain name, or the store that holds its
    // record (which for records of earlier versions may be the machine's store for a user's
    // entry) and the record's name.
    Slot held;
    // The value's registry type and bytes as stored, carried through every move.
    uint32_t type = kRegSz;
    Bytes data;
    // Listed from its Run key while Task Manager's switch for it is off: it does not start,
    // whatever the value says, and the row shows unchecked.
    bool taskManagerOff = false;
    // A section of a RunOnceEx key: the subkey named valueName, whose values `data` holds packed
    // (guard/RunOnceEx.h); in its Run key it is the subkey, not a value.
    bool subkeyEntry = false;
    // When a scheduled task or service starts, in words ("At log-on of PC\alice", "At boot");
    // empty for an entry of a Run key or a store.
    std::string starts;
    // A record's note: when it got into its store (UTC seconds since 1970, 0 when unknown) and,
    // where Keelhold moved it on its own, why, in words ("file not found at log-on").
    int64_t since = 0;
    std::string reason;
    // A record's flaw, and what it is in words ("damaged: a RunOnceEx section cut short").
    RecordFlaw flaw = RecordFlaw::None;
    std::string flawText;
    // Disabled while its view was on show: the row stays, unticked, until the view is listed
    // anew, so that a slip of the mouse is undone where it happened.
    bool keptDisabled = false;
    // An entry the intake took in from a Startup folder: the item's path there. Its value
    // lives in the Run key of its scope, but the user put it in that folder.
    std::string takenFrom;
};

using EntryRows = std::vector<EntryRow>;

// An entry's one identity: where it starts, its name there and its command line, so that "told
// once" and "met again" mean the same everywhere. A changed command is another entry.
struct EntryId {
    std::string location;
    std::string name;
    std::string data;
    static EntryId of(const EntryRow& row) {
        return {row.location.alias(), row.valueName, row.rawData};
    }
    // As one text: the key of a once-told set or a problem's cause.
    std::string text() const { return location + "\n" + name + "\n" + data; }
    friend auto operator<=>(const EntryId&, const EntryId&) = default;
};

// What a view of the list is told; all calls come from the model's owner thread.
class EntryListView {
  public:
    virtual ~EntryListView() = default;
    virtual void rowsCleared() = 0;
    virtual void rowAdded(size_t index, const EntryRow& row) = 0;
    virtual void rowRemoved(size_t index) = 0;
    virtual void rowChanged(size_t index, const EntryRow& row) = 0;
    // Every row anew at once (a refill): a view that redraws as a whole does so once.
    virtual void rowsReplaced(const std::vector<EntryRow>& rows) {
        rowsCleared();
        for (size_t i = 0; i < rows.size(); ++i)
            rowAdded(i, rows[i]);
    }
};

class EntryList {
  public:
    void attach(EntryListView* view) { view_ = view; }

    void clear();
    void add(EntryRow row);
    // The rows of a refill in place of every row (the selection goes with them).
    void assign(std::vector<EntryRow> rows);
    void remove(size_t index);
    size_t count() const { return rows_.size(); }
    const EntryRow& row(size_t index) const { return rows_.at(index); }
    const std::vector<EntryRow>& rows() const { return rows_; }
    void setChecked(size_t index, bool checked);
    void setCommand(size_t index, std::string command);
    // The data an edited row now carries, so that later moves write the edited text.
    void setRawData(size_t index, std::string rawData);
    // The value an edited row now holds, so that later moves write the edited value.
    void setStored(size_t index, uint32_t type, Bytes data);

    // Marks the row as disabled while on show (the refill that follows keeps it).
    void markKeptDisabled(size_t index) { rows_.at(index).keptDisabled = true; }

    // The selected row that single-row commands act on (the focused one of a selection), if
    // any (set by the view or by tests).
    std::optional<size_t> selected() const { return selected_; }
    void select(std::optional<size_t> index);
    // Every selected row, in list order; the focused one (if selected) answers selected().
    const std::vector<size_t>& selection() const { return selection_; }
    void selectMany(std::vector<size_t> indexes, std::optional<size_t> focused = std::nullopt);

  private:
    std::vector<EntryRow> rows_;
    std::optional<size_t> selected_;
    std::vector<size_t> selection_;
    EntryListView* view_ = nullptr;
};

// A caption held by the core (view title `Label1`, guard switch `btnenable`); the view
// listens for changes.
class TextHolder {
  public:
    explicit TextHolder(std::string text = {}) : text_(std::move(text)) {}
    const std::string& text() const { return text_; }
    void setText(std::string text) {
        text_ = std::move(text);
        if (onChange_)
            onChange_(text_);
    }
    void onChange(std::function<void(const std::string&)> fn) { onChange_ = std::move(fn); }

  private:
    std::string text_;
    std::function<void(const std::string&)> onChange_;
};

} // namespace keelhold
