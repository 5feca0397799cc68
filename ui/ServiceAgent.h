// The session's agent of the guard service: it greets the service at log-on, shows what the
// service took out for this user and for all users (what waited while no agent ran included),
// and answers the alerts through the service, which alone changes the protected store.
#pragma once
#include <cstdint>
#include <string>

#include "guard/service/AgentMailbox.h"
#include "services/GuardServiceLink.h"
#include "services/IntervalTimer.h"
#include "ui/EntryFacts.h"
#include "ui/WindowContext.h"

namespace keelhold {

inline constexpr const char* kAgentEndedTitle = "Keelhold's Window Part Was Ended";
inline constexpr const char* kMayHaveStartedTitle = "It May Have Started At This Log-On";
inline constexpr const char* kServiceSilentTitle = "The Guard Service Does Not Answer";
// How often the agent asks, and after how many unanswered asks in a row it says so.
inline constexpr uint32_t kAgentPollMs = 1000;
inline constexpr int kAgentSilentAsks = 30;

// Arguments of the elevated Keelhold that asks the service to allow one record: the token, and
// "change" for a changed allowed entry's new command.
inline constexpr const char* kServiceAllowArgument = "/serviceallow";

class ServiceAgent {
  public:
    ServiceAgent(WindowContext& ctx, GuardServiceLink& link, IntervalTimer& timer,
                 DateText dates = {}, uint32_t pollMs = kAgentPollMs);
    ServiceAgent(const ServiceAgent&) = delete;
    ServiceAgent& operator=(const ServiceAgent&) = delete;

    // Greets the service, tells an earlier agent's end, and asks for notices from now on.
    void start();
    // One ask for what waits; called by the timer.
    void poll();
    // The agent ends as it should: the service is told, so that the next one is not warned.
    void stop();

    uint64_t cursor() const { return cursor_; }

  private:
    void show(const AgentNotice& notice);
    AlertRequest blockedAlert(const AgentNotice& notice);
    void allow(const AgentNotice& notice, bool change);
    // The programs running from the entry's program file, with "End that program".
    void offerToEnd(const AgentNotice& notice, AlertRequest alert);

    WindowContext& ctx_;
    GuardServiceLink& link_;
    IntervalTimer& timer_;
    DateText dates_;
    uint32_t pollMs_;
    uint64_t cursor_ = 0;
    std::string epoch_;
    int silent_ = 0;
    bool toldSilent_ = false;
};

// The elevated Keelhold's one request: the outcome in words, or nothing when it was done.
std::string allowThroughService(GuardServiceLink& link, const std::string& token, bool change);

} // namespace keelhold
