// What a change could not do, gathered while it runs and told to the user once, in plain
// words: which entry, what was being done, where and why; where the reason is missing
// administrator rights, with the offer to restart Keelhold as administrator.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "guard/GuardContext.h"
#include "guard/Records.h"

namespace keelhold {

inline constexpr const char* kRestartAsAdministrator = "Restart as administrator";

class Refusals {
  public:
    // action: what was being done, as the end of "Could not ..." ("move it into Disabled
    // Programs"). A moved outcome adds nothing.
    void add(const std::string& entry, const std::string& action, const MoveOutcome& outcome);
    // A single write or delete that failed with the code at the place.
    void add(const std::string& entry, const std::string& action, int32_t code, const Slot& at);

    bool empty() const { return items_.empty(); }
    size_t size() const { return items_.size(); }
    // Some were refused access at a location of the machine.
    bool needAdministrator() const;
    // The whole report: a sentence per refusal, then the details (aliases and codes).
    std::string text() const;

  private:
    struct Item {
        std::string entry;
        std::string action;
        MoveOutcome outcome;
    };
    std::vector<Item> items_;
};

// Why a step failed, in plain words.
std::string refusalReason(int32_t code, const Slot& at);
// Why Task Manager's switch of a value (its StartupApproved value) could not be changed.
std::string switchRefusalReason(int32_t code);

// Tells the user what the refusals say, if anything. Where access to the machine's locations
// was refused and this instance has no administrator rights, the message offers to restart
// Keelhold as administrator (with the arguments); this instance then ends. Forgets the rights
// it knew, since a refusal says they may have changed.
void reportRefusals(GuardContext& ctx, const Refusals& refusals, const std::string& title,
                    const std::string& restartArguments = "");

// Offers to restart Keelhold as administrator with the text; true when it restarted (the
// caller then ends this instance at once). "Not now" and a closed box give false.
bool offerRestartAsAdministrator(GuardContext& ctx, const std::string& text,
                                 const std::string& title, const std::string& arguments = "");

} // namespace keelhold
