// What the guard service answers a session's request, for the caller the connection names.
#pragma once
#include <string>

#include "guard/Consent.h"
#include "guard/service/AgentMailbox.h"
#include "guard/service/GuardService.h"
#include "services/GuardServiceLink.h"

namespace keelhold {

// The most a notices answer carries, so that it fits one pipe frame with room to spare.
inline constexpr size_t kNoticesAnswerBytes = 40 * 1024;
inline constexpr size_t kNoticesAnswerCount = 40;
// A request the service could not complete: its reason in "reason".
inline constexpr int32_t kErrorCanNotComplete = 1003;

// "status": the caller's SID and elevation as the service took them from the connection,
// whether the caller's part and the machine's part guard ("on", "off"; "none" for a user whose
// hive the service has not met), and how many users' parts there are.
// "hello", "notices" (after the cursor "after"), "bye": the caller's agent and what waits for
// it (the notices as "n0", "n1", ... each packed fields, "more", "dropped", "epoch").
// "allow", "allow-change" ("record": a notice's record token), "hide" ("text"), "switch-on":
// each for the caller's own part (allow: or the machine's), under the consent rules; a record
// that is no longer there is 2.
// Anything else is refused (1: not a request this service knows).
ServiceAnswer answerRequest(GuardService& service, AgentMailbox& mailbox, const Caller& caller,
                            const std::string& op, const ServiceFields& fields);

} // namespace keelhold
