// The main window's History view as portable logic: the recorded changes as rows, newest first,
// what its menu offers for one of them, and Put Back and Undo done through the engine.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "guard/Actions.h"
#include "guard/history/History.h"
#include "ui/EntryFacts.h"
#include "ui/WindowContext.h"

namespace keelhold {

inline constexpr std::string_view kTitleHistory = "History of Changes :";
inline constexpr std::string_view kNoHistory = "This copy of Keelhold keeps no history of changes.";
inline constexpr std::string_view kHistoryEmpty = "No changes have been recorded yet.";
inline constexpr std::string_view kHistoryUnreadable =
    "The history of changes could not be read. Keelhold has noted the problem.";

enum class HistoryColumn { Time, Action, Entry, Location, By };

struct HistoryColumnSpec {
    HistoryColumn column;
    const char* header;
    int weight; // share of the list's width, in design twips
};
const std::vector<HistoryColumnSpec>& historyColumns();

// A cell's text; the time as `dates` writes it (the window's: local time).
std::string historyCellText(const HistoryEvent& event, HistoryColumn column,
                            const DateText& dates = {});
// The row's tool tip: what the columns leave out, the command lines.
std::string historyToolTip(const HistoryEvent& event);
// The entry a line names, with how many times it happened where it stands for several; the
// counted rest of a burst names the count alone ("4950 more entries").
std::string historyEntryText(const HistoryEvent& event);

enum class HistoryChoice { PutBack, Undo };

// What the menu offers for the event at `index` of events listed newest first: Put Back for a
// removal; Undo for the newest event of its entry, where the change can be taken back. An
// older event's undo would act on an entry that has changed since.
std::vector<HistoryChoice> historyChoices(const std::vector<HistoryEvent>& events, size_t index);
std::string historyChoiceCaption(HistoryChoice choice, const HistoryEvent& event);

// The entry the event names, as it is listed now: first in the view the event left it in.
std::optional<EntryRow> listedEntryOf(Engine& engine, const HistoryEvent& event);

// Does the choice through the engine (which records it in the history).
ActionOutcome runHistoryChoice(Engine& engine, const HistoryEvent& event, HistoryChoice choice);

// The History view's model: the events as read, or the one line said instead of them.
class HistoryView {
  public:
    explicit HistoryView(WindowContext& ctx) : ctx_(ctx) {}

    // Told after every reading, so that the window shows the rows read.
    void onRefresh(std::function<void()> fn) { onRefresh_ = std::move(fn); }
    // Reads the history again.
    void refresh();
    // Newest first.
    const std::vector<HistoryEvent>& events() const { return events_; }
    // Said instead of the rows when there are none; empty when there are.
    const std::string& notice() const { return notice_; }
    std::vector<HistoryChoice> choices(size_t index) const;
    // Does the choice, reads the history again and tells what was refused or could not be
    // done. The event is taken as it was listed: a refresh meanwhile may have moved its row.
    void run(const HistoryEvent& event, HistoryChoice choice);

  private:
    WindowContext& ctx_;
    std::vector<HistoryEvent> events_;
    std::string notice_;
    std::function<void()> onRefresh_;
};

} // namespace keelhold
