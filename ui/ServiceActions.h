// The window's actions on entries where the guard service keeps the user's state: each is asked
// of the service, which checks the caller's rights and does it, and its answer becomes the
// outcome the window words as it words its own.
#pragma once
#include "guard/Actions.h"
#include "services/GuardServiceLink.h"

namespace keelhold {

class ServiceActions final : public ActionDelegate {
  public:
    explicit ServiceActions(GuardServiceLink& link) : link_(link) {}
    ActionOutcome apply(const EntryRow& entry, Action action,
                        const std::string& newCommand) override;

  private:
    GuardServiceLink& link_;
};

} // namespace keelhold
