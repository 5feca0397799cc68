// What a change could not do, gathered while it runs so that it can be told once, in plain
// words: which entry, what was being done, where and why.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "guard/stores/Records.h"

namespace keelhold {

class Refusals {
  public:
    // action: what was being done, as the end of "Could not ..." ("move it into Disabled
    // Programs"). A moved outcome adds nothing.
    void add(const std::string& entry, const std::string& action, const MoveOutcome& outcome);
    // A single write or delete that failed with the code at the place.
    void add(const std::string& entry, const std::string& action, int32_t code, const Slot& at);
    // Not tried, for the reason given in words ("it is damaged (...)").
    void skipped(const std::string& entry, const std::string& action, const std::string& reason);

    bool empty() const { return items_.empty(); }
    size_t size() const { return items_.size(); }
    // Some were refused access at a location of the machine.
    bool needAdministrator() const;
    // The whole report: a sentence per refusal, then the details (aliases and codes).
    std::string text() const;
    // Why the first one failed, in plain words; empty when none did.
    std::string firstReason() const;

  private:
    struct Item {
        std::string entry;
        std::string action;
        MoveOutcome outcome;
        std::string reason; // not tried, for this reason
    };
    std::vector<Item> items_;
};

// Why a step failed, in plain words.
std::string refusalReason(int32_t code, const Slot& at);
// Why Task Manager's switch of a value (its StartupApproved value) could not be changed.
std::string switchRefusalReason(int32_t code);

} // namespace keelhold
