// The check cycle: the guard itself. Each run blocks whatever now stands in the watched Run
// keys, records it in "HLM\APPEARED" and announces it; Allow moves it into "HLM\SAFE".
#pragma once
#include "guard/GuardContext.h"

namespace keelhold {

inline constexpr const char* kBlockedAlertTitle = "Program Instance Blocked - Adding Startup Entry";
inline constexpr int16_t kBlockedAlertSecs = 15;

class CheckCycle {
  public:
    explicit CheckCycle(GuardContext& ctx);
    // The timer handler and the direct call. A run that starts while another one waits for
    // an alert does nothing; the next tick runs normally.
    void run();
    bool running() const { return running_; }

  private:
    void runOnce();

    GuardContext& ctx_;
    bool running_ = false;
};

} // namespace keelhold
