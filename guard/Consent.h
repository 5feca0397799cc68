// Who may ask the guard service for what: the caller's identity and elevation against the
// entry's owner, and the machine's policy on letting users allow their own entries.
#pragma once
#include <cstdint>
#include <string>

#include "registry/basReg.h"
#include "services/Status.h"

namespace keelhold {

inline constexpr int32_t kErrorElevationRequired = 740;

// Taken by the service from the pipe client's token, never from what the message says.
struct Caller {
    std::string sid;
    bool elevated = false;
};

enum class GuardRequest {
    Block,
    Disable,
    Remove,
    Hide,
    SwitchOn,
    Allow,
    Enable,
    AddRule,
    PutBack,
    ImportAllowed,
    SwitchOff,
};

// The request lets a program start or ends protection, so that a user's own say is not enough.
bool lessSafe(GuardRequest request);

// A machine entry, or a user's entry by that user's SID (letter case ignored). For SwitchOn
// and SwitchOff the owner is the caller's own user: they concern the caller's own guard.
struct EntryOwner {
    bool machine = false;
    std::string sid;
};

struct ConsentPolicy {
    bool usersMayAllow = false; // users may make less safe requests on their own entries
};

// HKLM\SOFTWARE\Policies\Keelhold, UsersMayAllow (REG_DWORD, non-zero: set); anything else,
// missing or unreadable leaves the policy unset.
ConsentPolicy readConsentPolicy(basReg& reg);

enum class Consent { Granted, NeedsElevation, NotYours };

Consent consentFor(const Caller& caller, GuardRequest request, const EntryOwner& owner,
                   const ConsentPolicy& policy);

// 0, ERROR_ELEVATION_REQUIRED or access denied, as the service answers a refusal.
Status consentStatus(Consent consent);

} // namespace keelhold
