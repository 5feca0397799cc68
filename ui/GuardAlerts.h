// What the log-on instance tells of the newcomers its checks meet: an alert for each one held,
// with Allow (this entry alone) and Hide, and for one that starts for all users while this
// instance has no rights, an alert whose "Block" button starts an elevated Keelhold that blocks
// exactly that one; and of the changes another program made to Keelhold's own places, with the
// way back. Posted, never waited for.
#pragma once
#include <vector>

#include "guard/Newcomers.h"
#include "services/AlertService.h"
#include "ui/WindowContext.h"

namespace keelhold {

inline constexpr const char* kBlockedAlertTitle = "Program Instance Blocked - Adding Startup Entry";
inline constexpr int16_t kBlockedAlertSecs = 15;
// A newcomer for all users that this instance has no rights to block.
inline constexpr const char* kMachineNewcomerTitle = "Added For All Users - Administrator Needed";

// The alert that tells such a newcomer, before any button is added to it.
AlertRequest machineNewcomerAlert(const EntryRow& row);
// The alert of a blocked newcomer, with Allow and Hide, before its entry and Allow's action are
// set: the same for Run-key values, tasks and services.
AlertRequest blockedEntryAlert(const std::string& name, const std::string& command);
// The same with its "Block" button: an elevated Keelhold that blocks exactly this entry.
AlertRequest elevatedBlockAlert(WindowContext& ctx, const EntryRow& row);

// What another program changed in Keelhold's own places.
inline constexpr const char* kSwitchedOffTitle = "Switched Off By Another Program";
inline constexpr const char* kAllowedByOtherTitle = "Allowed By Another Program";
inline constexpr const char* kHiddenByOtherTitle = "Hidden By Another Program";
// An entry a program writes back as soon as it is taken out.
inline constexpr const char* kFighterTitle = "Written Back Again And Again";
// An allowed entry whose start command its program changed: the new one waits meanwhile.
inline constexpr const char* kChangedTitle = "Allowed Entry Changed Its Command";
// A disabled entry its program wrote back: taken out again, it stays disabled.
inline constexpr const char* kCameBackTitle = "Put Back By Its Program";

class GuardAlerts final : public NewcomerSink {
  public:
    explicit GuardAlerts(WindowContext& ctx) : ctx_(ctx) {}
    void announce(std::vector<Newcomer> newcomers) override;
    // Each with the way back: "Switch it back on" or "Keep it off"; "Allow it" (started then) or
    // "Keep it blocked"; "Keep it hidden" or "Show it again". Closed, nothing changes and the
    // question comes back with the next log-on; the guard goes on meanwhile.
    void tellTampering(std::vector<Tampering> changes) override;
    // Names the entry and, where it runs, its program, with "End that program"; "Keep taking
    // it out" (or Close) leaves it running while the guard goes on.
    void tellFighter(Fighter fighter) override;

  private:
    AlertRequest heldAlert(const Newcomer& newcomer);
    // Old and new command, both program files' signers, "Allow the change" and "Keep the old
    // one" (the allowed entry keeps its command; the new one stays in Appeared).
    AlertRequest changedAlert(const Newcomer& newcomer);
    AlertRequest tamperingAlert(const Tampering& change);
    WindowContext& ctx_;
};

} // namespace keelhold
