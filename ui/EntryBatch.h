// Acting on every selected row of the entry list at once: each row by the move rule, and one
// summary of what changed and what was refused instead of a box per row.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "guard/Actions.h"
#include "ui/WindowContext.h"

namespace keelhold {

// What one action did to many entries, by the entries' names.
struct BatchReport {
    Action action = Action::Disable;
    std::vector<std::string> changed;
    std::vector<std::string> already;
    std::vector<std::string> needAdministrator; // not tried: this instance lacks the rights
    std::vector<std::string> refused;           // each refused entry's refusals, in words
    bool refusedAtMachine = false;              // access to a location of the machine was refused
    std::vector<std::string> notes;             // a kind's own sentence, "Name: sentence"
    void add(const EntryRow& entry, const ActionOutcome& outcome);
};

// The summary in words, and the title of its box ("Disable Entries").
std::string batchSummary(const BatchReport& report);
std::string batchTitle(Action action);

// Applies the action to each row (model indexes of `lstEntry`), lists the view again with the
// rows disabled here kept on show, and tells what happened: for one row as the single actions
// tell it, for more in one summary. Remove asks once first.
void actOnRows(WindowContext& ctx, const std::vector<size_t>& rows, Action action);

} // namespace keelhold
