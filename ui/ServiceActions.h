// The window's actions on entries where the guard service keeps the user's state: each is asked
// of the service, which checks the caller's rights and does it, and its answer becomes the
// outcome the window words as it words its own.
#pragma once
#include "guard/Actions.h"
#include "services/GuardServiceLink.h"

namespace keelhold {

// Where the guard service runs and guards the caller's part, and then keeps the caller's state
// where only it writes: the caller's SID (empty where it does not: not installed, stopped, or
// this user's part switched off) and the service's data folder, which holds the history.
struct ServiceGuarding {
    std::string sid;
    std::string dataFolder;
};
ServiceGuarding serviceGuardsCaller(GuardServiceLink& link);

class ServiceActions final : public ActionDelegate {
  public:
    explicit ServiceActions(GuardServiceLink& link) : link_(link) {}
    ActionOutcome apply(const EntryRow& entry, Action action,
                        const std::string& newCommand) override;

  private:
    GuardServiceLink& link_;
};

} // namespace keelhold
