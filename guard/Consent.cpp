// The guard service's consent rules: elevation covers everything, a user's say covers the
// safer requests on their own and the machine's entries, and never another user's.
#include "guard/Consent.h"
#include "services/Text.h"

namespace keelhold {

bool lessSafe(GuardRequest request) {
    switch (request) {
    case GuardRequest::Block:
    case GuardRequest::Disable:
    case GuardRequest::Remove:
    case GuardRequest::Hide:
    case GuardRequest::SwitchOn:
        return false;
    case GuardRequest::Allow:
    case GuardRequest::Enable:
    case GuardRequest::AddRule:
    case GuardRequest::PutBack:
    case GuardRequest::ImportAllowed:
    case GuardRequest::SwitchOff:
        return true;
    }
    // A value outside the enum is judged as the riskier kind.
    return true;
}

ConsentPolicy readConsentPolicy(basReg& reg) {
    const ReadResult read =
        reg.readValue(KeyRef{kHkeyLocalMachine, "SOFTWARE\\Policies\\Keelhold"}, "UsersMayAllow");
    if (read.code != kErrorSuccess || !read.value || read.value->type != kRegDword ||
        read.value->data.size() != 4)
        return {};
    const Bytes& d = read.value->data;
    return {(d[0] | d[1] | d[2] | d[3]) != 0};
}

Consent consentFor(const Caller& caller, GuardRequest request, const EntryOwner& owner,
                   const ConsentPolicy& policy) {
    // Without an identity from the token there is no one to grant anything to, elevated or not.
    if (caller.sid.empty())
        return Consent::NotYours;
    if (caller.elevated)
        return Consent::Granted;
    if (!owner.machine && !equalsIgnoringCase(owner.sid, caller.sid))
        return Consent::NotYours;
    if (!lessSafe(request))
        return Consent::Granted;
    // The policy speaks for users' own entries only; a machine entry stays the administrators'.
    if (!owner.machine && policy.usersMayAllow)
        return Consent::Granted;
    return Consent::NeedsElevation;
}

Status consentStatus(Consent consent) {
    switch (consent) {
    case Consent::Granted:
        return {};
    case Consent::NeedsElevation:
        return {kErrorElevationRequired, Step::None, {}, {}, {}};
    case Consent::NotYours:
        break;
    }
    return {kStatusAccessDenied, Step::None, {}, {}, {}};
}

} // namespace keelhold
