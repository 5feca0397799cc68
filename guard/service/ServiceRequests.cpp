// The guard service's answers to its sessions.
#include "guard/service/ServiceRequests.h"

#include <cstdlib>

#include "guard/Actions.h"
#include "guard/ChangeOfAllowed.h"
#include "guard/GuardSwitch.h"
#include "guard/Lister.h"
#include "guard/history/HistoryRecording.h"
#include "guard/road/Tamper.h"
#include "guard/service/UserSpaceUpgrade.h"
#include "services/Settings.h"
#include "services/Text.h"

namespace keelhold {

namespace {

// Reads the part's Enabled setting with False as the default, so a missing setting or any text
// other than setting::True reports "off".
std::string switchWord(GuardedPart& part) {
    return part.engine().settings.read(std::string(setting::SectionSettings),
                                       std::string(setting::KeyEnabled),
                                       std::string(setting::False)) == setting::True
               ? "on"
               : "off";
}

// The failure carries only the code, with no step and no fields.
ServiceAnswer refused(int32_t code) {
    ServiceAnswer answer;
    answer.status = Status::failed(code, Step::None, {});
    return answer;
}

// Gives the outcome's own message as the reason when it has one, and otherwise the first refusal's
// reason.
ServiceAnswer notDone(const ActionOutcome& outcome) {
    ServiceAnswer answer = refused(kErrorCanNotComplete);
    answer.fields.emplace_back("reason", outcome.message.empty() ? outcome.refusals.firstReason()
                                                                 : outcome.message);
    return answer;
}

// The record in Appeared that the token names exactly, in the caller's part or the machine's.
struct Found {
    // The part whose listing held the row; consentOn compares its address with the machine's part
    // to tell who owns the entry.
    GuardedPart* part = nullptr;
    EntryRow row;
};

// The caller's part is searched before the machine's, so a token found in both resolves to the
// user's row. When own is null (no SID, or no loaded hive), only the machine's part is searched.
// Each call lists the part's entries afresh in the given mode.
std::optional<Found> findRecord(GuardedPart* own, GuardedPart& machine, const std::string& token,
                                ListMode mode) {
    for (GuardedPart* part : {own, &machine}) {
        if (!part)
            continue;
        for (const EntryRow& row : listEntries(part->engine(), mode))
            if (recordToken(row) == token)
                return Found{part, row};
    }
    return std::nullopt;
}

// The caller's consent for the request on the entry found, whose owner is the part that holds
// it: the machine's, or that user's.
Consent consentOn(GuardService& service, const Caller& caller, GuardRequest request,
                  const Found& found) {
    // For the machine's part the SID is empty, since that part was made with none.
    EntryOwner owner;
    owner.machine = found.part == &service.machine();
    owner.sid = found.part->sid();
    // The consent policy is always read from the machine's part, whichever part holds the entry.
    return consentFor(caller, request, owner, readConsentPolicy(service.machine().reg()));
}

// The answer holds nothing but the status consentStatus makes of the refusal.
ServiceAnswer withheld(Consent consent) {
    ServiceAnswer answer;
    answer.status = consentStatus(consent);
    return answer;
}

// The token must name a row in Appeared, so only an entry that has appeared can be allowed here.
// Consent is asked only after the row is found: an unknown token answers file-not-found before any
// consent check.
ServiceAnswer allow(GuardService& service, GuardedPart* own, const Caller& caller,
                    const ServiceFields& fields, bool change) {
    const std::string* token = findField(fields, "record");
    if (!token)
        return refused(kErrorInvalidData);
    const std::optional<Found> found =
        findRecord(own, service.machine(), *token, ListMode::Appeared);
    if (!found)
        return refused(kErrorFileNotFound);
    if (const Consent consent = consentOn(service, caller, GuardRequest::Allow, *found);
        consent != Consent::Granted)
        return withheld(consent);
    Engine& engine = found->part->engine();
    // Made before the action and kept until the function returns, so the action below runs while
    // it is in scope.
    const ActingAs byUser(engine, HistoryActor::User);
    ActionOutcome outcome;
    std::optional<EntryRow> allowed;
    // For allow-change, the Allowed listing is searched for a row at the same location and value
    // name. With several matches, the last one is kept. With none, the request falls back to a
    // plain Allow.
    if (change)
        for (const EntryRow& row : listEntries(engine, ListMode::Allowed))
            if (row.location == found->row.location && row.valueName == found->row.valueName)
                allowed = row;
    outcome = allowed ? allowChange(engine, found->row, *allowed)
                      : apply(engine, found->row, Action::Allow);
    if (!outcome.done())
        return notDone(outcome);
    // Success carries the entry's name and the default status.
    ServiceAnswer answer;
    answer.fields.emplace_back("name", found->row.name);
    return answer;
}

// Turns the action into the request consent is asked for. Allow and Edit leave the switch and both
// ask for Allow.
GuardRequest requestOf(Action action) {
    switch (action) {
    case Action::Block:
        return GuardRequest::Block;
    case Action::Disable:
        return GuardRequest::Disable;
    case Action::Remove:
        return GuardRequest::Remove;
    case Action::Enable:
        return GuardRequest::Enable;
    case Action::Allow:
    case Action::Edit: // a new command line lets another program start
        break;
    }
    return GuardRequest::Allow;
}

// Both "action" and "entry" are required, and the action name must be one that actionNamed knows;
// otherwise the data is invalid.
ServiceAnswer act(GuardService& service, GuardedPart* own, const Caller& caller,
                  const ServiceFields& fields) {
    const std::string* name = findField(fields, "action");
    const std::string* token = findField(fields, "entry");
    const std::optional<Action> action = name ? actionNamed(*name) : std::nullopt;
    if (!action || !token)
        return refused(kErrorInvalidData);
    std::optional<Found> found;
    // Lists are tried in this order, stopping at the first that holds the token. For example, a
    // token present in both Disabled and Allowed acts on the Disabled row.
    for (ListMode mode :
         {ListMode::Appeared, ListMode::Disabled, ListMode::Allowed, ListMode::RunKeys}) {
        found = findRecord(own, service.machine(), *token, mode);
        if (found)
            break;
    }
    if (!found)
        return refused(kErrorFileNotFound);
    if (const Consent consent = consentOn(service, caller, requestOf(*action), *found);
        consent != Consent::Granted)
        return withheld(consent);
    Engine& engine = found->part->engine();
    const ActingAs byUser(engine, HistoryActor::User);
    // The command is optional and is passed as an empty string when absent, whatever the action.
    const std::string* command = findField(fields, "command");
    const ActionOutcome outcome = apply(engine, found->row, *action, command ? *command : "");
    ServiceAnswer answer;
    // Done, Already and NotForThisKind are answered as success with a result word.
    // NeedsAdministrator and Refused become failures with a reason, and no message field is added
    // for them.
    switch (outcome.result) {
    case ActionOutcome::Result::Done:
        answer.fields.emplace_back("result", "done");
        break;
    case ActionOutcome::Result::Already:
        answer.fields.emplace_back("result", "already");
        break;
    case ActionOutcome::Result::NotForThisKind:
        answer.fields.emplace_back("result", "not-for-kind");
        break;
    case ActionOutcome::Result::NeedsAdministrator:
    case ActionOutcome::Result::Refused:
        return notDone(outcome);
    }
    if (!outcome.message.empty())
        answer.fields.emplace_back("message", outcome.message);
    return answer;
}

} // namespace

ServiceAnswer answerRequest(GuardService& service, AgentMailbox& mailbox, const Caller& caller,
                            const std::string& op, const ServiceFields& fields) {
    ServiceAnswer answer;
    // The SID is put in canonical form once, so the lookup of the caller's part matches how the
    // service keys its users; an empty SID stays empty.
    const std::string sid = caller.sid.empty() ? std::string() : canonicalSid(caller.sid);
    // Null both for a caller with no SID and for a user the service holds no part for.
    GuardedPart* own = sid.empty() ? nullptr : service.user(sid);
    // Status is answered to any caller, even one without a SID, so its user-guard then reads
    // "none".
    if (op == kServiceOpStatus) {
        answer.fields.emplace_back("sid", caller.sid);
        answer.fields.emplace_back("elevated", caller.elevated ? "1" : "0");
        answer.fields.emplace_back("user-guard", own ? switchWord(*own) : "none");
        answer.fields.emplace_back("machine-guard", switchWord(service.machine()));
        answer.fields.emplace_back("users", std::to_string(service.users().size()));
        // The service's own folder: a session may not find it where its environment says.
        if (!service.dataFolder().empty())
            answer.fields.emplace_back("data-folder", service.dataFolder());
        return answer;
    }
    // Everything else is about the caller's own user: a caller with no user identity has none.
    if (sid.empty())
        return refused(kStatusAccessDenied);
    if (op == kServiceOpHello) {
        // endedAt is sent only when nonzero; waiting and epoch are always sent.
        const AgentMailbox::Greeting greeting = mailbox.hello(sid);
        if (greeting.endedAt)
            answer.fields.emplace_back("ended-at", std::to_string(greeting.endedAt));
        answer.fields.emplace_back("waiting", std::to_string(greeting.waiting));
        answer.fields.emplace_back("epoch", std::to_string(greeting.epoch));
        answer.fields.emplace_back("user-guard", own ? switchWord(*own) : "none");
        return answer;
    }
    if (op == kServiceOpNotices) {
        // strtoull turns a non-numeric cursor into 0, which fetches from the start.
        uint64_t after = 0;
        if (const std::string* cursor = findField(fields, "after"))
            after = std::strtoull(cursor->c_str(), nullptr, 10);
        // A cursor of an earlier run of the service counts nothing in this one: it must not
        // let go of what no agent has seen.
        const std::string* epoch = findField(fields, "epoch");
        // A missing epoch keeps the cursor. Example: after "17" with epoch "3" while the mailbox
        // is at epoch 4 resets after to 0.
        if (epoch && *epoch != std::to_string(mailbox.epoch()))
            after = 0;
        // Capped at kNoticesAnswerBytes and kNoticesAnswerCount; "more" tells the agent to ask
        // again.
        const AgentMailbox::Batch batch =
            mailbox.fetch(sid, after, kNoticesAnswerBytes, kNoticesAnswerCount);
        answer.fields.emplace_back("epoch", std::to_string(mailbox.epoch()));
        if (batch.more)
            answer.fields.emplace_back("more", "1");
        if (batch.dropped)
            answer.fields.emplace_back("dropped", std::to_string(batch.dropped));
        // Notices are numbered n0 upward in fetch order, each one's fields packed into a single
        // value.
        for (size_t i = 0; i < batch.notices.size(); ++i)
            answer.fields.emplace_back("n" + std::to_string(i),
                                       packFields(noticeFields(batch.notices[i])));
        return answer;
    }
    if (op == kServiceOpBye) {
        mailbox.bye(sid);
        return answer;
    }
    // Act and allow run even when own is null, since they may reach the machine's entries. Every
    // request below needs the caller's own part.
    if (op == kServiceOpAct)
        return act(service, own, caller, fields);
    if (op == kServiceOpAllow || op == kServiceOpAllowChange)
        return allow(service, own, caller, fields, op == kServiceOpAllowChange);
    if (!own)
        return refused(kErrorFileNotFound);
    if (op == kServiceOpHide) {
        const std::string* text = findField(fields, "text");
        if (!text || text->empty())
            return refused(kErrorInvalidData);
        // The history entry is recorded only after keepHidden succeeded. The name is optional, and
        // the hidden text doubles as the command.
        if (!keepHidden(own->engine(), *text))
            return refused(kErrorCanNotComplete);
        EntryRow what;
        if (const std::string* name = findField(fields, "name"))
            what.name = *name;
        what.command = *text;
        recordEntryChange(own->engine(), HistoryAction::Hidden, what, HistoryActor::User);
        return answer;
    }
    if (op == kServiceOpSwitchOn) {
        // What a user-space install kept in the user's hive comes over first, so that the
        // switch finds the user's allowed entries where it looks for them.
        const bool mayAllow =
            consentFor(caller, GuardRequest::ImportAllowed, EntryOwner{false, sid},
                       readConsentPolicy(service.machine().reg())) == Consent::Granted;
        const UpgradeOutcome upgrade =
            takeUserSpaceState(service.registry(), sid, own->store(), mayAllow);
        // Only nonzero counts become fields.
        const auto count = [&answer](const char* name, size_t n) {
            if (n)
                answer.fields.emplace_back(name, std::to_string(n));
        };
        count("moved", upgrade.safer.moved + upgrade.allowing.moved);
        // Only the allowing group can leave values behind, since only it waits on consent.
        count("left", upgrade.allowing.left);
        count("conflicts", upgrade.safer.conflicts + upgrade.allowing.conflicts);
        count("failed", upgrade.safer.failed + upgrade.allowing.failed);
        // Already on: the answer carries just the upgrade counts.
        if (switchWord(*own) == "on")
            return answer;
        const ActingAs byUser(own->engine(), HistoryActor::User);
        const SwitchOutcome on = switchGuardOn(own->engine());
        // A refused switch is a failure with its reason. A switch that went on despite some
        // refusals succeeds and still reports the first reason.
        if (!on.switched) {
            answer.status = Status::failed(kErrorCanNotComplete, Step::None, {});
            answer.fields.emplace_back("reason", on.refusals.firstReason());
            return answer;
        }
        if (!on.refusals.empty())
            answer.fields.emplace_back("reason", on.refusals.firstReason());
        return answer;
    }
    // An op this service does not know.
    return refused(kErrorInvalidFunction);
}

} // namespace keelhold
