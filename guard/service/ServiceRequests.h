// What the guard service answers a session's request, for the caller the connection names.
#pragma once
#include <string>

#include "guard/Consent.h"
#include "guard/service/GuardService.h"
#include "services/GuardServiceLink.h"

namespace keelhold {

// "status": the caller's SID and elevation as the service took them from the connection,
// whether the caller's part and the machine's part guard ("on", "off"; "none" for a user whose
// hive the service has not met), and how many users' parts there are. Anything else is
// refused (1: not a request this service knows).
ServiceAnswer answerRequest(GuardService& service, const Caller& caller, const std::string& op,
                            const ServiceFields& fields);

} // namespace keelhold
