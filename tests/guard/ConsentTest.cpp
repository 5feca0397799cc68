// Who may ask the guard service for what: every kind of caller against every request, the
// answer's status, and the policy value as the registry may hold it.
#include <gtest/gtest.h>

#include "guard/Consent.h"
#include "services/EventPump.h"
#include "tests/common/MemoryRegistry.h"

namespace keelhold {
namespace {

// In the order of the letters of each row below: the safer five, then the less safe six.
constexpr GuardRequest kRequests[] = {
    GuardRequest::Block,         GuardRequest::Disable,   GuardRequest::Remove,
    GuardRequest::Hide,          GuardRequest::SwitchOn,  GuardRequest::Allow,
    GuardRequest::Enable,        GuardRequest::AddRule,   GuardRequest::PutBack,
    GuardRequest::ImportAllowed, GuardRequest::SwitchOff,
};

// Maps one letter of a row's answer string to the Consent it stands for. Any letter other than 'G'
// or 'E' maps to NotYours, so a mistyped letter reads as a refusal.
Consent consentOf(char letter) {
    return letter == 'G' ? Consent::Granted
                         : (letter == 'E' ? Consent::NeedsElevation : Consent::NotYours);
}

TEST(Consent, EveryCallerForEveryRequest) {
    const std::string alice = "S-1-5-21-100-200-300-1001";
    // This is alice's SID in lower case. It is the owner in the "own entry" row, and that row is
    // still granted the five safer requests, so matching a caller to an entry's owner ignores
    // letter case.
    const std::string aliceOtherCase = "s-1-5-21-100-200-300-1001";
    const std::string bob = "S-1-5-21-100-200-300-1002";
    // An owner with the first flag set and an empty SID. The rows that use it are named machine
    // entries.
    const EntryOwner machine{true, {}};
    // Taken together, the rows show what the policy does. It lets an unelevated caller make the
    // less safe requests only on an entry it owns. Machine entries still need elevation, and other
    // users' entries stay refused. An empty caller SID is refused everything, even when elevated.
    const struct {
        const char* name;
        Caller caller;
        EntryOwner owner;
        bool usersMayAllow;
        const char* answers; // G granted, E needs elevation, N not yours; one per request
    } cases[] = {
        {"elevated, another user's entry", {alice, true}, {false, bob}, false, "GGGGGGGGGGG"},
        {"elevated, machine entry", {alice, true}, machine, false, "GGGGGGGGGGG"},
        {"own entry", {alice, false}, {false, aliceOtherCase}, false, "GGGGGEEEEEE"},
        {"own entry, policy set", {alice, false}, {false, alice}, true, "GGGGGGGGGGG"},
        {"another user's entry", {alice, false}, {false, bob}, false, "NNNNNNNNNNN"},
        {"another user's entry, policy set", {alice, false}, {false, bob}, true, "NNNNNNNNNNN"},
        {"machine entry", {alice, false}, machine, false, "GGGGGEEEEEE"},
        {"machine entry, policy set", {alice, false}, machine, true, "GGGGGEEEEEE"},
        {"empty SID, entry without owner", {"", false}, {false, ""}, true, "NNNNNNNNNNN"},
        {"empty SID, machine entry", {"", false}, machine, false, "NNNNNNNNNNN"},
        {"empty SID, elevated", {"", true}, machine, false, "NNNNNNNNNNN"},
    };
    // Each row is checked against all eleven requests, letter i against kRequests[i], and a
    // failure names the row and the index. For example, "GGGGGEEEEEE" grants Block through
    // SwitchOn (indices 0 to 4) and answers NeedsElevation for Allow through SwitchOff (5 to 10).
    for (const auto& c : cases)
        for (size_t i = 0; i < std::size(kRequests); ++i)
            EXPECT_EQ(consentFor(c.caller, kRequests[i], c.owner, {c.usersMayAllow}),
                      consentOf(c.answers[i]))
                << c.name << ", request " << i;
    // lessSafe must split kRequests exactly at index 5, which is where the unelevated rows for an
    // own or machine entry turn from G to E.
    for (size_t i = 0; i < std::size(kRequests); ++i)
        EXPECT_EQ(lessSafe(kRequests[i]), i >= 5) << i;

    EXPECT_EQ(consentStatus(Consent::Granted).code, 0);
    EXPECT_EQ(consentStatus(Consent::NeedsElevation).code, 740);
    EXPECT_EQ(consentStatus(Consent::NotYours).code, kStatusAccessDenied);
    // NotYours gives the access-denied status with Step::None, while the other two answers are
    // told apart by their codes alone.
    EXPECT_EQ(consentStatus(Consent::NotYours).step, Step::None);
}

TEST(ConsentPolicy, OnlyANonZeroDwordLetsUsersAllow) {
    // The policy is read from this machine-wide key, under the value name UsersMayAllow.
    const KeyRef key{kHkeyLocalMachine, "SOFTWARE\\Policies\\Keelhold"};
    const struct {
        const char* name;
        uint32_t type; // 0: no value
        Bytes data;
        bool usersMayAllow;
    } cases[] = {
        {"one", kRegDword, {1, 0, 0, 0}, true},
        {"high byte only", kRegDword, {0, 0, 0, 1}, true},
        {"zero", kRegDword, {0, 0, 0, 0}, false},
        {"text one", kRegSz, stringData("1"), false},
        {"short dword", kRegDword, {1, 0}, false},
        {"missing", 0, {}, false},
    };
    // Each case gets a fresh in-memory registry, so no value carries over from the case before. A
    // type of 0 leaves the value unset.
    for (const auto& c : cases) {
        MemoryRegistry backend;
        FunctionEventPump pump;
        basReg reg(backend, pump, true);
        if (c.type)
            backend.setValue(key, "UsersMayAllow", c.type, c.data);
        // Only a REG_DWORD of exactly four bytes with any nonzero byte turns the policy on.
        // {0,0,0,1} gives true, while the string "1" and the two-byte {1,0} give false.
        EXPECT_EQ(readConsentPolicy(reg).usersMayAllow, c.usersMayAllow) << c.name;
    }
}

} // namespace
} // namespace keelhold
